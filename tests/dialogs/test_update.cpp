// The automatic update dialog, offscreen, against a real HTTP server on 127.0.0.1 that
// serves a folder the test fills: the check, ticking by CRC-32, the download into the
// installation's directories, the copier, the downgrade question, Abort, and the refusal
// of damaged downloads and of entries that point outside the installation.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "dialogs/update.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/gui/presenter.h"
#include "platform/gui/progbar.h"
#include "platform/gui/reportlistview.h"
#include "platform/registry.h"
#include "startup/commdata_branding.h"
#include "startup/commdata_env.h"
#include "test_update_server.h"
#include "uitext/msgdialogs.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

// The files of the release in tests/data/dialogs/updtdef_release.txt.
const std::string kItl = "[$dlglanguage$]=lgEnglish|$$\r\n";
const std::string kAlpha = "alpha\r\n";
const std::string kConfig = "config=1\r\n";
const std::string kScript = "print('hi')\n";
const std::string kNewExe = "#!/bin/sh\necho new\n";

struct TDefRow {
    std::string Entry;
    std::string Size;
    std::string Crc;
};
// A definition row for the given content.
TDefRow RowFor(const std::string& entry, const std::string& content) {
    return {entry, std::to_string(content.size()), CrcText(Crc32(content))};
}

// The update definition file, written by hand (not by the table writer).
std::string DefinitionFile(const std::string& version, const std::vector<TDefRow>& rows) {
    std::string s = version + "\r\n<?xml version=\"1.0\"?>\r\n\r\n"
                              "<!-- TRLData / SDL Component Suite -->\r\n"
                              "<replist sig=\"SDLCSuite\" vers=\"1200\" id=\"VELTUPDATE\">\r\n"
                              "<comment></comment>\r\n<numcols>3</numcols>\r\n<numrows>" +
                    std::to_string(rows.size()) + "</numrows>\r\n<commonheader></commonheader>\r\n";
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::string iy = std::to_string(i + 1);
        s += "<cell ix=\"1\" iy=\"" + iy + "\">" + rows[i].Entry + "</cell>\r\n";
        s += "<cell ix=\"2\" iy=\"" + iy + "\">" + rows[i].Size + "</cell>\r\n";
        s += "<cell ix=\"3\" iy=\"" + iy + "\">" + rows[i].Crc + "</cell>\r\n";
    }
    return s + "</replist>\r\n";
}

std::string ReadAll(const fs::path& p) {
    std::string s;
    return ReadFileBytes(p, s) ? s : std::string("<missing>");
}

bool WaitFor(const std::function<bool()>& cond, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

class UpdateDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_update";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    void SetUp() override {
        static int n = 0;
        Root = fs::temp_directory_path() /
               ("velt_update_" + std::to_string(::getpid()) + "_" + std::to_string(++n));
        fs::remove_all(Root);
        Home = Root / "home";
        Work = Root / "work";
        Srv = Root / "server";
        fs::create_directories(Home);
        fs::create_directories(Work);
        fs::create_directories(Srv);
        HomeDir = Home.string() + "/";
        WorkDir = Work.string() + "/";
        ScratchDir = WorkDir + "temp/";
        DBDir = (Root / "db").string() + "/";          // created by the update
        ScriptDir = (Root / "scripts").string() + "/";  // created by the update
        SetDefaultSettings();
        RebrandInfo = TRebrandInfo{};
        ::setenv("VELTRANO_REGISTRY", (Root / "registry.reg").c_str(), 1);
        Server = std::make_unique<test::TTestHttpServer>(Srv);
        ASSERT_TRUE(Server->Start());
        // No "/" at the end: the update adds it.
        ASSERT_TRUE(RegWriteString(RegKeyVeltrano, kRegValUpdateURL,
                                   "http://127.0.0.1:" + std::to_string(Server->Port())));
    }

    void TearDown() override {
        Server.reset();
        ::unsetenv("VELTRANO_REGISTRY");
        fs::remove_all(Root);
    }

    void Serve(const std::string& name, const std::string& bytes) {
        fs::create_directories((Srv / name).parent_path());
        std::ofstream(Srv / name, std::ios::binary) << bytes;
    }
    void ServeDefinition(const std::string& text) { Serve("veltrano_updtdef.txt", text); }
    static void Put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // Shows the dialog and waits until its timer has run the check.
    void ShowAndCheck(TFrmUpdate& dlg) {
        dlg.show();
        ASSERT_TRUE(WaitFor([&] {
            return dlg.State() == usReady || dlg.State() == usUpToDate ||
                   dlg.State() == usServerError;
        })) << "the check did not finish";
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const TModalQuestion& q : Presenter.Questions) t.push_back(q.Text);
        return t;
    }
    int CountTexts(const std::string& part) const {
        int n = 0;
        for (const TModalQuestion& q : Presenter.Questions) n += q.Text.find(part) != std::string::npos;
        return n;
    }

    fs::path Root, Home, Work, Srv;
    std::unique_ptr<test::TTestHttpServer> Server;
    TScriptedPresenter Presenter;
};

