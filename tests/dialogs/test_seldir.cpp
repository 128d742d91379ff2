// Working-directory selection: which directories may be chosen, new folders, Escape.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <filesystem>

#include "dialogs/seldir.h"
#include "platform/gui/presenter.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

int argc = 1;
char arg0[] = "test_seldir";
char* argv[] = {arg0, nullptr};

class SelDir : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void SetUp() override {
        dir = fs::temp_directory_path() / ("velt_seldir_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir / "Existing");
    }
    void TearDown() override {
        fs::remove_all(dir);
        EscClosesDialogs = true;
        EscBlocked = false;
    }
    fs::path dir;
};

TEST_F(SelDir, RootsCannotBeChosenFoldersBelowThemCan) {
    struct Row {
        const char* dir;
        bool ok;
    } rows[] = {{"/", false},   {"", false},  {"C:\\", false},
                {"/tmp", true}, {"/a", true}, {"/home/user/data/", true}};
    for (const auto& r : rows) EXPECT_EQ(SelDirMayChoose(r.dir), r.ok) << r.dir;

    TFrmSelDir form;
    form.FldTreeChange("/");
    EXPECT_FALSE(form.BButOK->isEnabled());
    EXPECT_TRUE(form.SbutNewFolder->isEnabled());
    form.FldTreeChange(dir.string());
    EXPECT_TRUE(form.BButOK->isEnabled());
    EXPECT_EQ(form.LblNewWorkDir->text().toStdString(), dir.string());
}

TEST_F(SelDir, NewFolderAndItsFailures) {
    TScriptedPresenter presenter;
    TFrmSelDir form;
    form.IniDir = dir.string();
    form.FormShow();
    EXPECT_EQ(form.LblCurrentWorkDir->text().toStdString(), dir.string());
    EXPECT_EQ(form.SelectedDir(), dir.string());

    form.EdNewFolder->setText("Fresh");
    form.SbutNewFolderClick();
    EXPECT_TRUE(fs::is_directory(dir / "Fresh"));
    EXPECT_TRUE(presenter.Questions.empty());

    for (const char* bad : {"Existing", "a/b", ""}) {
        presenter.Questions.clear();
        form.EdNewFolder->setText(bad);
        form.SbutNewFolderClick();
        ASSERT_EQ(presenter.Questions.size(), 1u) << bad;
        EXPECT_EQ(presenter.Questions[0].Text, std::string("MSG_CANNOT_CREATE_FOLDER")) << bad;
    }
    EXPECT_FALSE(fs::exists(dir / "a"));
}

TEST_F(SelDir, EscapeClosesOnlyWhenAllowed) {
    TFrmSelDir form;
    form.show();
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    EscBlocked = true;
    QApplication::sendEvent(&form, &esc);
    EXPECT_TRUE(form.isVisible());
    EscBlocked = false;
    EscClosesDialogs = false;
    QApplication::sendEvent(&form, &esc);
    EXPECT_TRUE(form.isVisible());
    EscClosesDialogs = true;
    QApplication::sendEvent(&form, &esc);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), QDialog::Rejected);
}

TEST_F(SelDir, FolderQuestionsAreAnsweredThroughThePresenter) {
    InstallSelDirWindow();
    TScriptedPresenter presenter;
    presenter.Answers.push_back({mrOk, dir.string()});
    std::string chosen;
    ASSERT_TRUE(AskFolder(chosen, "Select the working directory", "/nowhere"));
    EXPECT_EQ(chosen, dir.string());
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_EQ(presenter.Questions[0].Kind, qkFolder);
    EXPECT_EQ(presenter.Questions[0].Value, "/nowhere");
}

// The tree opens at the current directory, expanded, with its parents open and it in
// view, also when the directory is given with its trailing separator (as the working
// directory keeps it).
TEST_F(SelDir, OpensAtTheCurrentDirectoryExpanded) {
    fs::create_directories(dir / "Existing" / "Deeper");
    TFrmSelDir form;
    form.resize(400, 300);
    form.IniDir = (dir / "Existing").string() + "/";
    form.show();
    auto* tree = form.findChild<QTreeView*>("FldTree");
    ASSERT_NE(tree, nullptr);
    const QModelIndex cur = tree->currentIndex();
    ASSERT_TRUE(cur.isValid()) << "a current directory, not the root";
    auto* model = qobject_cast<QFileSystemModel*>(tree->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->filePath(cur).toStdString(), (dir / "Existing").string());
    EXPECT_TRUE(tree->isExpanded(cur));
    for (QModelIndex p = cur.parent(); p.isValid(); p = p.parent())
        EXPECT_TRUE(tree->isExpanded(p)) << model->filePath(p).toStdString();
    EXPECT_EQ(form.SelectedDir(), (dir / "Existing").string());
    EXPECT_TRUE(form.BButOK->isEnabled());
    // Once the model has read the directories, the current one is on screen.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 5000 && !tree->viewport()->rect().contains(tree->visualRect(cur).center()))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(cur).center()));
    if (const char* out = std::getenv("VELT_SCREENSHOT_DIR")) {
        EXPECT_TRUE(form.grab().save(QString(out) + "/seldir_opened.png"));
    }
}

// A German form; saved as a picture when VELT_SCREENSHOT_DIR names a directory.
TEST_F(SelDir, TranslatedFormShowsTheDirectories) {
    TBabelfish2000 engine("Veltrano");
    engine.LoadFromBytes(
        "[Current Directory:]=Aktuelles Verzeichnis:|$$[New Directory:]=Neues "
        "Verzeichnis:|$$[OK]=OK|$$[Cancel]=Abbrechen|$$");
    Babelfish = &engine;
    TFrmSelDir form;
    form.IniDir = dir.string();
    form.setWindowTitle("Arbeitsverzeichnis ausw\xC3\xA4hlen");
    form.show();
    QApplication::processEvents();
    Babelfish = nullptr;
    EXPECT_EQ(form.Label1->text().toStdString(), "Aktuelles Verzeichnis:");
    EXPECT_EQ(form.BButCancel->text().toStdString(), "Abbrechen");
    EXPECT_LE(form.Label1->geometry().right(), form.LblCurrentWorkDir->x())
        << "the right-aligned caption ends before the value";
    if (const char* out = std::getenv("VELT_SCREENSHOT_DIR")) {
        EXPECT_TRUE(form.grab().save(QString(out) + "/seldir.png"));
    }
}

}  // namespace
}  // namespace velt
