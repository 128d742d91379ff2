// The workbench's main window.
#include "workbench/wb_mainwin.h"

#include <QAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QUndoGroup>
#include <QUndoStack>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <set>
#include <utility>

#include "core/bm_metadata.h"
#include "dialogs/colormaps.h"
#include "dialogs/update.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/gui/presenter.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "startup/commdata.h"
#include "startup/commdata_custgui.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"
#include "uitext/msgdialogs.h"
#include "workbench/wb_common.h"
#include "workbench/wb_metaview.h"
#include "workbench/wb_open.h"
#include "workbench/wb_task.h"

namespace velt {
namespace fs = std::filesystem;

std::string AboutText(const TCustGUIProps& props) {
    std::string s = props.CustCaption + "\n" + TranslateText("Version") + " " +
                    std::string(kInstalledVersion) + "\n\n" +
                    ReplaceAll(props.FinalMsgAbout, "\\n", "\n");
    if (!props.AboutLink1Text.empty() || !props.ABoutLink1URL.empty())
        s += "\n" + props.AboutLink1Text + ": " + props.ABoutLink1URL;
    if (!props.AboutLink2Text.empty() || !props.ABoutLink2URL.empty())
        s += "\n" + props.AboutLink2Text + ": " + props.ABoutLink2URL;
    return s;
}

bool ApplyWorkingDirectory(const std::string& dir) {
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(dir, ec) ||
        !DirectoryWriteTest(IncludeTrailingPathDelimiter(dir)))
        return false;
    WorkDir = IncludeTrailingPathDelimiter(dir);
    RegWriteString(RegKeyVeltrano, RegValWorkDir, WorkDir);
    for (const char* sub : {"spdcs", "cmaps", "tdts", "colormaps"})
        fs::create_directories(fs::path(WorkDir) / sub, ec);
    LoadColorMapList();
    return true;
}

TFrmWorkbench::TFrmWorkbench(QWidget* parent) : QMainWindow(parent) {
    setObjectName("FrmWorkbench");
    setWindowTitle(AppTitle());
    setAcceptDrops(true);
    resize(1100, 720);
    Tabs = new QTabWidget(this);
    Tabs->setObjectName("Tabs");
    Tabs->setTabsClosable(true);
    Tabs->setDocumentMode(true);
    CreateStartPage();
    FPages = new QStackedWidget(this);
    FPages->addWidget(StartPage);
    FPages->addWidget(Tabs);
    setCentralWidget(FPages);
    if (CustGUIProps && CustGUIProps->ColorBackground >= 0) {
        const TColor c = CustGUIProps->ColorBackground;
        Tabs->setStyleSheet(QString("QTabWidget#Tabs { background: rgb(%1,%2,%3); }")
                                .arg(c & 0xFF)
                                .arg((c >> 8) & 0xFF)
                                .arg((c >> 16) & 0xFF));
    }
    LblStatus = new QLabel(this);
    LblStatus->setObjectName("LblStatus");
    statusBar()->addPermanentWidget(LblStatus, 1);
    CreateMenus();
    connect(Tabs, &QTabWidget::tabCloseRequested, this, [this](int i) { CloseTab(i); });
    connect(Tabs, &QTabWidget::currentChanged, this, [this] { UpdateActions(); });
    UpdateActions();
}

TFrmWorkbench::~TFrmWorkbench() = default;