TEST_F(UpdateDialogTest, LayoutAndCaptions) {
    TFrmUpdate dlg;
    EXPECT_EQ(dlg.size(), QSize(368, 567));
    struct Row {
        const char* name;
        QRect geometry;
    } rows[] = {
        {"Panel1", QRect(0, 0, 368, 31)},          {"SButUpdate", QRect(4, 2, 143, 27)},
        {"SButAbort", QRect(4, 2, 143, 27)},       {"SButUseCurrentV", QRect(153, 2, 174, 27)},
        {"PBarProgress", QRect(8, 40, 353, 25)},   {"LblUpdate", QRect(8, 72, 353, 49)},
        {"RL1", QRect(8, 232, 353, 329)},
    };
    for (const Row& r : rows) {
        auto* w = dlg.findChild<QWidget*>(r.name);
        ASSERT_NE(w, nullptr) << r.name;
        EXPECT_EQ(w->geometry(), r.geometry) << r.name;
    }
    EXPECT_EQ(dlg.findChild<QWidget*>("SBHelp")->pos(), QPoint(333, 2));
    EXPECT_EQ(dlg.findChild<QWidget*>("UrlLab1")->pos(), QPoint(8, 136));
    EXPECT_EQ(dlg.findChild<QWidget*>("Label1")->pos(), QPoint(70, 176));
    EXPECT_EQ(dlg.findChild<QWidget*>("LblCurrentVers")->pos(), QPoint(256, 176));
    EXPECT_EQ(dlg.findChild<QWidget*>("Label2")->pos(), QPoint(23, 192));
    EXPECT_EQ(dlg.findChild<QWidget*>("LblUpdtVers")->pos(), QPoint(256, 192));
    EXPECT_EQ(dlg.findChild<QWidget*>("Label3")->pos(), QPoint(8, 215));
    EXPECT_EQ(dlg.RL1->ColumnWidth(1), 157);
    EXPECT_EQ(dlg.RL1->ColumnWidth(2), 74);
    EXPECT_EQ(dlg.Timer1->interval(), 500);
    EXPECT_FALSE(dlg.Timer1->isActive());
    EXPECT_TRUE(dlg.SButAbort->isHidden());
    EXPECT_FALSE(dlg.SButAbort->isEnabled());
    EXPECT_EQ(dlg.LblCurrentVers->text(), "0.000");
    EXPECT_EQ(dlg.LblUpdtVers->text(), "(unknown)");

    ServeDefinition("0.00\r\n");
    dlg.FormShow();  // translates without a language file: the keys without "BF_"
    EXPECT_EQ(dlg.windowTitle(), "Automatic Veltrano Update");
    EXPECT_EQ(dlg.SButUpdate->text(), "Perform Update");
    EXPECT_EQ(dlg.SButUseCurrentV->text(), "Use Current Version");
    EXPECT_EQ(dlg.Label2->text(), "Latest release ready for download:");
    EXPECT_EQ(dlg.LblUpdate->text().toStdString(),
              "A newer version of Veltrano is ready for download. Click the \"Perform Update\" "
              "button to start the automatic update process.");
    EXPECT_TRUE(dlg.Timer1->isActive());
    dlg.PBarProgress->SetValue(42);
    EXPECT_EQ(dlg.PBarProgress->ShownText(), "42%");
}

