// Launch decision, parameter string, failure message and the start-up window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <filesystem>

#include "platform/environment.h"
#include "platform/gui/presenter.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "startup/commdata.h"
#include "startup/mainfrm.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

TEST(ShellErrorText, EveryCode) {
    struct Row {
        int32_t code;
        const char* text;
    } rows[] = {{2, "file not found"},
                {3, "path not found"},
                {5, "access denied"},
                {8, "out of memory"},
                {26, "share problems"},
                {27, "incomplete association"},
                {28, "DDE timeout"},
                {29, "DDE fail"},
                {30, "DDE busy"},
                {31, "no association"},
                {32, "DLL not found"},
                {0, "unknown system error"},
                {11, "unknown system error"},
                {-1, "unknown system error"},
                {42, "unknown system error"}};
    for (const Row& r : rows) EXPECT_EQ(ShellErrorText(r.code), r.text) << r.code;
}

TEST(LaunchDecision, AlwaysUse32BitText) {
    struct Row {
        const char* text;
        bool expected;
    } rows[] = {{"TRUE", true},   {"True", true},   {"true", true},
                {" true", false}, {"true ", false}, {"yes", false},
                {"1", false},     {"", false},      {"ERROR (unknown type)", false}};
    for (const Row& r : rows) EXPECT_EQ(AlwaysUse32BitFromText(r.text), r.expected) << r.text;
}

TEST(LaunchDecision, ExecutableChoice) {
    EXPECT_EQ(ChooseMainExeName(false, true), "veltrano_64.exe");
    EXPECT_EQ(ChooseMainExeName(true, true), "veltrano_32.exe");
    EXPECT_EQ(ChooseMainExeName(false, false), "veltrano_32.exe");
    EXPECT_EQ(ChooseMainExeName(true, false), "veltrano_32.exe");
}

TEST(LaunchDecision, InitReadsRegistry) {
    fs::path reg =
        fs::temp_directory_path() / ("velt_mainfrm_" + std::to_string(::getpid()) + ".reg");
    ::setenv("VELTRANO_REGISTRY", reg.c_str(), 1);
    const std::string native = NativeIsAMD64() ? "veltrano_64.exe" : "veltrano_32.exe";
    InitMainFrm("");
    EXPECT_EQ(MainExeName, native);
    EXPECT_FALSE(AlwaysUse32Bit);
    EXPECT_FALSE(fs::exists(reg));  // reading never creates the file
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, "AlwaysUse32Bit", "TRUE"));
    InitMainFrm("");
    EXPECT_EQ(MainExeName, "veltrano_32.exe");
    EXPECT_TRUE(AlwaysUse32Bit);
    ASSERT_TRUE(RegWriteDWord(RegKeyVeltrano, "AlwaysUse32Bit", 1));
    InitMainFrm("");
    EXPECT_EQ(MainExeName, native);
    EXPECT_EQ(HomeDir, (fs::read_symlink("/proc/self/exe").parent_path() / "").string());
    fs::remove(reg);
    fs::remove(reg.string() + ".lock");
    ::unsetenv("VELTRANO_REGISTRY");
}

TEST(LaunchParams, FirstArgumentQuoted) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        std::string params;
    } rows[] = {
        {"none", {}, ""},
        {"path with blank", {"/home/u/my data/a.velt"}, "\"/home/u/my data/a.velt\""},
        {"second dropped", {"/home/u/a b.velt", "second"}, "\"/home/u/a b.velt\""},
        {"empty argument", {""}, "\"\""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(LaunchParams(r.args), r.params) << r.name;
        if (!r.args.empty()) {
            EXPECT_EQ(SplitCommandLine(LaunchParams(r.args)), std::vector<std::string>{r.args[0]});
        }
    }
    // Quotes in a file name stay inside the one argument.
    std::string odd = "/tmp/a \"b\"; c\\";
    EXPECT_EQ(SplitCommandLine(LaunchParams({odd, "x"})), std::vector<std::string>{odd});
}

TEST(LaunchFailureMessage, Lines) {
    EXPECT_EQ(LaunchFailureMessage(2, "veltrano_64.exe", "\"/home/u/a b.velt\""),
              "[KT201511280906] Veltrano cannot start, please contact Tovani. [Error #2:file not "
              "found]\r\nFName: veltrano_64.exe\r\nPStr: \"/home/u/a b.velt\"");
    EXPECT_EQ(LaunchFailureMessage(32, "veltrano_32.exe", ""),
              "[KT201511280906] Veltrano cannot start, please contact Tovani. [Error #32:DLL not "
              "found]\r\nFName: veltrano_32.exe\r\nPStr: ");
}

class FrmMainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_mainfrm";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

TEST_F(FrmMainTest, WindowLayout) {
    TFrmMain f({});
    EXPECT_EQ(f.windowTitle(), "Veltrano Starter");
    EXPECT_EQ(f.size(), QSize(483, 159));
    EXPECT_EQ(f.minimumSize(), f.maximumSize());
    EXPECT_EQ(f.font().pixelSize(), 13);
    EXPECT_EQ(f.font().family(), "Tahoma");
    ASSERT_NE(f.LblMsg, nullptr);
    EXPECT_EQ(f.LblMsg->objectName(), "LblMsg");
    EXPECT_EQ(f.LblMsg->geometry(), QRect(8, 24, 472, 132));
    EXPECT_TRUE(f.LblMsg->wordWrap());
    EXPECT_EQ(f.LblMsg->text(),
              "Veltrano Starter application is preparing the startup of Veltrano.");
    EXPECT_FALSE(f.windowIcon().isNull());
}

// FormShow with a missing executable asks the error question and ends the loop.
TEST_F(FrmMainTest, FormShowReportsMissingExecutable) {
    fs::path home = fs::temp_directory_path() / ("velt_frm_" + std::to_string(::getpid()));
    fs::create_directories(home);
    HomeDir = home.string() + "/";
    MainExeName = "veltrano_64.exe";
    TScriptedPresenter p;
    TFrmMain f({"/data/my file.velt", "ignored"});
    f.show();
    int rc = QApplication::exec();
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(f.LaunchResult(), 2);
    ASSERT_EQ(p.Questions.size(), 1u);
    EXPECT_EQ(p.Questions[0].Title, "Error");
    EXPECT_EQ(p.Questions[0].Text,
              LaunchFailureMessage(2, "veltrano_64.exe", "\"/data/my file.velt\""));
    ASSERT_EQ(p.Questions[0].Choices.size(), 1u);
    EXPECT_EQ(p.Questions[0].Choices[0].Caption, "OK");
    fs::remove_all(home);
}

}  // namespace
}  // namespace velt
