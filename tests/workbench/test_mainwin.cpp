// Main window: opening every kind of sample in its own tab, failures reported with the
// file and the reason, recent files, unsaved edits asked about on close, drag and drop,
// the About text and the working directory.
#include <gtest/gtest.h>

#include <QAction>
#include <QDoubleSpinBox>
#include <QDropEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QTabWidget>
#include <QUrl>
#include <filesystem>
#include <fstream>

#include "particles/bm_particles.h"
#include "platform/environment.h"
#include "platform/gui/presenter.h"
#include "platform/registry.h"
#include "startup/commdata_custgui.h"
#include "startup/commdata_env.h"
#include "wb_test_util.h"
#include "workbench/wb_cubeview.h"
#include "workbench/wb_mainwin.h"
#include "workbench/wb_metaview.h"
#include "workbench/wb_partview.h"
#include "workbench/wb_specview.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TWbTestEnvironment);

// Opens path in w and waits until it has been read: true when its tab is the current one.
bool Open(TFrmWorkbench& w, const std::string& path) {
    if (!w.OpenFile(path) || !WaitForLongWork()) return false;
    return w.CurrentView() &&
           w.CurrentView()->FileName() == fs::absolute(path).lexically_normal().string();
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velt_wbmain_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        ::setenv("VELTRANO_REGISTRY", (dir / "registry.reg").c_str(), 1);
        LastFiles.clear();
        win = std::make_unique<TFrmWorkbench>();
        win->resize(1200, 760);
        win->show();
    }
    void TearDown() override {
        win.reset();
        ::unsetenv("VELTRANO_REGISTRY");
        fs::remove_all(dir);
    }
    fs::path dir;
    TScriptedPresenter presenter;
    std::unique_ptr<TFrmWorkbench> win;
};

TEST_F(MainWindowTest, EveryKindOfSampleOpensInItsView) {
    struct Row {
        const char* file;
        const char* viewClass;
    } rows[] = {
        {"bhvo2_libs_map.hdr", "velt::TWbCubeView"},
        {"bhvo2_spectra.scl", "velt::TWbSpectraView"},
        {"bhvo2_library.sli", "velt::TWbSpectraView"},
        {"chemcam_bhvo2.csv", "velt::TWbSpectraView"},
        {"bhvo2_particles.txt", "velt::TWbParticleView"},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(Open(*win, SamplePath(r.file))) << r.file;
        ASSERT_NE(win->CurrentView(), nullptr);
        EXPECT_STREQ(win->CurrentView()->metaObject()->className(), r.viewClass) << r.file;
    }
    EXPECT_EQ(win->ViewCount(), 5);
    EXPECT_TRUE(presenter.Questions.empty());
    // A file that is open already is brought forward, not opened twice.
    ASSERT_TRUE(Open(*win, SamplePath("bhvo2_spectra.scl")));
    EXPECT_EQ(win->ViewCount(), 5);
    EXPECT_EQ(Child<QTabWidget>(*win, "Tabs")->currentIndex(), 1);
    // Recent files: newest first, in the registry too.
    ASSERT_GE(LastFiles.size(), 5u);
    EXPECT_EQ(LastFiles[0], SamplePath("bhvo2_spectra.scl"));
    EXPECT_EQ(RegReadString(RegKeyLastFiles, "f002"), SamplePath("bhvo2_particles.txt"));
    EXPECT_EQ(Child<QMenu>(*win, "MenRecent")->actions().size(),
              static_cast<qsizetype>(LastFiles.size()));
    // Save as and export follow the view.
    Child<QTabWidget>(*win, "Tabs")->setCurrentIndex(4);
    EXPECT_TRUE(Child<QAction>(*win, "ActSaveAs")->isEnabled());
    Child<QTabWidget>(*win, "Tabs")->setCurrentIndex(0);
    EXPECT_FALSE(Child<QAction>(*win, "ActSaveAs")->isEnabled());
    Child<QTabWidget>(*win, "Tabs")->setCurrentIndex(1);
    Screenshot(win.get(), "workbench_main");
}

TEST_F(MainWindowTest, VeltFileAloneShowsItsMetadata) {
    const fs::path velt = fs::path(VELT_SOURCE_DIR) / "tests/data/core/golden.velt";
    ASSERT_TRUE(Open(*win, velt.string()));
    EXPECT_STREQ(win->CurrentView()->metaObject()->className(), "velt::TWbMetaView");
}