TEST_F(UpdateDialogTest, NoUpdateAvailable) {
    ServeDefinition("0.00\r\n");
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    EXPECT_EQ(dlg.State(), usUpToDate);
    EXPECT_EQ(dlg.LblUpdate->text(), "Currently no update is available");
    EXPECT_EQ(dlg.LblUpdtVers->text(), "0.00");
    // The labels take their texts' sizes as the form appears, the link included.
    EXPECT_TRUE(dlg.UrlLab1->text().contains("What's new?"));
    for (QLabel* l : {dlg.UrlLab1, dlg.Label1, dlg.Label2, dlg.Label3})
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->objectName().toStdString();
    if (const char* dir = std::getenv("VELT_SCREENSHOT_DIR"))
        dlg.grab().save(QString::fromStdString((fs::path(dir) / "update_uptodate.png").string()));
    EXPECT_EQ(dlg.LblCurrentVers->text(), "4.33");
    EXPECT_FALSE(dlg.SButUpdate->isEnabled());
    ASSERT_EQ(Presenter.Questions.size(), 1u);
    EXPECT_EQ(Presenter.Questions[0].Text, "MSG_ALREADY_UPTODATE");
    EXPECT_EQ(Presenter.Questions[0].DialogType, mtInformation);
    ASSERT_EQ(Server->Requests.size(), 1u);
    EXPECT_EQ(Server->Requests[0].Path, "veltrano_updtdef.txt");
    EXPECT_EQ(Server->Requests[0].UserAgent, "Veltrano");
    EXPECT_EQ(Server->Requests[0].Accept, std::string(kUpdateAcceptHeader));
    EXPECT_EQ(dlg.RL1->Data().ColName(1), "File");
    EXPECT_EQ(dlg.RL1->Data().ColName(3), "CRC");
}

TEST_F(UpdateDialogTest, UnusableDefinitionGivesItsErrorNumber) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string closedPort = std::to_string(probe.serverPort());
    probe.close();
    struct Row {
        const char* name;
        std::string definition;  // "" serves nothing
        std::string url;         // "" keeps the test server
        bool silent;
        const char* errnum;
    } rows[] = {
        {"version is no number", DefinitionFile("Vers 4.40", {RowFor("a.txt", kAlpha)}), "",
         false, "00000080"},
        {"comma in version", DefinitionFile("4,40", {RowFor("a.txt", kAlpha)}), "", false,
         "00000080"},
        {"definition missing on the server", "", "", false, "00000004"},
        {"server port closed", "", "http://127.0.0.1:" + closedPort, false, "00000004"},
        {"server does not answer", "4.40\r\n", "", true, "00000004"},
        {"table damaged", "4.40\r\n<replist sig=\"SDLCSuite\" id=\"X\">\r\n<numcols>3</numcols>",
         "", false, "00000004"},
        {"table with two columns", "4.40\r\n<replist sig=\"SDLCSuite\">\r\n<numcols>2</numcols>"
         "\r\n<numrows>0</numrows>\r\n</replist>\r\n", "", false, "00000004"},
        {"version line only", "4.40", "", false, "00000004"},
        {"not an http URL", "", "file:///etc", false, "00000004"},
    };
    for (const Row& r : rows) {
        fs::remove(Srv / "veltrano_updtdef.txt");
        if (!r.definition.empty()) ServeDefinition(r.definition);
        ASSERT_TRUE(RegWriteString(RegKeyVeltrano, kRegValUpdateURL,
                                   r.url.empty() ? Server->BaseURL() : r.url));
        Server->Silent = r.silent;
        Presenter.Questions.clear();
        TFrmUpdate dlg;
        dlg.ConnectTimeoutMs = 400;
        ShowAndCheck(dlg);
        EXPECT_EQ(dlg.State(), usServerError) << r.name;
        EXPECT_FALSE(dlg.SButUpdate->isEnabled()) << r.name;
        EXPECT_EQ(dlg.RL1->Data().NumRows(), 0) << r.name;
        ASSERT_EQ(Presenter.Questions.size(), 1u) << r.name;
        EXPECT_EQ(Presenter.Questions[0].DialogType, mtError) << r.name;
        EXPECT_EQ(Presenter.Questions[0].Text,
                  std::string("MSG_UPDATE_NOUDSERVER [errnum=") + r.errnum + "]")
            << r.name;
    }
}