void TFrmWorkbench::CreateMenus() {
    MenFile = menuBar()->addMenu(TrQ("&File"));
    ActOpen = MenFile->addAction(TrQ("&Open..."), this, [this] { ActOpenClick(); });
    ActOpen->setShortcut(QKeySequence::Open);
    MenRecent = MenFile->addMenu(TrQ("Recent files"));
    ActSaveAs = MenFile->addAction(TrQ("Save &as..."), this, [this] { ActSaveAsClick(); });
    ActSaveAs->setShortcut(QKeySequence::SaveAs);
    ActExportCsv = MenFile->addAction(TrQ("&Export CSV..."), this, [this] { ActExportCsvClick(); });
    ActCloseTab =
        MenFile->addAction(TrQ("&Close"), this, [this] { CloseTab(Tabs->currentIndex()); });
    ActCloseTab->setShortcut(QKeySequence::Close);
    MenFile->addSeparator();
    ActQuit = MenFile->addAction(TrQ("&Quit"), this, [this] { close(); });
    ActQuit->setShortcut(QKeySequence::Quit);

    MenEdit = menuBar()->addMenu(TrQ("&Edit"));
    FUndoGroup = new QUndoGroup(this);
    ActUndo = FUndoGroup->createUndoAction(this, TrQ("&Undo"));
    ActUndo->setShortcut(QKeySequence::Undo);
    ActRedo = FUndoGroup->createRedoAction(this, TrQ("&Redo"));
    ActRedo->setShortcut(QKeySequence::Redo);
    MenEdit->addAction(ActUndo);
    MenEdit->addAction(ActRedo);

    MenTools = menuBar()->addMenu(TrQ("&Tools"));
    ActColorMaps =
        MenTools->addAction(TrQ("Colour palettes..."), this, [this] { ActColorMapsClick(); });
    ActWorkDir =
        MenTools->addAction(TrQ("Working directory..."), this, [this] { ActWorkDirClick(); });

    MenHelp = menuBar()->addMenu(TrQ("&Help"));
    ActUpdate = MenHelp->addAction(TrQ("Check for updates..."), this, [this] { ActUpdateClick(); });
    ActAbout = MenHelp->addAction(TrQ("About..."), this, [this] { ActAboutClick(); });
    // Named, so that tests find them like the other controls.
    for (const auto& [o, name] :
         std::initializer_list<std::pair<QObject*, const char*>>{{MenFile, "MenFile"},
                                                                 {MenRecent, "MenRecent"},
                                                                 {MenEdit, "MenEdit"},
                                                                 {MenTools, "MenTools"},
                                                                 {MenHelp, "MenHelp"},
                                                                 {ActOpen, "ActOpen"},
                                                                 {ActSaveAs, "ActSaveAs"},
                                                                 {ActExportCsv, "ActExportCsv"},
                                                                 {ActCloseTab, "ActCloseTab"},
                                                                 {ActQuit, "ActQuit"},
                                                                 {ActUndo, "ActUndo"},
                                                                 {ActRedo, "ActRedo"},
                                                                 {ActColorMaps, "ActColorMaps"},
                                                                 {ActWorkDir, "ActWorkDir"},
                                                                 {ActUpdate, "ActUpdate"},
                                                                 {ActAbout, "ActAbout"}})
        o->setObjectName(name);
    FillRecentMenu();
}

QString TFrmWorkbench::AppTitle() const {
    return QStr(CustGUIProps && !CustGUIProps->CustCaption.empty() ? CustGUIProps->CustCaption
                                                                   : std::string("Veltrano"));
}

void TFrmWorkbench::CreateStartPage() {
    StartPage = new QWidget(this);
    StartPage->setObjectName("StartPage");
    auto* title = new QLabel("<h2>" + AppTitle().toHtmlEscaped() + "</h2>" +
                                 TrQ("Open a file below, with File > Open, or drop files here."),
                             StartPage);
    title->setWordWrap(true);
    auto* open = new QPushButton(TrQ("Open..."), StartPage);
    open->setObjectName("BtnStartOpen");
    LstRecent = new QListWidget(StartPage);
    LstRecent->setObjectName("LstRecent");
    LstSamples = new QListWidget(StartPage);
    LstSamples->setObjectName("LstSamples");
    auto* lay = new QVBoxLayout(StartPage);
    lay->setContentsMargins(48, 32, 48, 32);
    lay->addWidget(title);
    lay->addWidget(open, 0, Qt::AlignLeft);
    lay->addWidget(new QLabel("<b>" + TrQ("Recent files") + "</b>", StartPage));
    lay->addWidget(LstRecent, 1);
    lay->addWidget(new QLabel("<b>" + TrQ("Samples") + "</b>", StartPage));
    lay->addWidget(LstSamples, 1);
    connect(open, &QPushButton::clicked, this, [this] { ActOpenClick(); });
    for (QListWidget* l : {LstRecent, LstSamples})
        connect(l, &QListWidget::itemActivated, this, [this](QListWidgetItem* it) {
            OpenFile(StdStr(it->data(Qt::UserRole).toString()));
        });
    FillSamples();
}

// The samples the home directory holds, one entry per data set (a cube by its header).
void TFrmWorkbench::FillSamples() {
    LstSamples->clear();
    std::error_code ec;
    std::vector<fs::path> files;
    // A data set is listed once (an ENVI pair by its header), the files the suite keeps
    // beside the data (masks, companions) not at all: the suite's recogniser decides.
    for (const auto& e : fs::directory_iterator(fs::path(HomeDir) / "samples", ec))
        if (e.is_regular_file(ec) && ListedAsDataSet(e.path().string())) files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        auto* it = new QListWidgetItem(QStr(f.filename().string()), LstSamples);
        it->setData(Qt::UserRole, QStr(f.string()));
        it->setToolTip(QStr(f.string()));
    }
}