TEST_F(MainWindowTest, FailuresNameTheFileAndTheReason) {
    std::ofstream(dir / "letter.txt") << "Dear user,\nthis is no data.\n";
    std::string noise(3000, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919u) >> 3);
    std::ofstream(dir / "noise.scl", std::ios::binary) << noise;
    std::ofstream(dir / "broken.txt") << "#version 5\r\n#sizexy 4 3\r\n#nclasses x\r\n";
    struct Row {
        std::string file;
        const char* reason;
    } rows[] = {
        {(dir / "missing.velt").string(), "does not exist"},
        {(dir / "letter.txt").string(), "not a file of the suite"},
        {(dir / "noise.scl").string(), "not a file of the suite"},
        {(dir / "broken.txt").string(), "malformed"},
    };
    for (const Row& r : rows) {
        presenter.Questions.clear();
        EXPECT_FALSE(Open(*win, r.file)) << r.file;
        ASSERT_EQ(presenter.Questions.size(), 1u) << r.file;
        const std::string text = presenter.Questions[0].Text;
        EXPECT_NE(text.find(r.file), std::string::npos) << text;
        EXPECT_NE(text.find(r.reason), std::string::npos) << text;
    }
    EXPECT_EQ(win->ViewCount(), 0);
    EXPECT_TRUE(LastFiles.empty());
}

TEST_F(MainWindowTest, UnsavedEditsAreAskedAbout) {
    ASSERT_TRUE(Open(*win, SamplePath("bhvo2_particles.txt")));
    auto* pv = qobject_cast<TWbParticleView*>(win->CurrentView());
    ASSERT_NE(pv, nullptr);
    pv->SetTool(ptAddPixels);
    pv->ImageClick(0, 0);
    ASSERT_TRUE(pv->Modified());
    EXPECT_TRUE(Child<QTabWidget>(*win, "Tabs")->tabText(0).endsWith(" *"));
    // Cancel keeps the tab; No closes it without saving.
    presenter.Answers = {{mrCancel, ""}};
    EXPECT_FALSE(win->CloseTab(0));
    EXPECT_EQ(win->ViewCount(), 1);
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("bhvo2_particles.txt"), std::string::npos);
    // Yes saves under the name the user gives.
    const std::string target = (dir / "saved.txt").string();
    presenter.Answers = {{mrYes, ""}, {mrOk, target}};
    EXPECT_TRUE(win->CloseTab(0));
    EXPECT_EQ(win->ViewCount(), 0);
    EXPECT_TRUE(fs::exists(target));
    ASSERT_TRUE(Open(*win, target));
    pv = qobject_cast<TWbParticleView*>(win->CurrentView());
    pv->SetTool(ptAddPixels);
    pv->ImageClick(0, 0);
    presenter.Answers = {{mrNo, ""}};
    EXPECT_TRUE(win->close());
}

// Without a tab the window shows the start page; the title names the current tab's file
// and marks unsaved edits.
TEST_F(MainWindowTest, StartPageAndTitleFollowTheTabs) {
    const std::string home = HomeDir;
    HomeDir = (fs::path(VELT_BINARY_DIR) / "data").string() + "/";
    auto fresh = std::make_unique<TFrmWorkbench>();
    HomeDir = home;
    fresh->resize(1000, 700);
    fresh->show();
    EXPECT_TRUE(Child<QWidget>(*fresh, "StartPage")->isVisible());
    EXPECT_EQ(fresh->windowTitle(), "Veltrano");
    QListWidgetItem* cube = nullptr;
    for (int i = 0; i < Child<QListWidget>(*fresh, "LstSamples")->count(); ++i) {
        const QString name = Child<QListWidget>(*fresh, "LstSamples")->item(i)->text();
        EXPECT_FALSE(name.endsWith(".img") || name.endsWith(".velt") || name.endsWith(".sli") ||
                     name.endsWith(".ptcf"))
            << StdStr(name);
        if (name == "bhvo2_libs_map.hdr") cube = Child<QListWidget>(*fresh, "LstSamples")->item(i);
    }
    ASSERT_NE(cube, nullptr) << "a cube is listed by its header";
    Screenshot(fresh.get(), "workbench_start_page");
    emit Child<QListWidget>(*fresh, "LstSamples")->itemActivated(cube);
    ASSERT_TRUE(WaitForLongWork());
    ASSERT_EQ(fresh->ViewCount(), 1);
    EXPECT_FALSE(Child<QWidget>(*fresh, "StartPage")->isVisible());
    EXPECT_EQ(fresh->windowTitle(), "bhvo2_libs_map.hdr[*] — Veltrano");
    EXPECT_FALSE(fresh->isWindowModified());
    ASSERT_EQ(Child<QListWidget>(*fresh, "LstRecent")->count(), 1);
    ASSERT_TRUE(Open(*fresh, SamplePath("bhvo2_particles.txt")));
    auto* pv = qobject_cast<TWbParticleView*>(fresh->CurrentView());
    ASSERT_NE(pv, nullptr);
    pv->SetTool(ptAddPixels);
    pv->ImageClick(0, 0);
    EXPECT_TRUE(fresh->isWindowModified());
    EXPECT_EQ(fresh->windowTitle(), "bhvo2_particles.txt[*] — Veltrano");
    presenter.Answers = {{mrNo, ""}};
    ASSERT_TRUE(fresh->CloseTab(1));
    ASSERT_TRUE(fresh->CloseTab(0));
    EXPECT_TRUE(Child<QWidget>(*fresh, "StartPage")->isVisible());
    EXPECT_EQ(Child<QListWidget>(*fresh, "LstRecent")->count(), 2);
}

