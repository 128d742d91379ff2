// Program veltrano: the workbench, the suite's main executable that startvelt launches.
// It takes over the environment the start-up prepared (directories, language,
// customisation) and opens the file it was given, or offers the recent files.
#include <QTimer>
#include <cstdlib>
#include <string>
#include <vector>

#include "dialogs/program.h"
#include "workbench/wb_mainwin.h"

int main(int argc, char** argv) {
    const std::vector<std::string> files(argv + 1, argv + argc);
    // The same environment the start-up program prepared: home, branding, language,
    // directories, palettes, line database; the title is the customised caption.
    velt::TProgramSequence seq;
    seq.Body = [&files](QApplication& app) {
        velt::TFrmWorkbench frm;
        const velt::TMainFormScope scope(frm);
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
        return app.exec();
    };
    return velt::RunProgram(argc, argv, seq);
}
