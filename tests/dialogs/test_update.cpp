// The automatic update dialog, offscreen, against a real HTTP server on 127.0.0.1 that
// serves a folder the test fills: the check, ticking by CRC-32, the download into the
// installation's directories, the copier, the downgrade question, Abort, the refusal
// of damaged downloads and of entries that point outside the installation, signed and
// unsigned update lists, the modes of new programs and of the user's registry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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
#include <map>

#include "dialogs/update.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/gui/presenter.h"
#include "platform/gui/progbar.h"
#include "platform/gui/reportlistview.h"
#include "platform/registry.h"
#include "platform/signature.h"
#include "startup/branding_digest.h"
#include "startup/commdata_branding.h"
#include "startup/commdata_custgui.h"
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
    std::string s = version +
                    "\r\n<?xml version=\"1.0\"?>\r\n\r\n"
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
        DBDir = (Root / "db").string() + "/";           // created by the update
        ScriptDir = (Root / "scripts").string() + "/";  // created by the update
        SetDefaultSettings();
        RebrandInfo = TRebrandInfo{};
        // Most tests serve unsigned lists, as a vendor who configured no key does; the
        // signature tests configure the test key, and one shows the maker's default.
        BrandIsMaker = false;
        BrandUpdateKey.clear();
        ::setenv("VELTRANO_REGISTRY", (Root / "registry.reg").c_str(), 1);
        Server = std::make_unique<test::TTestHttpServer>(Srv);
        ASSERT_TRUE(Server->Start());
        // No "/" at the end: the update adds it.
        ASSERT_TRUE(RegWriteString(RegKeyVeltrano, kRegValUpdateURL,
                                   "http://127.0.0.1:" + std::to_string(Server->Port())));
    }

    void TearDown() override {
        BrandIsMaker = true;
        BrandUpdateKey.clear();
        Server.reset();
        ::unsetenv("VELTRANO_REGISTRY");
        fs::remove_all(Root);
    }

    void Serve(const std::string& name, const std::string& bytes) {
        fs::create_directories((Srv / name).parent_path());
        std::ofstream(Srv / name, std::ios::binary) << bytes;
    }
    void ServeDefinition(const std::string& text) { Serve("veltrano_updtdef.txt", text); }
    // The test key's signature of bytes, as veltbrand --sign writes it.
    static std::string TestSignature(const std::string& bytes) {
        TSignSecretKey sec{};
        std::string error;
        if (!LoadSignFile(fs::path(VELT_TEST_DATA) / "update_test_key.sec", sec, &error))
            ADD_FAILURE() << error;
        return SignFileText(SignBytes(bytes, sec), "signature");
    }
    static std::string TestPublicKey() {
        TSignPublicKey pub{};
        std::string error;
        if (!LoadSignFile(fs::path(VELT_TEST_DATA) / "update_test_key.pub", pub, &error))
            ADD_FAILURE() << error;
        return Base64Text(pub);
    }
    static void Put(const fs::path& p, const std::string& bytes) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    // Shows the dialog and waits until its timer has run the check.
    void ShowAndCheck(TFrmUpdate& dlg) {
        dlg.show();
        ASSERT_TRUE(WaitFor([&] {
            return dlg.State() == usReady || dlg.State() == usUpToDate ||
                   dlg.State() == usServerError || dlg.State() == usNotVerified;
        })) << "the check did not finish";
    }

    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const TModalQuestion& q : Presenter.Questions) t.push_back(q.Text);
        return t;
    }
    int CountTexts(const std::string& part) const {
        int n = 0;
        for (const TModalQuestion& q : Presenter.Questions)
            n += q.Text.find(part) != std::string::npos;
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
        {"Panel1", QRect(0, 0, 368, 31)},        {"SButUpdate", QRect(4, 2, 143, 27)},
        {"SButAbort", QRect(4, 2, 143, 27)},     {"SButUseCurrentV", QRect(153, 2, 174, 27)},
        {"PBarProgress", QRect(8, 40, 353, 25)}, {"LblUpdate", QRect(8, 72, 353, 49)},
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
    EXPECT_EQ(dlg.LblCurrentVers->text().toStdString(), VELT_VERSION);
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
        {"version is no number", DefinitionFile("Vers 4.40", {RowFor("a.txt", kAlpha)}), "", false,
         "00000080"},
        {"comma in version", DefinitionFile("4,40", {RowFor("a.txt", kAlpha)}), "", false,
         "00000080"},
        {"definition missing on the server", "", "", false, "00000004"},
        {"server port closed", "", "http://127.0.0.1:" + closedPort, false, "00000004"},
        {"server does not answer", "4.40\r\n", "", true, "00000004"},
        {"table damaged", "4.40\r\n<replist sig=\"SDLCSuite\" id=\"X\">\r\n<numcols>3</numcols>",
         "", false, "00000004"},
        {"table with two columns",
         "4.40\r\n<replist sig=\"SDLCSuite\">\r\n<numcols>2</numcols>"
         "\r\n<numrows>0</numrows>\r\n</replist>\r\n",
         "", false, "00000004"},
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
        // No word of a newer version when nothing could be learnt of one.
        EXPECT_EQ(dlg.LblUpdate->text().toStdString(), "MSG_UPDATE_NOUDSERVER") << r.name;
        EXPECT_FALSE(dlg.LblUpdate->text().contains("newer version")) << r.name;
        EXPECT_EQ(dlg.LblCurrentVers->text().toStdString(), VELT_VERSION) << r.name;
        if (const char* dir = std::getenv("VELT_SCREENSHOT_DIR"); dir && &r == &rows[0])
            dlg.grab().save(
                QString::fromStdString((fs::path(dir) / "update_noserver.png").string()));
    }
}