void TFrmWorkbench::FillRecentMenu() {
    MenRecent->clear();
    LstRecent->clear();
    for (const std::string& f : LastFiles) {
        if (f.empty()) continue;
        MenRecent->addAction(QStr(f), this, [this, f] { OpenFile(f); });
        auto* it = new QListWidgetItem(QStr(fs::path(f).filename().string()) + "   —   " +
                                           QStr(fs::path(f).parent_path().string()),
                                       LstRecent);
        it->setData(Qt::UserRole, QStr(f));
    }
    MenRecent->setEnabled(!MenRecent->isEmpty());
}

void TFrmWorkbench::UpdateActions() {
    TWbView* v = CurrentView();
    ActSaveAs->setEnabled(v && v->CanSave());
    ActExportCsv->setEnabled(v && v->CanExportCsv());
    ActCloseTab->setEnabled(v != nullptr);
    LblStatus->setText(v ? v->StatusText() : TrQ("Open a file or drop it here."));
    FPages->setCurrentWidget(Tabs->count() > 0 ? static_cast<QWidget*>(Tabs) : StartPage);
    // "bhvo2_libs_map.hdr[*] — Veltrano": Qt shows the [*] as "*" while the view is edited.
    setWindowTitle(v ? v->Caption() + "[*] — " + AppTitle() : AppTitle());
    setWindowModified(v && v->Modified());
    FUndoGroup->setActiveStack(v ? v->UndoStack() : nullptr);
}

TWbView* TFrmWorkbench::View(int i) const { return qobject_cast<TWbView*>(Tabs->widget(i)); }
TWbView* TFrmWorkbench::CurrentView() const { return View(Tabs->currentIndex()); }
int TFrmWorkbench::ViewCount() const { return Tabs->count(); }

void TFrmWorkbench::AddView(TWbView* view) {
    if (QUndoStack* undo = view->UndoStack()) FUndoGroup->addStack(undo);
    // The caption, and " *" while the view holds unsaved data.
    auto tabText = [](const TWbView* v) { return v->Caption() + (v->Modified() ? " *" : ""); };
    const int i = Tabs->addTab(view, tabText(view));
    Tabs->setTabToolTip(i, QStr(view->FileName()));
    connect(view, &TWbView::Changed, this, [this, view, tabText] {
        const int k = Tabs->indexOf(view);
        if (k >= 0) Tabs->setTabText(k, tabText(view));
        UpdateActions();
    });
    connect(view, &TWbView::Message, this,
            [this](const QString& m) { statusBar()->showMessage(m, 5000); });
    connect(view, &TWbView::OpenViewRequest, this, [this](TWbView* v) { AddView(v); });
    connect(this, &TFrmWorkbench::ColorMapsChanged, view, &TWbView::RefreshColorMaps);
    Tabs->setCurrentIndex(i);
    UpdateActions();
}

bool TFrmWorkbench::OpenFile(const std::string& path) {
    const std::string abs = fs::absolute(path).lexically_normal().string();
    for (int i = 0; i < Tabs->count(); ++i) {
        if (View(i) && View(i)->FileName() == abs) {
            Tabs->setCurrentIndex(i);
            RememberFile(abs);
            return true;
        }
    }
    std::error_code ec;
    if (!fs::is_regular_file(abs, ec)) {
        ShowFileError("MSG_WB_CANNOT_OPEN", abs, "the file does not exist");
        return false;
    }
    const TDataFileKind kind = RecogniseDataFileAt(abs);
    if (ViewOfKind(abs, kind) == wvNone) {
        ShowFileError("MSG_WB_CANNOT_OPEN", abs, NotShownReason(kind));
        return false;
    }
    // What the loader hands back from the worker thread.
    struct TLoaded {
        TWbViewMaker Maker;
        std::string Reason;
    };
    auto loaded = std::make_shared<TLoaded>();
    ++FOpening;
    StartLongWork(
        this, TrQ("Opening <%1%>...", {abs}),
        [abs, kind, loaded](TWbProgress& p) {
            loaded->Maker = LoadFileForView(abs, kind, p, loaded->Reason);
        },
        [this, abs, kind, loaded](bool completed, const std::string& error) {
            --FOpening;
            if (completed && loaded->Maker && error.empty()) {
                AddView(loaded->Maker());
                RememberFile(abs);
                ReportOpened(abs, kind);
            } else if (completed) {  // cancelled: nothing opened, nothing to report
                ShowFileError("MSG_WB_CANNOT_OPEN", abs, error.empty() ? loaded->Reason : error);
            }
            emit OpeningEnded();
        });
    return true;
}

void TFrmWorkbench::RememberFile(const std::string& abs) {
    AddRecentFile(LastFiles, abs, kMaxRecentFiles);
    SaveLastFiles(LastFiles);
    FillRecentMenu();
}

