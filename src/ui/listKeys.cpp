#include "ui/listKeys.h"

ListKeyCommand listKeyCommand(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    const bool ctrlOnly = (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                        Qt::MetaModifier)) == Qt::ControlModifier &&
                          buttons == Qt::NoButton;
    if (key == Qt::Key_Delete)
        return ListKeyCommand::DeleteSelected;
    if (key == Qt::Key_Backspace)
        return ListKeyCommand::GoUp;
    if (ctrlOnly && key == Qt::Key_X)
        return ListKeyCommand::Cut;
    if (ctrlOnly && key == Qt::Key_C)
        return ListKeyCommand::Copy;
    if (ctrlOnly && key == Qt::Key_V)
        return ListKeyCommand::Paste;
    return ListKeyCommand::None;
}
