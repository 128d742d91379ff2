// Program startvelt ("Veltrano Starter"): prepares the suite's environment and starts the
// suite's main executable with the file the user opened.
#include <string>
#include <vector>

#include "dialogs/program.h"
#include "startup/commdata.h"
#include "startup/commdata_home.h"
#include "startup/mainfrm.h"
#include "uitext/msgdialogs.h"

int main(int argc, char** argv) {
    // The arguments as the system delivered them, before Qt takes out its own options:
    // the user's file reaches the main executable whatever its name.
    std::vector<std::string> args(argv + 1, argv + argc);
    velt::TProgramSequence seq;
    seq.Name = "Veltrano Starter";
    seq.FailCode = 0;  // the program ends with 0 after a successful and a failed start alike
    // An installed suite runs in the user's home, laid out from the installed files.
    seq.Prepare = [&args](const char* argv0) {
        std::string error;
        if (velt::EnterInstalledHome(velt::ExecutableDir(argv0), args, error)) return true;
        velt::MessageDialog("Veltrano cannot prepare its home directory: " + error, velt::mtError,
                            velt::MsgDlgButtons({velt::mbOK}), 0);
        return false;
    };
    seq.Body = [&args, argv0 = argc > 0 ? argv[0] : ""](QApplication& app) {
        velt::InitMainFrm(argv0);
        velt::TFrmMain frmMain(args);
        const velt::TMainFormScope scope(frmMain);
        frmMain.show();  // launches as it appears
        if (!frmMain.Finished()) app.exec();
        return 0;
    };
    return velt::RunProgram(argc, argv, seq);
}