TEST_F(UpdateDialogTest, FilesAreTickedByCrc) {
    Put(Home / "same.txt", kAlpha);
    Put(Work / "changed.txt", "old alpha\r\n");
    Put(Home / "lower.txt", kAlpha);
    TDefRow lower = RowFor("lower.txt", kAlpha);
    for (char& c : lower.Crc) c = static_cast<char>(std::tolower(c));
    ServeDefinition(DefinitionFile("4.40", {RowFor("same.txt", kAlpha), RowFor("data\\missing.txt", kAlpha),
                                            RowFor("data\\changed.txt", kAlpha), lower}));
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    EXPECT_EQ(dlg.State(), usReady);
    EXPECT_TRUE(dlg.SButUpdate->isEnabled());
    EXPECT_TRUE(Presenter.Questions.empty());
    EXPECT_EQ(dlg.LblUpdtVers->text(), "4.40");
    // Sorted by the entry; a listed CRC in lower case never matches.
    struct Row {
        const char* entry;
        bool ticked;
    } expected[] = {{"data\\changed.txt", true},
                    {"data\\missing.txt", true},
                    {"lower.txt", true},
                    {"same.txt", false}};
    ASSERT_EQ(dlg.RL1->Data().NumRows(), 4);
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(dlg.RowEntry(r), expected[r - 1].entry);
        EXPECT_EQ(dlg.RL1->CellChecked(1, r), expected[r - 1].ticked) << expected[r - 1].entry;
        EXPECT_EQ(dlg.RL1->topLevelItem(r - 1)->checkState(0) == Qt::Checked,
                  expected[r - 1].ticked);
        EXPECT_EQ(dlg.RL1->topLevelItem(r - 1)->text(0).toStdString(), expected[r - 1].entry);
    }
    EXPECT_EQ(dlg.RL1->headerItem()->text(0), "File");
    EXPECT_EQ(dlg.RL1->headerItem()->text(1), "Size");
    EXPECT_EQ(dlg.RL1->headerItem()->text(2), "CRC");
    EXPECT_EQ(dlg.RL1->CellText(2, 4), "7");
}