// With VELT_WORKBENCH_REPORT set, every opened file is written there as a line "opened
// <kind> <path>" (how the start-up test sees what the program opened).
void TFrmWorkbench::ReportOpened(const std::string& path, TDataFileKind kind) {
    const char* report = std::getenv("VELT_WORKBENCH_REPORT");
    if (!report || !*report) return;
    std::ofstream(report, std::ios::app)
        << "opened " << DataFileKindNames[kind] << " " << path << "\n";
}

bool TFrmWorkbench::CloseTab(int i) {
    TWbView* v = View(i);
    if (!v) return true;
    if (v->Modified()) {
        const int32_t r =
            MessageDialog(TranslateText("MSG_WB_SAVE_CHANGES", {StdStr(v->Caption())}),
                          mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbCancel}), 0);
        if (r == mrCancel || r == mrNone) return false;
        if (r == mrYes && !SaveViewAs(v)) return false;
    }
    Tabs->removeTab(Tabs->indexOf(v));
    v->deleteLater();
    UpdateActions();
    return true;
}

void TFrmWorkbench::closeEvent(QCloseEvent* e) {
    while (Tabs->count() > 0) {
        if (!CloseTab(Tabs->count() - 1)) {
            e->ignore();
            return;
        }
    }
    e->accept();
}

void TFrmWorkbench::dragEnterEvent(QDragEnterEvent* e) {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void TFrmWorkbench::dropEvent(QDropEvent* e) {
    OpenDroppedUrls(e->mimeData()->urls());
    e->acceptProposedAction();
}

int TFrmWorkbench::OpenDroppedUrls(const QList<QUrl>& urls) {
    int opened = 0;
    for (const QUrl& u : urls)
        if (u.isLocalFile() && OpenFile(StdStr(u.toLocalFile()))) ++opened;
    return opened;
}

void TFrmWorkbench::ActOpenClick() {
    std::string path;
    const std::string dir = LastFiles.empty() || LastFiles.front().empty()
                                ? WorkDir
                                : fs::path(LastFiles.front()).parent_path().string();
    if (AskOpenFileName(path, TranslateText("Open"), OpenFileFilter(), dir)) OpenFile(path);
}

bool TFrmWorkbench::SaveViewAs(TWbView* v) {
    if (!v || !v->CanSave()) return false;
    const std::string ext = v->SaveExtension();
    std::string path = v->SuggestedPath(ext);
    if (!AskSaveFileName(path, TranslateText("Save as"), "(*." + ext + ")|*." + ext + "|(*)|*", ext,
                         path))
        return false;
    std::string reason;
    if (!v->SaveAs(path, reason)) {
        ShowFileError("MSG_WB_CANNOT_SAVE", path, reason);
        return false;
    }
    statusBar()->showMessage(TrQ("Saved <%1%>", {path}), 5000);
    return true;
}

void TFrmWorkbench::ActSaveAsClick() { SaveViewAs(CurrentView()); }

void TFrmWorkbench::ActExportCsvClick() {
    TWbView* v = CurrentView();
    if (!v || !v->CanExportCsv()) return;
    std::string path = v->SuggestedPath("csv");
    if (!AskSaveFileName(path, TranslateText("Export CSV"), "CSV (*.csv)|*.csv|(*)|*", "csv", path))
        return;
    std::string reason;
    if (!v->ExportCsv(path, reason)) {
        ShowFileError("MSG_WB_CANNOT_SAVE", path, reason);
        return;
    }
    statusBar()->showMessage(TrQ("Saved <%1%>", {path}), 5000);
}

void TFrmWorkbench::ActColorMapsClick() {
    if (!FrmColorMaps) FrmColorMaps = new TFrmColorMaps(this);
    FrmColorMaps->exec();
    LoadColorMapList();
    emit ColorMapsChanged();
}

void TFrmWorkbench::ActWorkDirClick() {
    std::string dir = WorkDir;
    if (!AskFolder(dir, TranslateText("MSG_selectworkingdir"), WorkDir)) return;
    if (!ApplyWorkingDirectory(dir)) {
        ShowFileError("MSG_WB_WORKDIR_UNUSABLE", dir, "not a writable directory");
        return;
    }
    emit ColorMapsChanged();
    statusBar()->showMessage(QStr(WorkDir), 5000);
}

void TFrmWorkbench::ActUpdateClick() {
    if (!FrmUpdate) FrmUpdate = new TFrmUpdate(this);
    FrmUpdate->exec();
}

void TFrmWorkbench::ActAboutClick() {
    TCustGUIProps defaults;
    MessageDialog(AboutText(CustGUIProps ? *CustGUIProps : defaults), mtInformation,
                  MsgDlgButtons({mbOK}), 0);
}

}  // namespace velt
