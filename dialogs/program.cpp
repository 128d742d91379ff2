// The start-up sequence shared by the start-up program and the workbench.
#include "dialogs/program.h"

#include "dialogs/colormaps.h"
#include "dialogs/seldir.h"
#include "dialogs/update.h"
#include "platform/gui/presenter.h"
#include "startup/commdata.h"
#include "startup/commdata_custgui.h"
#include "uitext/veltapp.h"

namespace velt {

int RunProgram(int& argc, char** argv, const TProgramSequence& Sequence) {
    const char* argv0 = argc > 0 ? argv[0] : "";
    ChooseHeadlessPlatform();
    TVeltApplication app(argc, argv);
    // The directory questions of the start-up show the suite's own folder dialog.
    InstallSelDirWindow();
    if (Sequence.Prepare && !Sequence.Prepare(argv0)) return Sequence.FailCode;
    // Unit start-ups in dependency order (msgdialogs: DlgLanguage starts as English).
    if (!InitCommData(argv0)) {
        DoneCommData();
        return Sequence.FailCode;
    }
    const QString name =
        QString::fromStdString(Sequence.Name.empty() ? CustGUIProps->CustCaption : Sequence.Name);
    QApplication::setApplicationName(name);
    QApplication::setApplicationDisplayName(name);
    const int rc = Sequence.Body ? Sequence.Body(app) : 0;
    // Finalisations in reverse order.
    DoneCommData();
    return rc;
}

TMainFormScope::TMainFormScope(QWidget& Form) {
    SetMainForm(&Form);
    // Created once the dialogs exist, after the main form and in this order; freed with it.
    FrmUpdate = new TFrmUpdate(&Form);
    FrmColorMaps = new TFrmColorMaps(&Form);
}

TMainFormScope::~TMainFormScope() {
    SetMainForm(nullptr);
    FrmUpdate = nullptr;
    FrmColorMaps = nullptr;
}

}  // namespace velt