TEST_F(UpdateDialogTest, ReleaseIsInstalledIntoItsDirectories) {
    std::string def;
    ASSERT_TRUE(ReadFileBytes(fs::path(VELT_TEST_DATA) / "updtdef_release.txt", def));
    ServeDefinition(def);
    Serve("veltrano.itl", kItl);
    Serve("a.txt", kAlpha);
    Serve("c.cfg", kConfig);
    Serve("s.py", kScript);
    Serve("startvelt", kNewExe);
    Put(Home / "startvelt", "#!/bin/sh\necho old\n");
    fs::permissions(Home / "startvelt", fs::perms(0755));
    // The test copier records its arguments, one a line.
    Put(Home / "udcopier.exe",
        "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/copier_args.tmp\"\n"
        "mv \"$(dirname \"$0\")/copier_args.tmp\" \"$(dirname \"$0\")/copier_args.txt\"\n");
    fs::permissions(Home / "udcopier.exe", fs::perms(0755));

    TFrmUpdate dlg;
    dlg.OwnExeName = "startvelt";
    bool terminated = false;
    dlg.OnTerminate = [&] { terminated = true; };
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);
    EXPECT_EQ(dlg.RL1->CountChecked(1), 5);
    dlg.SButUpdate->click();

    EXPECT_EQ(ReadAll(Home / "veltrano.itl"), kItl);
    EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha);
    EXPECT_EQ(ReadAll(Root / "db" / "config" / "c.cfg"), kConfig);
    EXPECT_EQ(ReadAll(Root / "scripts" / "s.py"), kScript);
    EXPECT_EQ(ReadAll(Home / "$$$startvelt"), kNewExe);
    EXPECT_EQ(ReadAll(Home / "startvelt"), "#!/bin/sh\necho old\n") << "the running program stays";
    EXPECT_EQ(fs::status(Home / "$$$startvelt").permissions(), fs::perms(0755));
    EXPECT_EQ(dlg.RL1->CountChecked(1), 0);
    EXPECT_EQ(Texts(), std::vector<std::string>{"MSG_UPDATE_FINISHED_RESTART"});
    EXPECT_TRUE(dlg.RestartNeeded());
    EXPECT_GT(dlg.CopierResult(), 32);
    EXPECT_EQ(dlg.State(), usRestarting);
    EXPECT_TRUE(terminated);
    EXPECT_FALSE(dlg.isVisible());
    for (const char* f : {"veltrano.itl", "a.txt", "c.cfg", "s.py", "startvelt"})
        EXPECT_TRUE(Server->WasRequested(f)) << f;

    ASSERT_TRUE(WaitFor([&] { return fs::exists(Home / "copier_args.txt"); }, 10000));
    EXPECT_EQ(ReadAll(Home / "copier_args.txt"),
              HomeDir + "$$$startvelt\n" + HomeDir + "startvelt\n");
}

TEST_F(UpdateDialogTest, ScriptsAloneAlsoRestartAndAMissingCopierIsReported) {
    ServeDefinition(DefinitionFile("4.40", {RowFor("scripts\\s.py", kScript)}));
    Serve("s.py", kScript);
    TFrmUpdate dlg;
    bool terminated = false;
    dlg.OnTerminate = [&] { terminated = true; };
    ShowAndCheck(dlg);
    dlg.BButUpdateClick();
    EXPECT_EQ(ReadAll(Root / "scripts" / "s.py"), kScript);
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"MSG_UPDATE_FINISHED_RESTART",
                                        "[KT200211100623] Error when attempting to start the new "
                                        "Veltrano version (The specified file was not found.)."}));
    EXPECT_EQ(dlg.CopierResult(), 2);
    EXPECT_FALSE(terminated);
    EXPECT_EQ(dlg.State(), usFinished);
}

