// The window's general error handler: an exception that escapes what the
// user started is shown with its text, and the program goes on.
#pragma once

#include <functional>

class TBusyState;
class TUserInterface;

void runGuarded(TUserInterface& ui, const std::function<void()>& action);
// runGuarded, unless another operation holds the window busy: then nothing.
void runWhenIdle(TUserInterface& ui, const TBusyState& busy, const std::function<void()>& action);
