// The keys of the file list and the command each stands for: Enter opens the
// current entry (as a double-click does), F2 renames it, Delete (any
// modifiers) deletes the selection, Backspace (any modifiers) and Alt+Left
// go up, Ctrl+X, Ctrl+C and Ctrl+V (Ctrl alone, no mouse button held) cut,
// copy and paste. Every other key is the list's own.
#pragma once

#include <Qt>

enum class ListKeyCommand { None, Open, Rename, DeleteSelected, GoUp, Cut, Copy, Paste };

ListKeyCommand listKeyCommand(int key, Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons);