TEST_F(UpdateDialogTest, DowngradeAsksFirst) {
    struct Row {
        const char* version;
        bool asked;
    } rows[] = {{"4.33", true}, {"4.20", true}, {"10.0", true}, {"4.34", false}};
    for (const Row& r : rows) {
        fs::remove(Work / "a.txt");
        ServeDefinition(DefinitionFile(r.version, {RowFor("data\\a.txt", kAlpha)}));
        Serve("a.txt", kAlpha);
        Presenter.Questions.clear();
        Server->Requests.clear();
        TFrmUpdate dlg;
        ShowAndCheck(dlg);
        ASSERT_EQ(dlg.State(), usReady) << r.version;
        Presenter.Answers = {TModalAnswer{mrNo, {}}};
        dlg.BButUpdateClick();
        if (!r.asked) {
            EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha) << r.version;
            EXPECT_EQ(Texts(), std::vector<std::string>{"MSG_UPDATE_COMPLETE"}) << r.version;
            continue;
        }
        ASSERT_EQ(Presenter.Questions.size(), 1u) << r.version;
        const TModalQuestion& q = Presenter.Questions[0];
        EXPECT_EQ(q.Text, "MSG_DOWNGRADE");
        EXPECT_EQ(q.DialogType, mtConfirmation);
        ASSERT_EQ(q.Choices.size(), 2u);
        EXPECT_EQ(q.Choices[0].Result, mrYes);
        EXPECT_EQ(q.Choices[1].Result, mrNo);
        // "No": nothing is fetched or written and the dialog stays as it was.
        EXPECT_FALSE(fs::exists(Work / "a.txt")) << r.version;
        EXPECT_EQ(Server->Requests.size(), 1u) << "only the definition file";
        EXPECT_EQ(dlg.State(), usReady);
        EXPECT_FALSE(dlg.SButUpdate->isHidden());
        // "Yes": the update runs.
        Presenter.Answers = {TModalAnswer{mrYes, {}}};
        dlg.BButUpdateClick();
        EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha) << r.version;
        EXPECT_EQ(Presenter.Questions.back().Text, "MSG_UPDATE_COMPLETE");
        EXPECT_EQ(dlg.State(), usFinished);
    }
}

TEST_F(UpdateDialogTest, AbortDuringASlowDownload) {
    std::string big(80000, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    Serve("big.bin", big);
    Serve("x.txt", kAlpha);
    Serve("c.txt", kConfig);
    Server->SlowPaths = {"big.bin"};
    Server->SlowChunk = 2000;
    Server->SlowIntervalMs = 50;  // 40 chunks, two seconds
    Put(Home / "big.bin", "old big file");
    // In the list's order: big.bin, data\c.txt, x.txt.
    ServeDefinition(DefinitionFile("4.40", {RowFor("x.txt", kAlpha), RowFor("big.bin", big),
                                            RowFor("data\\c.txt", kConfig)}));
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);

    int progress = -1, highlighted = 0;
    bool abortVisible = false, useCurrentEnabled = true;
    TUpdateState during = usIdle;
    bool sortable = true;
    QTimer::singleShot(800, &dlg, [&] {
        progress = dlg.PBarProgress->Value();
        highlighted = dlg.RL1->HighlightedRow();
        abortVisible = !dlg.SButAbort->isHidden() && dlg.SButUpdate->isHidden();
        useCurrentEnabled = dlg.SButUseCurrentV->isEnabled();
        during = dlg.State();
        sortable = dlg.RL1->Sortable();
        EXPECT_TRUE(dlg.grab().save("/tmp/velt_update_download.png"));
        dlg.SButAbort->click();
    });
    dlg.SButUpdate->click();

    EXPECT_EQ(during, usDownloading);
    EXPECT_FALSE(sortable) << "rows keep their numbers while they are processed";
    EXPECT_TRUE(dlg.RL1->Sortable());
    EXPECT_GT(progress, 0);
    EXPECT_LT(progress, 100);
    EXPECT_EQ(highlighted, 1);
    EXPECT_TRUE(abortVisible);
    EXPECT_FALSE(useCurrentEnabled);
    EXPECT_TRUE(dlg.AbortUpdate);
    EXPECT_EQ(dlg.State(), usAborted);
    EXPECT_EQ(Texts(), std::vector<std::string>{"MSG_UPDATE_ABORTED"});
    EXPECT_EQ(ReadAll(Home / "big.bin"), "old big file");
    EXPECT_FALSE(Server->WasRequested("c.txt")) << "the rows after the abort are not processed";
    EXPECT_FALSE(Server->WasRequested("x.txt"));
    EXPECT_FALSE(fs::exists(Work / "c.txt"));
    EXPECT_FALSE(fs::exists(Home / "x.txt"));
    EXPECT_EQ(dlg.RL1->CountChecked(1), 3);
    EXPECT_FALSE(dlg.SButUpdate->isHidden());
    EXPECT_TRUE(dlg.SButAbort->isHidden());
    EXPECT_TRUE(dlg.SButUseCurrentV->isEnabled());
    EXPECT_EQ(dlg.PBarProgress->Value(), 0);
    EXPECT_EQ(dlg.RL1->HighlightedRow(), 0);
    int files = 0;
    for (const auto& e : fs::directory_iterator(Home)) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no partial or temporary file in the home directory";
}