// The Edit menu's Undo and Redo (standard shortcuts) act on the current view's edits and
// follow the tabs.
TEST_F(MainWindowTest, UndoAndRedoInTheEditMenu) {
    ASSERT_NE(Child<QMenu>(*win, "MenEdit"), nullptr);
    EXPECT_TRUE(Child<QMenu>(*win, "MenEdit")->actions().contains(Child<QAction>(*win, "ActUndo")));
    EXPECT_TRUE(Child<QMenu>(*win, "MenEdit")->actions().contains(Child<QAction>(*win, "ActRedo")));
    EXPECT_EQ(Child<QAction>(*win, "ActUndo")->shortcut(), QKeySequence(QKeySequence::Undo));
    EXPECT_EQ(Child<QAction>(*win, "ActRedo")->shortcut(), QKeySequence(QKeySequence::Redo));
    EXPECT_FALSE(Child<QAction>(*win, "ActUndo")->isEnabled()) << "no tab";
    ASSERT_TRUE(Open(*win, SamplePath("bhvo2_particles.txt")));
    auto* pv = qobject_cast<TWbParticleView*>(win->CurrentView());
    ASSERT_NE(pv, nullptr);
    const int32_t before = pv->Particles().NParticles();
    pv->SetTool(ptAddPixels);
    pv->ImageRect(0, 0, 3, 3);
    ASSERT_TRUE(Child<QAction>(*win, "ActUndo")->isEnabled());
    EXPECT_TRUE(Child<QAction>(*win, "ActUndo")->text().contains("Add pixels"))
        << StdStr(Child<QAction>(*win, "ActUndo")->text());
    EXPECT_TRUE(win->isWindowModified());
    Screenshot(win.get(), "workbench_edited_particles");
    Child<QMenu>(*win, "MenEdit")
        ->popup(win->mapToGlobal(win->menuBar()
                                     ->actionGeometry(Child<QMenu>(*win, "MenEdit")->menuAction())
                                     .bottomLeft()));
    Screenshot(win.get(), "workbench_edit_menu_undo");
    Child<QMenu>(*win, "MenEdit")->hide();
    // Another tab has nothing to undo; back on the particles, Undo takes the edit back.
    ASSERT_TRUE(Open(*win, SamplePath("chemcam_bhvo2.csv")));
    EXPECT_FALSE(Child<QAction>(*win, "ActUndo")->isEnabled());
    Child<QTabWidget>(*win, "Tabs")->setCurrentIndex(0);
    ASSERT_TRUE(Child<QAction>(*win, "ActUndo")->isEnabled());
    Child<QAction>(*win, "ActUndo")->trigger();
    EXPECT_EQ(pv->Particles().NParticles(), before);
    EXPECT_FALSE(pv->Modified());
    EXPECT_FALSE(win->isWindowModified());
    EXPECT_FALSE(Child<QTabWidget>(*win, "Tabs")->tabText(0).endsWith(" *"));
    ASSERT_TRUE(Child<QAction>(*win, "ActRedo")->isEnabled());
    Child<QAction>(*win, "ActRedo")->trigger();
    EXPECT_TRUE(pv->Modified());
    EXPECT_TRUE(Child<QTabWidget>(*win, "Tabs")->tabText(0).endsWith(" *"));
    presenter.Answers = {{mrNo, ""}};
}

