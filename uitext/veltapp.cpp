// The suite's Qt application object and the choice of the platform without a display.
#include "uitext/veltapp.h"

#include <cstdlib>
#include <exception>

#include "uitext/msgdialogs.h"

namespace velt {

bool TVeltApplication::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::exception& ex) {
        MessageDialog(ex.what(), mtError, MsgDlgButtons({mbOK}), 0);
    } catch (...) {
        MessageDialog("Unknown error", mtError, MsgDlgButtons({mbOK}), 0);
    }
    return false;
}

void ChooseHeadlessPlatform() {
    auto set = [](const char* n) { return std::getenv(n) && *std::getenv(n); };
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
}

}  // namespace velt