TEST_F(UpdateDialogTest, FilesAreTickedByCrc) {
    Put(Home / "same.txt", kAlpha);
    Put(Work / "changed.txt", "old alpha\r\n");
    Put(Home / "lower.txt", kAlpha);
    TDefRow lower = RowFor("lower.txt", kAlpha);
    for (char& c : lower.Crc) c = static_cast<char>(std::tolower(c));
    ServeDefinition(
        DefinitionFile("4.40", {RowFor("same.txt", kAlpha), RowFor("data\\missing.txt", kAlpha),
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
    } rows[] = {{"1.00", true}, {"0.90", true}, {"1.01", false}, {"10.0", false}};
    ASSERT_EQ(std::string(kInstalledVersion), "1.0.0") << "the rows are for this version";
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
    ServeDefinition(DefinitionFile(
        "4.40", {RowFor("x.txt", kAlpha), RowFor("big.bin", big), RowFor("data\\c.txt", kConfig)}));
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
    Serve("a.txt", "alphA\r\n");   // same size, other CRC-32
    Serve("b.txt", kAlpha + "!");  // one byte more than listed
    Serve("c.txt", "conf");        // one byte less than listed
    Serve("d.txt", kConfig);       // as listed
    ServeDefinition(DefinitionFile("4.40", {RowFor("data\\a.txt", kAlpha),
                                            RowFor("b.txt", kAlpha),
                                            RowFor("c.txt", "confi"),
                                            RowFor("d.txt", kConfig),
                                            {"e.txt", "seven", "D4B55E69"},
                                            {"f.txt", "7", "nothex!!"}}));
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
    ServeDefinition(DefinitionFile(
        "4.40", {RowFor("..\\evil1.txt", kAlpha), RowFor("data\\..\\..\\evil2.txt", kAlpha),
                 RowFor("C:\\evil3.txt", kAlpha), RowFor("good.txt", kAlpha)}));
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
    ServeDefinition(DefinitionFile(
        "4.40", {RowFor("data\\blocked.txt", kAlpha), RowFor("data\\missing.txt", kAlpha),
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

// A definition file with the SHA-256 of each file in a fourth column.
std::string SignedListFile(const std::string& version,
                           const std::vector<std::pair<std::string, std::string>>& files) {
    std::string s = version +
                    "\r\n<?xml version=\"1.0\"?>\r\n\r\n"
                    "<replist sig=\"SDLCSuite\" vers=\"1200\" id=\"VELTUPDATE\">\r\n"
                    "<numcols>4</numcols>\r\n<numrows>" +
                    std::to_string(files.size()) + "</numrows>\r\n";
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string iy = "\" iy=\"" + std::to_string(i + 1) + "\">";
        const std::string& content = files[i].second;
        s += "<cell ix=\"1" + iy + files[i].first + "</cell>\r\n";
        s += "<cell ix=\"2" + iy + std::to_string(content.size()) + "</cell>\r\n";
        s += "<cell ix=\"3" + iy + CrcText(Crc32(content)) + "</cell>\r\n";
        s += "<cell ix=\"4" + iy + Sha256Hex(content) + "</cell>\r\n";
    }
    return s + "</replist>\r\n";
}

int FileMode(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
}

TEST_F(UpdateDialogTest, SignedReleaseInstallsAndNewProgramsCanStart) {
    BrandUpdateKey = TestPublicKey();
    const std::string def = SignedListFile("4.40", {{"data\\a.txt", kAlpha},
                                                    {"veltrano_64.exe", kNewExe},
                                                    {"udcopier.exe", kNewExe},
                                                    {"scripts\\s.py", kScript}});
    ServeDefinition(def);
    Serve("veltrano_updtdef.txt.sig", TestSignature(def));
    for (const char* f : {"a.txt", "veltrano_64.exe", "udcopier.exe", "s.py"})
        Serve(f,
              std::string(f) == "a.txt" ? kAlpha : (std::string(f) == "s.py" ? kScript : kNewExe));
    // A program that is there already keeps its own mode.
    Put(Home / "udcopier.exe", "#!/bin/sh\nexit 0\n");
    fs::permissions(Home / "udcopier.exe", fs::perms(0750));
    TFrmUpdate dlg;
    dlg.OnTerminate = [] {};
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);
    EXPECT_EQ(dlg.Trust(), utVerified);
    EXPECT_EQ(dlg.LblTrust->text().toStdString(), "MSG_UPDATE_SIGNED MSG_UPDATE_NOT_ENCRYPTED");
    EXPECT_TRUE(Server->WasRequested("veltrano_updtdef.txt.sig"));
    EXPECT_EQ(dlg.RL1->columnCount(), 4);
    EXPECT_TRUE(dlg.RL1->isColumnHidden(3)) << "the SHA-256 column is not shown";
    dlg.BButUpdateClick();

    EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha);
    EXPECT_EQ(ReadAll(Home / "veltrano_64.exe"), kNewExe);
    EXPECT_EQ(ReadAll(Home / "udcopier.exe"), kNewExe);
    EXPECT_EQ(ReadAll(Root / "scripts" / "s.py"), kScript);
    EXPECT_EQ(FileMode(Home / "veltrano_64.exe"), 0755);
    EXPECT_EQ(FileMode(Root / "scripts" / "s.py"), 0755);
    EXPECT_EQ(FileMode(Home / "udcopier.exe"), 0750);
    EXPECT_EQ(FileMode(Work / "a.txt") & 0111, 0) << "data stays data";
    EXPECT_EQ(dlg.RL1->CountChecked(1), 0);
    EXPECT_EQ(Texts().front(), "MSG_UPDATE_FINISHED_RESTART");
    EXPECT_EQ(dlg.State(), usRestarting) << "the new copier starts";
}

TEST_F(UpdateDialogTest, UnverifiedListInstallsNothing) {
    const std::string def = SignedListFile("4.40", {{"data\\a.txt", kAlpha}, {"b.txt", kConfig}});
    std::string changed = def;
    changed.replace(changed.find("data\\a.txt"), 10, "data\\x.txt");
    TSignPublicKey otherPub{};
    TSignSecretKey otherSec{};
    GenerateSignKeyPair(otherPub, otherSec);
    struct Row {
        const char* name;
        std::string served;     // the definition file on the server
        std::string signature;  // "" serves none
        bool makersDefault;     // no key in the branding, the maker's branding
        const char* reason;
    } rows[] = {
        {"list changed after signing", changed, TestSignature(def), false, "does not match"},
        {"signature of another key", def, SignFileText(SignBytes(def, otherSec), "signature"),
         false, "does not match"},
        {"signature missing", def, "", false, "is missing on the server"},
        {"damaged signature", def, "# signature\r\nAAAA\r\n", false, "is damaged"},
        {"signature file far too large", def, std::string(5000, 'A'), false,
         "could not be fetched"},
        {"maker's key, unsigned list", def, "", true, "is missing on the server"},
        {"maker's key, list signed with the test key", def, TestSignature(def), true,
         "does not match"},
    };
    for (const Row& r : rows) {
        Put(Work / "a.txt", "old alpha\r\n");
        Put(Work / "x.txt", "old x\r\n");
        Put(Home / "b.txt", "old b\r\n");
        fs::remove(Work / "velt_actionlog.txt");
        ServeDefinition(r.served);
        fs::remove(Srv / "veltrano_updtdef.txt.sig");
        if (!r.signature.empty()) Serve("veltrano_updtdef.txt.sig", r.signature);
        Serve("a.txt", kAlpha);
        Serve("x.txt", kAlpha);
        Serve("b.txt", kConfig);
        BrandIsMaker = r.makersDefault;
        BrandUpdateKey = r.makersDefault ? "" : TestPublicKey();
        Presenter.Questions.clear();
        Server->Requests.clear();

        TFrmUpdate dlg;
        ShowAndCheck(dlg);
        EXPECT_EQ(dlg.State(), usNotVerified) << r.name;
        EXPECT_EQ(dlg.Trust(), utNotVerified) << r.name;
        EXPECT_FALSE(dlg.SButUpdate->isEnabled()) << r.name;
        EXPECT_EQ(dlg.RL1->Data().NumRows(), 0) << r.name << ": nothing of the list is shown";
        EXPECT_EQ(dlg.LblUpdate->text(), "MSG_UPDATE_NOTVERIFIED") << r.name;
        EXPECT_EQ(dlg.LblTrust->text(), "MSG_UPDATE_SIGNATURE_FAILED MSG_UPDATE_NOT_ENCRYPTED");
        ASSERT_EQ(Presenter.Questions.size(), 1u) << r.name;
        EXPECT_EQ(Presenter.Questions[0].DialogType, mtError);
        const std::string& text = Presenter.Questions[0].Text;
        EXPECT_EQ(text.rfind("MSG_UPDATE_NOTVERIFIED (", 0), 0u) << text;
        EXPECT_NE(text.find(r.reason), std::string::npos) << r.name << ": " << text;
        EXPECT_NE(text.find("[errnum=00000100]"), std::string::npos) << text;
        EXPECT_NE(ReadAll(Work / "velt_actionlog.txt").find("the update could not be verified"),
                  std::string::npos)
            << r.name;

        dlg.BButUpdateClick();  // even pressed, there is nothing to install
        EXPECT_EQ(ReadAll(Work / "a.txt"), "old alpha\r\n") << r.name;
        EXPECT_EQ(ReadAll(Work / "x.txt"), "old x\r\n") << r.name;
        EXPECT_EQ(ReadAll(Home / "b.txt"), "old b\r\n") << r.name;
        for (const auto& q : Server->Requests)
            EXPECT_TRUE(q.Path == "veltrano_updtdef.txt" || q.Path == "veltrano_updtdef.txt.sig")
                << r.name << ": fetched " << q.Path;
    }
}

// Every regular file below dir (but the action log) with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& dir) {
    std::map<std::string, std::string> m;
    if (!fs::exists(dir)) return m;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file() && e.path().filename() != "velt_actionlog.txt")
            m[e.path().string()] = ReadAll(e.path());
    return m;
}

// The test key's signature of bytes bound to a sequence number, as velt sign --sequence
// writes it.
std::string SequencedTestSignature(const std::string& bytes, uint64_t sequence) {
    TSignSecretKey sec{};
    std::string error;
    if (!LoadSignFile(fs::path(VELT_TEST_DATA) / "update_test_key.sec", sec, &error))
        ADD_FAILURE() << error;
    return SequencedSignFileText({SignBytes(SequencedMessage(bytes, sequence), sec), sequence},
                                 "signature");
}

// Attacks on a signed update: whatever the server or a man in the middle sends, nothing is
// installed and every file of the installation stays byte for byte.
TEST_F(UpdateDialogTest, AttacksOnTheSignedUpdateInstallNothing) {
    const std::string evil = "evil\r\n";
    TSignPublicKey otherPub{};
    TSignSecretKey otherSec{};
    GenerateSignKeyPair(otherPub, otherSec);
    const std::string list = SignedListFile("4.40", {{"data\\a.txt", evil}});
    const std::string outside =
        SignedListFile("4.40", {{"..\\..\\evil.txt", evil}, {"data\\..\\..\\..\\evil.txt", evil}});
    test::TTestHttpServer elsewhere(Srv);
    ASSERT_TRUE(elsewhere.Start());
    enum TServe { sPlain, sRedirect, sSlow, sEndless };
    struct Row {
        const char* name;
        std::string served, signature;
        TServe how;
    } rows[] = {
        {"forged list: sizes and CRCs right, another key", list,
         SequencedSignFileText({SignBytes(SequencedMessage(list, 6), otherSec), 6}, "signature"),
         sPlain},
        {"replayed older list", list, SequencedTestSignature(list, 4), sPlain},
        {"replayed list from before sequence numbers", list, TestSignature(list), sPlain},
        {"entries leaving the installation", outside, SequencedTestSignature(outside, 6), sPlain},
        {"redirect to another host", list, SequencedTestSignature(list, 6), sRedirect},
        {"slow server", list, SequencedTestSignature(list, 6), sSlow},
        {"endless body", list, SequencedTestSignature(list, 6), sEndless},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        BrandUpdateKey = TestPublicKey();
        ASSERT_TRUE(RegWriteString(RegKeyVeltrano, kRegValUpdateSequence, "5"));
        Put(Work / "a.txt", "old alpha\r\n");
        Put(Home / "b.txt", "old b\r\n");
        ServeDefinition(r.served);
        Serve("veltrano_updtdef.txt.sig", r.signature);
        Serve("a.txt", evil);
        Serve("evil.txt", evil);
        Server->Redirects.clear();
        Server->SlowPaths.clear();
        Server->EndlessPaths.clear();
        if (r.how == sRedirect)
            Server->Redirects["a.txt"] =
                "http://localhost:" + std::to_string(elsewhere.Port()) + "/a.txt";
        if (r.how == sSlow) {
            Server->SlowPaths = {"a.txt"};
            Server->SlowChunk = 1;
            Server->SlowIntervalMs = 3000;
        }
        if (r.how == sEndless) Server->EndlessPaths = {"a.txt"};
        const auto before = FilesBelow(Home), beforeWork = FilesBelow(Work);
        Presenter.Questions.clear();

        TFrmUpdate dlg;
        dlg.IdHTTP1->ReadTimeout = 500;
        ShowAndCheck(dlg);
        dlg.BButUpdateClick();  // refused lists have nothing to install; the others try
        EXPECT_EQ(FilesBelow(Home), before);
        EXPECT_EQ(FilesBelow(Work), beforeWork);
        EXPECT_FALSE(fs::exists(Root / "evil.txt"));
        EXPECT_FALSE(fs::exists(Root.parent_path() / "evil.txt"));
        EXPECT_FALSE(fs::exists(Root / "db"));
    }
    // The lists verified here had sequence 6, the highest seen: it is kept, and the same
    // list signed with 5 is now a replay too.
    EXPECT_EQ(LastUpdateSequence(), 6u);
    std::string reason;
    const std::string sig5 = SequencedTestSignature(list, 5);
    EXPECT_EQ(VerifyUpdateDefinition(list, &sig5, UpdatePublicKey(TestPublicKey(), false), &reason,
                                     LastUpdateSequence()),
              utNotVerified);
    EXPECT_NE(reason.find("older than one seen before (sequence 5, seen 6)"), std::string::npos)
        << reason;
}

// A list signed with a sequence number installs, and its number is kept for the next check.
TEST_F(UpdateDialogTest, SequencedListInstallsAndKeepsItsNumber) {
    BrandUpdateKey = TestPublicKey();
    const std::string def = SignedListFile("4.40", {{"data\\a.txt", kAlpha}});
    ServeDefinition(def);
    Serve("veltrano_updtdef.txt.sig", SequencedTestSignature(def, 20261218));
    Serve("a.txt", kAlpha);
    Put(Work / "a.txt", "old alpha\r\n");
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);
    EXPECT_EQ(dlg.Trust(), utVerified);
    dlg.BButUpdateClick();
    EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha);
    EXPECT_EQ(RegReadString(RegKeyVeltrano, kRegValUpdateSequence), "20261218");
}

