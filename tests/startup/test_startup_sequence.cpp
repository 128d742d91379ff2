// The environment start-up as a whole: the built program on a fresh home and registry,
// and the start-up run in this process where the directory question is answered here.
#include <QApplication>

#include "core/bm_defs.h"
#include "emission/bm_libsdb.h"
#include "platform/environment.h"
#include "platform/gui/presenter.h"
#include "platform/registry.h"
#include "program_fixture.h"
#include "startup/commdata.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"
#include "startup/commdata_logs.h"
#include "uitext/msgdialogs.h"

namespace velt {
namespace {

const char* kExe =
#if defined(__x86_64__)
    "veltrano_64.exe";
#else
    "veltrano_32.exe";
#endif

std::string Slash(const fs::path& p) { return IncludeTrailingPathDelimiter(p.string()); }

using StartupProgram = TProgramFixture;

TEST_F(StartupProgram, FreshHomeAndEmptyRegistry) {
    SetRegistry("");
    std::ofstream(FHome / "veltrano.itl", std::ios::binary) << "[$dlglanguage$]=lgEnglish|$$\r\n";
    const std::string file = "/data/sample 1.velt";
    ASSERT_EQ(Run({file}), 0) << FErr;
    EXPECT_EQ(Launched(), (Lines{kExe, file}));

    const std::string home = Slash(FHome);
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), home + "data/");
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "DBDir"), home + "databases/");
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "ScratchDir"), home + "data/temp/");
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "ScriptDir"), home + "scripts/");
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "OESLinesDB"), home + "veltdb_libs.bin");
    for (const char* d : {"data", "databases", "data/temp", "scripts"})
        EXPECT_TRUE(fs::is_directory(FHome / d)) << d;

    std::string itl, master;
    ASSERT_TRUE(ReadFileBytes(FHome / "veltrano.itl", itl));
    ASSERT_TRUE(ReadFileBytes(FHome / "veltrano-eng.itl", master));
    EXPECT_EQ(itl, master) << "the language's master file replaces the current one";
    EXPECT_FALSE(fs::exists(FHome / "data" / "velt_errlog.xml")) << "no error: " << FErr;
    EXPECT_EQ(FErr.find("==="), std::string::npos) << "no dialog: " << FErr;
    EXPECT_FALSE(fs::exists(FHome / "$$$.$$$"));
}

TEST_F(StartupProgram, ReadOnlyHomeWarnsAndGoesOn) {
    SetRegistry("");
    // A directory in the way of the test file fails the write test even for root.
    fs::create_directory(FHome / "$$$.$$$");
    std::ofstream(FHome / "veltrano.itl", std::ios::binary) << "[$dlglanguage$]=lgEnglish|$$\r\n";
    ASSERT_EQ(Run({"/x.velt"}), 0) << FErr;
    EXPECT_NE(FErr.find("Home directory \"" + Slash(FHome) +
                        "\" is read-only. This may cause problems when updating Veltrano."),
              std::string::npos)
        << FErr;
    EXPECT_EQ(Launched(), (Lines{kExe, "/x.velt"}));
    std::string itl;
    ASSERT_TRUE(ReadFileBytes(FHome / "veltrano.itl", itl));
    EXPECT_EQ(itl, "[$dlglanguage$]=lgEnglish|$$\r\n")
        << "a read-only home keeps its language file";
}

TEST_F(StartupProgram, WorkingDirectoryThatCannotBeCreatedEndsWithoutAUser) {
    // Nothing can be created below /proc, not even by root; without a user the directory
    // question is cancelled, which ends the program before the launch.
    SetRegistry("\"WorkDir\"=\"/proc/velt_no_such_dir\"");
    ASSERT_EQ(Run({"/x.velt"}), 0) << FErr;
    EXPECT_NE(FErr.find("The working directory /proc/velt_no_such_dir/ cannot be created"),
              std::string::npos)
        << FErr;
    EXPECT_NE(FErr.find("=== Select the working directory ==="), std::string::npos) << FErr;
    EXPECT_EQ(Launched(), (Lines{"(nothing started)"}));
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), "/proc/velt_no_such_dir");
}

TEST_F(StartupProgram, MissingDatabaseIsLoggedAndTheStartGoesOn) {
    SetRegistry("");
    fs::remove(FHome / "veltdb_libs.bin");
    ASSERT_EQ(Run({"/x.velt"}), 0) << FErr;
    EXPECT_EQ(Launched(), (Lines{kExe, "/x.velt"}));
    std::string log;
    ASSERT_TRUE(ReadFileBytes(FHome / "data" / "velt_errlog.xml", log)) << FErr;
    EXPECT_NE(log.find("KT202209150804"), std::string::npos) << log;
    EXPECT_NE(log.find("libsdb_not_found"), std::string::npos) << log;
    EXPECT_NE(log.find("Error=0 File: " + Slash(FHome) + "veltdb_libs.bin"), std::string::npos)
        << log;
    EXPECT_NE(FErr.find("emission line database has not been found"), std::string::npos) << FErr;
}

