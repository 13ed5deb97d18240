/*
 * Maps one key press of the file list, with its modifiers and held mouse buttons, to the command
 * it stands for, or to None.
 */
#include "ui/listKeys.h"

ListKeyCommand listKeyCommand(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    // The number block's Enter comes with the keypad modifier; it counts as none.
    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Cut, copy and paste need Ctrl with no Shift, Alt or Meta and no mouse button down; for
    // example, Ctrl+Shift+C yields None.
    const bool ctrlOnly = held == Qt::ControlModifier && buttons == Qt::NoButton;
    switch (key) {
    // Delete and Backspace ignore the modifiers, so Shift+Delete still deletes the selection.
    case Qt::Key_Delete:
        return ListKeyCommand::DeleteSelected;
    case Qt::Key_Backspace:
        return ListKeyCommand::GoUp;
    case Qt::Key_Left:
        return held == Qt::AltModifier ? ListKeyCommand::GoUp : ListKeyCommand::None;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return held == Qt::NoModifier ? ListKeyCommand::Open : ListKeyCommand::None;
    case Qt::Key_F2:
        return held == Qt::NoModifier ? ListKeyCommand::Rename : ListKeyCommand::None;
    case Qt::Key_X:
        return ctrlOnly ? ListKeyCommand::Cut : ListKeyCommand::None;
    case Qt::Key_C:
        return ctrlOnly ? ListKeyCommand::Copy : ListKeyCommand::None;
    case Qt::Key_V:
        return ctrlOnly ? ListKeyCommand::Paste : ListKeyCommand::None;
    default:
        return ListKeyCommand::None;
    }
}
