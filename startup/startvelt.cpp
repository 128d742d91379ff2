// Program startvelt ("Veltrano Starter"): prepares the suite's environment and starts the
// suite's main executable with the file the user opened.
#include <QApplication>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "dialogs/colormaps.h"
#include "dialogs/seldir.h"
#include "dialogs/update.h"
#include "platform/gui/presenter.h"
#include "startup/commdata.h"
#include "startup/commdata_home.h"
#include "startup/mainfrm.h"
#include "uitext/msgdialogs.h"
#include "uitext/veltapp.h"

int main(int argc, char** argv) {
    // The arguments as the system delivered them, before Qt takes out its own options:
    // the user's file reaches the main executable whatever its name.
    std::vector<std::string> args(argv + 1, argv + argc);
    const char* argv0 = argc > 0 ? argv[0] : "";

    velt::ChooseHeadlessPlatform();
    velt::TVeltApplication app(argc, argv);

    // The directory questions of the start-up show the suite's own folder dialog.
    velt::InstallSelDirWindow();
    // An installed suite runs in the user's home, laid out from the installed files.
    if (std::string error; !velt::EnterInstalledHome(velt::ExecutableDir(argv0), args, error)) {
        velt::MessageDialog("Veltrano cannot prepare its home directory: " + error, velt::mtError,
                            velt::MsgDlgButtons({velt::mbOK}), 0);
        return 0;
    }
    // Unit start-ups in dependency order (msgdialogs: DlgLanguage starts as English).
    if (!velt::InitCommData(argv0)) {
        velt::DoneCommData();
        return 0;
    }
    velt::InitMainFrm(argv0);

    // Program body.
    QApplication::setApplicationName("Veltrano Starter");
    QApplication::setApplicationDisplayName("Veltrano Starter");
    int rc = 0;
    {
        velt::TFrmMain frmMain(args);
        velt::SetMainForm(&frmMain);
        // TFrmUpdate (automatic update) and TFrmColorMaps (colour palette editor) are
        // created here, after the main form and in this order, once the dialogs exist;
        // the start-up program never shows them.
        velt::FrmUpdate = new velt::TFrmUpdate(&frmMain);        // freed with the main form
        velt::FrmColorMaps = new velt::TFrmColorMaps(&frmMain);  // freed with the main form
        frmMain.show();                                          // launches as it appears
        if (!frmMain.Finished()) rc = app.exec();
        velt::SetMainForm(nullptr);
    }
    (void)rc;  // the program ends with 0 after a successful and a failed start alike

    // Finalisations in reverse order.
    velt::DoneCommData();
    return 0;
}
