/*
 * Runs an action so that an escaping EAppError or std::exception becomes a message instead of
 * leaving the slot; runWhenIdle skips the action while busy.
 */
#include "ui/guarded.h"

#include "base/error.h"
#include "base/userInterface.h"
#include "ui/busyState.h"

void runGuarded(TUserInterface& ui, const std::function<void()>& action) {
    try {
        action();
    } catch (const EAppError& e) {
        ui.showMessage(e.text());
    } catch (const std::exception& e) {
        ui.showMessage(QString::fromLocal8Bit(e.what()));
    }
}

void runWhenIdle(TUserInterface& ui, const TBusyState& busy, const std::function<void()>& action) {
    if (!busy.busy())
        runGuarded(ui, action);
}
