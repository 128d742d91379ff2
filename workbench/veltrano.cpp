// Program veltrano: the workbench, the suite's main executable that startvelt launches.
// It takes over the environment the start-up prepared (directories, language,
// customisation) and opens the file it was given, or offers the recent files.
#include <QApplication>
#include <QTimer>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "dialogs/colormaps.h"
#include "dialogs/seldir.h"
#include "dialogs/update.h"
#include "platform/gui/presenter.h"
#include "startup/commdata.h"
#include "startup/commdata_custgui.h"
#include "uitext/msgdialogs.h"
#include "uitext/veltapp.h"
#include "workbench/wb_common.h"
#include "workbench/wb_mainwin.h"

int main(int argc, char** argv) {
    std::vector<std::string> files(argv + 1, argv + argc);
    const char* argv0 = argc > 0 ? argv[0] : "";
    velt::ChooseHeadlessPlatform();
    velt::TVeltApplication app(argc, argv);
    velt::InstallSelDirWindow();
    // The same environment the start-up program prepared: home, branding, language,
    // directories, palettes, line database.
    if (!velt::InitCommData(argv0)) {
        velt::DoneCommData();
        return 1;
    }
    const std::string caption = velt::CustGUIProps->CustCaption;
    QApplication::setApplicationName(velt::QStr(caption));
    QApplication::setApplicationDisplayName(velt::QStr(caption));
    int rc = 0;
    {
        velt::TFrmWorkbench frm;
        velt::SetMainForm(&frm);
        velt::FrmUpdate = new velt::TFrmUpdate(&frm);
        velt::FrmColorMaps = new velt::TFrmColorMaps(&frm);
        frm.show();
        // VELT_WORKBENCH_QUIT_AFTER_OPEN=1 ends the program once the files are open (the
        // start-up test sees what was opened through VELT_WORKBENCH_REPORT).
        const char* quit = std::getenv("VELT_WORKBENCH_QUIT_AFTER_OPEN");
        const bool quitAfterOpen = quit && std::string(quit) == "1";
        if (quitAfterOpen)
            QObject::connect(&frm, &velt::TFrmWorkbench::OpeningEnded, &frm, [&frm] {
                if (frm.Opening() == 0) frm.close();
            });
        QTimer::singleShot(0, &frm, [&frm, files, quitAfterOpen] {
            for (const std::string& f : files) frm.OpenFile(f);
            if (quitAfterOpen && frm.Opening() == 0) frm.close();
        });
        rc = app.exec();
        velt::SetMainForm(nullptr);
        velt::FrmUpdate = nullptr;
        velt::FrmColorMaps = nullptr;
    }
    velt::DoneCommData();
    return rc;
}