TEST_F(UpdateDialogTest, DownloadWithAnotherSha256IsRefused) {
    BrandUpdateKey = TestPublicKey();
    // The signed list gives a.txt the SHA-256 of other bytes: the a.txt on the server has
    // the listed size and CRC-32 but not that SHA-256, as a file forged to match the CRC
    // would; b.txt is right.
    std::string def = SignedListFile("4.40", {{"data\\a.txt", kAlpha}, {"data\\b.txt", kAlpha}});
    const std::string shaA = Sha256Hex(kAlpha);
    def.replace(def.find(shaA), shaA.size(), Sha256Hex("evil\r\n!"));  // first row only
    ServeDefinition(def);
    Serve("veltrano_updtdef.txt.sig", TestSignature(def));
    Serve("a.txt", kAlpha);
    Serve("b.txt", kAlpha);
    Put(Work / "a.txt", "old alpha\r\n");
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);
    dlg.BButUpdateClick();
    EXPECT_EQ(ReadAll(Work / "a.txt"), "old alpha\r\n");
    EXPECT_EQ(ReadAll(Work / "b.txt"), kAlpha);
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "[KT202612160944] The downloaded file \"data\\a.txt\" does not match "
                           "its size, CRC-32 and SHA-256 in the update list. The file was not "
                           "installed; the present file is kept.",
                           "MSG_UPDATE_COMPLETE"}));
    EXPECT_TRUE(dlg.RL1->CellChecked(1, 1));
    EXPECT_FALSE(dlg.RL1->CellChecked(1, 2));
}

