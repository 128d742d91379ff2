// The suite's Qt application object and the choice of the platform without a display,
// shared by the start-up program and the workbench.
#pragma once

#include <QApplication>

namespace velt {

// An exception that escapes an event handler is shown in an error dialog and never ends
// the program.
class TVeltApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override;
};

// Without a display the programs still run: the windows go to the offscreen platform and
// the dialogs to standard error (see platform/gui/presenter.h). Call before the
// application object is made; a platform chosen by the user stays.
void ChooseHeadlessPlatform();

}  // namespace velt