TEST_F(UpdateDialogTest, DownloadNotMatchingTheListIsRefused) {
    Put(Work / "a.txt", "old alpha\r\n");
    Put(Home / "b.txt", "old b\r\n");
    Serve("a.txt", "alphA\r\n");          // same size, other CRC-32
    Serve("b.txt", kAlpha + "!");         // one byte more than listed
    Serve("c.txt", "conf");               // one byte less than listed
    Serve("d.txt", kConfig);              // as listed
    ServeDefinition(DefinitionFile(
        "4.40", {RowFor("data\\a.txt", kAlpha), RowFor("b.txt", kAlpha),
                 RowFor("c.txt", "confi"), RowFor("d.txt", kConfig),
                 {"e.txt", "seven", "D4B55E69"}, {"f.txt", "7", "nothex!!"}}));
    Serve("e.txt", kAlpha);
    Serve("f.txt", kAlpha);
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    dlg.BButUpdateClick();

    EXPECT_EQ(ReadAll(Work / "a.txt"), "old alpha\r\n");
    EXPECT_EQ(ReadAll(Home / "b.txt"), "old b\r\n");
    EXPECT_FALSE(fs::exists(Home / "c.txt"));
    EXPECT_EQ(ReadAll(Home / "d.txt"), kConfig);
    EXPECT_FALSE(fs::exists(Home / "e.txt"));
    EXPECT_FALSE(fs::exists(Home / "f.txt"));
    EXPECT_EQ(CountTexts("does not match its size and CRC-32"), 3);
    EXPECT_EQ(CountTexts("gives no valid size and CRC-32"), 2);
    EXPECT_FALSE(Server->WasRequested("e.txt")) << "nothing to check it against";
    EXPECT_EQ(Presenter.Questions.back().Text, "MSG_UPDATE_COMPLETE");
    for (int r = 1; r <= 6; ++r)
        EXPECT_EQ(dlg.RL1->CellChecked(1, r), dlg.RowEntry(r) != "d.txt") << dlg.RowEntry(r);
    int files = 0;
    for (const auto& e : fs::directory_iterator(Home)) files += e.is_regular_file();
    EXPECT_EQ(files, 2) << "b.txt and d.txt, no temporary files";
}

TEST_F(UpdateDialogTest, EntriesOutsideTheInstallationAreRefused) {
    for (const char* f : {"evil1.txt", "evil2.txt", "evil3.txt", "good.txt"}) Serve(f, kAlpha);
    ServeDefinition(DefinitionFile("4.40", {RowFor("..\\evil1.txt", kAlpha),
                                            RowFor("data\\..\\..\\evil2.txt", kAlpha),
                                            RowFor("C:\\evil3.txt", kAlpha),
                                            RowFor("good.txt", kAlpha)}));
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.RL1->CountChecked(1), 4);
    dlg.BButUpdateClick();

    EXPECT_EQ(ReadAll(Home / "good.txt"), kAlpha);
    EXPECT_EQ(CountTexts("outside the installation's directories"), 3);
    for (const char* f : {"evil1.txt", "evil2.txt", "evil3.txt"}) {
        EXPECT_FALSE(Server->WasRequested(f)) << f;
        EXPECT_FALSE(fs::exists(Root / f)) << f;
        EXPECT_FALSE(fs::exists(Root.parent_path() / f)) << f;
    }
    EXPECT_EQ(dlg.RL1->CountChecked(1), 3);
}

