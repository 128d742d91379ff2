// The start-up and the end of the suite's programs with windows (the start-up program and
// the workbench), around each program's own main form.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

class QWidget;

namespace velt {

// What one program adds to the common sequence.
struct TProgramSequence {
    // Runs once the application and the folder dialog exist, before the environment
    // start-up; false ends the program with FailCode (nullptr: nothing to do).
    std::function<bool(const char* Argv0)> Prepare;
    // The program body after the environment start-up: makes and shows the main form (see
    // TMainFormScope), runs the event loop and returns the exit code.
    std::function<int(QApplication& App)> Body;
    // Application name; empty: the customised caption (CustGUIProps->CustCaption).
    std::string Name;
    // Exit code when Prepare refuses or the environment start-up ends the program.
    int FailCode = 1;
};

// Runs a program: the windows offscreen without a display (ChooseHeadlessPlatform), the
// suite's application object, the suite's folder dialog for every directory question,
// Prepare, the environment start-up (InitCommData; DoneCommData and FailCode when it ends
// the program), the application's name, Body, and DoneCommData. Returns Body's code.
int RunProgram(int& argc, char** argv, const TProgramSequence& Sequence);

// The main form of a running program for as long as the scope lives: the form dialogs
// centre on (SetMainForm), and the update and palette dialogs created after it, in this
// order, owned by it (FrmUpdate, FrmColorMaps). Leaving the scope clears all three
// before the form goes.
class TMainFormScope {
public:
    explicit TMainFormScope(QWidget& Form);
    ~TMainFormScope();
    TMainFormScope(const TMainFormScope&) = delete;
    TMainFormScope& operator=(const TMainFormScope&) = delete;
};

}  // namespace velt