TEST_F(UpdateDialogTest, UnsignedListWithoutKeyInstallsWithItsNotice) {
    ServeDefinition(DefinitionFile("4.40", {RowFor("data\\a.txt", kAlpha)}));
    Serve("a.txt", kAlpha);
    Serve("veltrano_updtdef.txt.sig", "# not asked for\r\n");
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);
    EXPECT_EQ(dlg.Trust(), utUnsigned);
    EXPECT_EQ(dlg.LblTrust->text().toStdString(), "MSG_UPDATE_UNSIGNED MSG_UPDATE_NOT_ENCRYPTED");
    EXPECT_FALSE(Server->WasRequested("veltrano_updtdef.txt.sig")) << "no key, nothing to check";
    dlg.BButUpdateClick();
    EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha);
    EXPECT_EQ(Texts(), std::vector<std::string>{"MSG_UPDATE_COMPLETE"});
}

// The update's address is one of the user's settings in the registry: the registry and
// its lock are readable by the user only, also when an older version left them open.
TEST_F(UpdateDialogTest, RegistryIsTheUsersOnly) {
    const fs::path reg = Root / "registry.reg";
    EXPECT_EQ(FileMode(reg), 0600);
    EXPECT_EQ(FileMode(reg.string() + ".lock"), 0600);
    fs::permissions(reg, fs::perms(0644));
    fs::permissions(reg.string() + ".lock", fs::perms(0644));
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, kRegValUpdateURL, Server->BaseURL() + "x/"));
    EXPECT_EQ(FileMode(reg), 0600);
    EXPECT_EQ(FileMode(reg.string() + ".lock"), 0600);
    EXPECT_EQ(RegReadString(RegKeyVeltrano, kRegValUpdateURL), Server->BaseURL() + "x/");
}