TEST_F(UpdateDialogTest, BrandingFolderOnTheServer) {
    RebrandInfo.ID = "ACME Optics";
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, kRegValUpdateURL,
                               "http://127.0.0.1:" + std::to_string(Server->Port()) + "\\"));
    Serve("acme_optics/veltrano_updtdef.txt",
          DefinitionFile("4.40", {RowFor("data\\a.txt", kAlpha)}));
    Serve("acme_optics/a.txt", kAlpha);
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);
    dlg.BButUpdateClick();
    EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha);
    EXPECT_TRUE(Server->WasRequested("acme_optics/veltrano_updtdef.txt"));
    EXPECT_TRUE(Server->WasRequested("acme_optics/a.txt"));
}

TEST_F(UpdateDialogTest, FailedFilesStayTickedAndTheOthersGoOn) {
    Put(Work / "blocked.txt" / "x", "a directory where the file should go");
    ServeDefinition(DefinitionFile("4.40", {RowFor("data\\blocked.txt", kAlpha),
                                            RowFor("data\\missing.txt", kAlpha),
                                            RowFor("data\\ok.txt", kConfig)}));
    Serve("blocked.txt", kAlpha);
    Serve("ok.txt", kConfig);
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    dlg.BButUpdateClick();
    EXPECT_EQ(ReadAll(Work / "ok.txt"), kConfig);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "MSG_CANNOT_UPDATE_WRITEACCESSREQIRED",
                           "[KT202612160943] The file \"data\\missing.txt\" could not be "
                           "downloaded (HTTP 404 Not Found).",
                           "MSG_UPDATE_COMPLETE"}));
    EXPECT_TRUE(dlg.RL1->CellChecked(1, 1));
    EXPECT_TRUE(dlg.RL1->CellChecked(1, 2));
    EXPECT_FALSE(dlg.RL1->CellChecked(1, 3));
}

TEST_F(UpdateDialogTest, NetworkErrorSkipsTheFile) {
    ServeDefinition(DefinitionFile("4.40", {RowFor("data\\a.txt", kAlpha)}));
    Serve("a.txt", kAlpha);
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    // The address is read again for every file: now it leads nowhere.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const std::string closed = "http://127.0.0.1:" + std::to_string(probe.serverPort()) + "/";
    probe.close();
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, kRegValUpdateURL, closed));
    dlg.BButUpdateClick();
    EXPECT_FALSE(fs::exists(Work / "a.txt"));
    EXPECT_TRUE(dlg.RL1->CellChecked(1, 1));
    EXPECT_EQ(Texts(), std::vector<std::string>{"MSG_UPDATE_COMPLETE"});
}

TEST_F(UpdateDialogTest, EscapeFollowsTheSettings) {
    struct Row {
        const char* name;
        bool closes, blocked, closed;
    } rows[] = {{"default", true, false, true},
                {"blocked", true, true, false},
                {"switched off", false, false, false}};
    for (const Row& r : rows) {
        ServeDefinition("0.00\r\n");
        TFrmUpdate dlg;
        ShowAndCheck(dlg);
        EscClosesDialogs = r.closes;
        EscBlocked = r.blocked;
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&dlg, &esc);
        EXPECT_EQ(!dlg.isVisible(), r.closed) << r.name;
    }
    SetDefaultSettings();
    TFrmUpdate dlg;
    ServeDefinition("0.00\r\n");
    ShowAndCheck(dlg);
    dlg.SButUseCurrentV->click();
    EXPECT_FALSE(dlg.isVisible());
}

TEST_F(UpdateDialogTest, ClosingDuringTheCheckEndsItQuietly) {
    Server->Silent = true;
    TFrmUpdate dlg;
    dlg.ConnectTimeoutMs = 10000;
    dlg.show();
    QTimer::singleShot(900, &dlg, [&] { dlg.close(); });
    ASSERT_TRUE(WaitFor([&] { return !dlg.isVisible() && dlg.State() != usChecking; }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(Presenter.Questions.empty());
    EXPECT_FALSE(dlg.Timer1->isActive());
}

}  // namespace
}  // namespace velt