// Particles found in a band open in a tab named after the data; they have no file yet,
// so closing the tab asks about them by that name, and Save as suggests it in the
// working directory.
TEST_F(MainWindowTest, FoundParticlesHaveATitleAndAreAskedAbout) {
    ASSERT_TRUE(Open(*win, SamplePath("bhvo2_libs_map.img")));
    auto* cv = qobject_cast<TWbCubeView*>(win->CurrentView());
    ASSERT_NE(cv, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return cv->DisplayedLayer() == 1; }));
    Child<QDoubleSpinBox>(*cv, "EdRangeLow")
        ->setValue(Child<QDoubleSpinBox>(*cv, "EdRangeLow")->minimum());
    ASSERT_TRUE(cv->AnalyseBandClick());
    ASSERT_TRUE(WaitForLongWork());
    ASSERT_EQ(win->ViewCount(), 2);
    EXPECT_EQ(Child<QTabWidget>(*win, "Tabs")->tabText(1), "bhvo2_libs_map_particles *");
    EXPECT_EQ(win->windowTitle(), "bhvo2_libs_map_particles[*] — Veltrano");
    EXPECT_TRUE(win->isWindowModified());
    EXPECT_EQ(win->CurrentView()->SuggestedPath("txt"), WorkDir + "bhvo2_libs_map_particles.txt");
    presenter.Answers = {{mrCancel, ""}};
    EXPECT_FALSE(win->CloseTab(1));
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("bhvo2_libs_map_particles"), std::string::npos)
        << presenter.Questions[0].Text;
    presenter.Answers = {{mrNo, ""}};
}

TEST_F(MainWindowTest, DroppedFilesOpen) {
    EXPECT_TRUE(win->acceptDrops());
    const QList<QUrl> urls = {
        QUrl::fromLocalFile(QString::fromStdString(SamplePath("chemcam_bhvo2.csv"))),
        QUrl("https://example.org/remote.csv"),
        QUrl::fromLocalFile(QString::fromStdString(SamplePath("bhvo2_particles.txt")))};
    EXPECT_EQ(win->OpenDroppedUrls(urls), 2) << "local files only";
    ASSERT_TRUE(WaitForLongWork());
    EXPECT_EQ(win->ViewCount(), 2);
}

TEST_F(MainWindowTest, CubePixelOpensASpectraTab) {
    ASSERT_TRUE(Open(*win, SamplePath("bhvo2_libs_map.img")));
    auto* cv = qobject_cast<TWbCubeView*>(win->CurrentView());
    ASSERT_NE(cv, nullptr);
    cv->ShowSpectrum(3, 4, true);
    cv->SendPixelClick();
    EXPECT_EQ(win->ViewCount(), 2);
    EXPECT_STREQ(win->CurrentView()->metaObject()->className(), "velt::TWbSpectraView");
    EXPECT_EQ(Child<QTabWidget>(*win, "Tabs")->tabText(1), "bhvo2_libs_map x3 y4");
}

TEST(AboutText, FromTheCustomisation) {
    TCustGUIProps p;
    p.CustCaption = "Lab Suite";
    p.FinalMsgAbout = "Made by us.\\nSee the web.";
    p.AboutLink1Text = "Forum";
    p.ABoutLink1URL = "https://example.org/forum";
    p.AboutLink2Text = "";
    p.ABoutLink2URL = "";
    EXPECT_EQ(AboutText(p), std::string("Lab Suite\nVersion ") + VELT_VERSION +
                                "\n\nMade by us.\nSee the web.\nForum: https://example.org/forum");
}

TEST(WorkingDirectory, OnlyAWritableDirectoryIsTaken) {
    const fs::path d = fs::temp_directory_path() / ("velt_wbwork_" + std::to_string(::getpid()));
    fs::create_directories(d / "colormaps");
    std::ofstream(d / "colormaps" / "fire.colmap") << "1 500\r\n";
    ::setenv("VELTRANO_REGISTRY", (d / "registry.reg").c_str(), 1);
    const std::string before = WorkDir;
    EXPECT_FALSE(ApplyWorkingDirectory((d / "missing").string()));
    EXPECT_EQ(WorkDir, before);
    ASSERT_TRUE(ApplyWorkingDirectory(d.string()));
    EXPECT_EQ(WorkDir, d.string() + "/");
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), d.string() + "/");
    EXPECT_TRUE(fs::is_directory(d / "spdcs"));
    EXPECT_EQ(ColorMapList, (std::vector<std::string>{"fire.colmap"}));
    ::unsetenv("VELTRANO_REGISTRY");
    WorkDir = before;
    fs::remove_all(d);
}

}  // namespace
}  // namespace velt
