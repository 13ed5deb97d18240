#include "ui/guarded.h"

#include "base/error.h"
#include "base/userInterface.h"

void runGuarded(TUserInterface& ui, const std::function<void()>& action) {
    try {
        action();
    } catch (const EAppError& e) {
        ui.showMessage(e.text());
    } catch (const std::exception& e) {
        ui.showMessage(QString::fromLocal8Bit(e.what()));
    }
}