TEST_F(StartupProgram, FrenchLanguageFileSelectsFrench) {
    SetRegistry("");
    fs::remove(FHome / "veltdb_libs.bin");  // makes the start-up show one translated message
    std::ofstream(FHome / "veltrano.itl", std::ios::binary) << "[$DlgLanguage$]=LGFRENCH|$$\r\n";
    ASSERT_EQ(Run({"/x.velt"}), 0) << FErr;
    std::string itl, master;
    ASSERT_TRUE(ReadFileBytes(FHome / "veltrano.itl", itl));
    ASSERT_TRUE(ReadFileBytes(FHome / "veltrano-fra.itl", master));
    EXPECT_EQ(itl, master);
    EXPECT_NE(FErr.find("=== Faute ==="), std::string::npos) << FErr;
    EXPECT_NE(FErr.find("raies d'\xC3\xA9mission est introuvable"), std::string::npos) << FErr;
    EXPECT_EQ(Launched(), (Lines{kExe, "/x.velt"}));  // the start goes on
}

TEST_F(StartupProgram, BrokenBrandingEndsBeforeTheLaunch) {
    SetRegistry("");
    std::string text;
    ASSERT_TRUE(ReadFileBytes(FHome / "veltbranding_tovani.txt", text));
    std::ofstream(FHome / "veltbranding_tovani.txt", std::ios::binary)
        << ReplaceAll(text, "Tovani Veltrano", "Tovani Veltrano!");
    ASSERT_EQ(Run({"/x.velt"}), 0) << FErr;
    EXPECT_NE(FErr.find("=== Error ==="), std::string::npos) << FErr;
    EXPECT_EQ(Launched(), (Lines{"(nothing started)"}));
}

// In this process: the directory question is answered by the test.
int argc = 1;
char arg0[] = "test_startup_sequence";
char* argv[] = {arg0, nullptr};

class StartupInProcess : public TProgramFixture {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
    void TearDown() override {
        DoneCommData();
        DlgLanguage = 1;
        TProgramFixture::TearDown();
    }
};

TEST_F(StartupInProcess, DirectoryDialogReplacesAWorkingDirectoryThatCannotBeCreated) {
    SetRegistry("\"WorkDir\"=\"/proc/velt_no_such_dir\"");
    fs::path chosen = FRoot / "chosen";
    fs::create_directories(chosen);
    TScriptedPresenter presenter;
    presenter.OnAsk = [&](const TModalQuestion& q) {
        return q.Kind == qkFolder ? TModalAnswer{mrOk, chosen.string()} : AnswerWithDefault(q);
    };
    ASSERT_TRUE(RunStartupSequence(FHome.string()));
    ASSERT_GE(presenter.Questions.size(), 2u);
    EXPECT_EQ(presenter.Questions[0].Text.substr(0, 22), "The working directory ");
    EXPECT_EQ(presenter.Questions[1].Kind, qkFolder);
    EXPECT_EQ(presenter.Questions[1].Title, "Select the working directory");
    EXPECT_EQ(presenter.Questions[1].Value, "/proc/velt_no_such_dir/");
    EXPECT_EQ(WorkDir, Slash(chosen));
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), Slash(chosen));
    for (const char* sub : {"spdcs", "cmaps", "tdts", "colormaps"})
        EXPECT_TRUE(fs::is_directory(chosen / sub)) << sub;
    // The other globals exist and the database is loaded.
    ASSERT_NE(LibsDB, nullptr);
    EXPECT_GT(LibsDB->NLines(), 1000);
    ASSERT_NE(Babelfish, nullptr);
    EXPECT_FALSE(WorkDirReselected);
}

TEST_F(StartupInProcess, CancellingTheDirectoryDialogEndsTheStart) {
    SetRegistry("\"DBDir\"=\"/proc/velt_no_such_db\"");
    TScriptedPresenter presenter;
    presenter.OnAsk = [](const TModalQuestion& q) {
        return q.Kind == qkFolder ? TModalAnswer{mrCancel, {}} : AnswerWithDefault(q);
    };
    EXPECT_FALSE(RunStartupSequence(FHome.string()));
    ASSERT_EQ(presenter.Questions.size(), 2u);
    EXPECT_EQ(presenter.Questions[1].Title, "Select the database directory");
}

TEST_F(StartupInProcess, WorkDirWithoutTrailingSeparatorKeepsItsRegistryText) {
    fs::path work = FRoot / "work";
    SetRegistry("\"WorkDir\"=\"" + work.string() + "\"");
    TScriptedPresenter presenter;
    ASSERT_TRUE(RunStartupSequence(FHome.string()));
    EXPECT_EQ(WorkDir, Slash(work));
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), work.string());
    EXPECT_EQ(ScratchDir, Slash(work) + "temp/");
}

}  // namespace
}  // namespace velt