// The vendor's key travels in the branding file, under its digest.
TEST_F(UpdateDialogTest, BrandingFileNamesTheKey) {
    Put(Home / "logo.bmp", "BM picture");
    auto writeBranding = [&](const std::string& name, const std::vector<std::string>& settings) {
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(MakeBrandingLines(settings, Home, lines, error)) << error;
        for (const auto& e : fs::directory_iterator(Home))
            if (e.path().filename().string().rfind("veltbranding_", 0) == 0) fs::remove(e.path());
        Put(Home / name, JoinCrLf(lines));
    };
    TCustGUIProps cust;
    struct Row {
        const char* name;
        const char* file;
        std::vector<std::string> settings;
        bool edit;  // the key line changed after the digest was made
        int32_t error;
        bool maker;
        bool keyed;
    } rows[] = {
        {"vendor with key",
         "veltbranding_acme.txt",
         {"id=ACME", "splashscreen=logo.bmp", "updatekey=" + TestPublicKey()},
         false,
         0,
         false,
         true},
        {"vendor without key",
         "veltbranding_acme.txt",
         {"id=ACME", "splashscreen=logo.bmp"},
         false,
         0,
         false,
         false},
        {"maker",
         "veltbranding_tovani.txt",
         {"id=", "splashscreen=logo.bmp"},
         false,
         0,
         true,
         false},
        {"key line edited",
         "veltbranding_acme.txt",
         {"id=ACME", "splashscreen=logo.bmp", "updatekey=" + TestPublicKey()},
         true,
         -2,
         false,
         false},
    };
    for (const Row& r : rows) {
        writeBranding(r.file, r.settings);
        if (r.edit) {
            std::string bytes = ReadAll(Home / r.file);
            const size_t at = bytes.find("updatekey=") + 10;
            bytes[at] = bytes[at] == 'A' ? 'B' : 'A';
            Put(Home / r.file, bytes);
        }
        EXPECT_EQ(ReadBrandingDefinition(cust), r.error) << r.name;
        if (r.error != 0) continue;
        EXPECT_EQ(BrandIsMaker, r.maker) << r.name;
        EXPECT_EQ(BrandUpdateKey, r.keyed ? TestPublicKey() : "") << r.name;
    }

    // The vendor's key from its branding file verifies the vendor's signed list.
    writeBranding("veltbranding_acme.txt",
                  {"id=ACME", "splashscreen=logo.bmp", "updatekey=" + TestPublicKey()});
    ASSERT_EQ(ReadBrandingDefinition(cust), 0);
    const std::string def = SignedListFile("4.40", {{"data\\a.txt", kAlpha}});
    Serve("acme/veltrano_updtdef.txt", def);
    Serve("acme/veltrano_updtdef.txt.sig", TestSignature(def));
    Serve("acme/a.txt", kAlpha);
    TFrmUpdate dlg;
    ShowAndCheck(dlg);
    ASSERT_EQ(dlg.State(), usReady);
    EXPECT_EQ(dlg.Trust(), utVerified);
    dlg.BButUpdateClick();
    EXPECT_EQ(ReadAll(Work / "a.txt"), kAlpha);
}

}  // namespace
}  // namespace velt
