// Action log, error log and help topics.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/gui/presenter.h"
#include "platform/rltable.h"
#include "platform/text.h"
#include "startup/commdata_env.h"
#include "startup/commdata_logs.h"
#include "uitext/msgdialogs.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

class LogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("velt_logs_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir / "work");
        fs::create_directories(FDir / "scratch");
        fs::create_directories(FDir / "home");
        WorkDir = (FDir / "work").string() + "/";
        ScratchDir = (FDir / "scratch").string() + "/";
        HomeDir = (FDir / "home").string() + "/";
        SetDefaultSettings();
        SetMessageTranslator(nullptr);
        ErrorLog.Clear();
    }
    void TearDown() override { fs::remove_all(FDir); }

    std::string Read(const fs::path& p) {
        std::string s;
        EXPECT_TRUE(ReadFileBytes(p, s)) << p;
        return s;
    }
    fs::path ActionLog() { return FDir / "work" / "velt_actionlog.txt"; }
    fs::path ErrLogFile() { return FDir / "work" / "velt_errlog.xml"; }

    fs::path FDir;
};

// ---- action log ----

TEST_F(LogsTest, ActionLineFormat) {
    WriteActionLog(3, "[ ] FrmColorMaps.SetPivotColor \xC3\xA4");
    std::string s = Read(ActionLog());
    EXPECT_TRUE(std::regex_match(s, std::regex("\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d: \\[ \\] "
                                               "FrmColorMaps\\.SetPivotColor \xE4\r\n")))
        << s;
    WriteActionLog(0, "second");
    EXPECT_EQ(SplitLines(Read(ActionLog())).size(), 2u);
}

TEST_F(LogsTest, LevelZeroWritesNothing) {
    ActionLogLevel = 0;
    WriteActionLog(1, "ignored");
    EXPECT_FALSE(fs::exists(ActionLog()));
}

TEST_F(LogsTest, LogPastItsLimitKeepsTheNewerHalf) {
    // 20 000 lines of 55 bytes: 1 100 000 bytes, above 1000 KB.
    std::string big;
    for (int i = 1; i <= 20000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "2024-01-01 00:00:00: action %025d\r\n", i);
        big += line;
    }
    ASSERT_EQ(big.size(), 1100000u);
    ASSERT_TRUE(WriteFileAtomic(ActionLog(), big));
    WriteActionLog(1, "the new one");
    std::vector<std::string> lines = SplitLines(Read(ActionLog()));
    ASSERT_EQ(lines.size(), 10001u);
    EXPECT_EQ(lines.front(), "2024-01-01 00:00:00: action 0000000000000000000010001");
    EXPECT_EQ(lines[9999], "2024-01-01 00:00:00: action 0000000000000000000020000");
    EXPECT_NE(lines.back().find(": the new one"), std::string::npos);
    // The trace of the shortening stays in the scratch directory.
    EXPECT_EQ(SplitLines(Read(FDir / "scratch" / "$$ACTLOGTEMP.TXT")).size(), 10000u);
}

TEST_F(LogsTest, LogAtItsLimitIsNotShortened) {
    ActionLogMaxKB = 1;
    ASSERT_TRUE(WriteFileAtomic(ActionLog(), std::string(1022, 'x') + "\r\n"));  // 1024 bytes
    WriteActionLog(1, "a");
    EXPECT_EQ(SplitLines(Read(ActionLog())).size(), 2u);
    WriteActionLog(1, "b");  // now above: the two old lines are halved to one
    std::vector<std::string> lines = SplitLines(Read(ActionLog()));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find(": a"), std::string::npos);
    EXPECT_NE(lines[1].find(": b"), std::string::npos);
}

TEST_F(LogsTest, UnwritableActionLogRaisesInOutError) {
    WorkDir = (FDir / "missing" / "dir").string() + "/";
    EXPECT_THROW(WriteActionLog(1, "x"), EInOutError);
}

// ---- error log ----

TEST_F(LogsTest, EntryColumnsAndFile) {
    LoadErrorLog();
    EXPECT_EQ(ErrorLog.NumCols(), 4);
    EXPECT_EQ(ErrorLog.ColName(1), "Date/Time");
    EXPECT_EQ(ErrorLog.ColName(2), "Error ID");
    EXPECT_EQ(ErrorLog.ColName(3), "Error Description");
    EXPECT_EQ(ErrorLog.ColName(4), "Parameters");
    ASSERT_TRUE(LogError("KT202209150804", "MSG_LIBSDB_NOT_FOUND", "Error=0 File: x < y \xC3\xA4",
                         true, EncodeDateTime(2024, 2, 8, 9, 30, 5)));
    ASSERT_EQ(ErrorLog.NumRows(), 1);
    EXPECT_EQ(ErrorLog.Elem(1, 1), "20240208093005");
    EXPECT_EQ(ErrorLog.Elem(2, 1), "KT202209150804");
    EXPECT_EQ(ErrorLog.Elem(3, 1), "libsdb_not_found");
    std::string file = Read(ErrLogFile());
    EXPECT_NE(file.find("id=\"VELTERRLOG\""), std::string::npos);
    EXPECT_NE(file.find("<cell ix=\"4\" iy=\"1\">Error=0 File: x &lt; y &#228;</cell>\r\n"),
              std::string::npos);
    ErrorLog.Clear();
    LoadErrorLog();
    ASSERT_EQ(ErrorLog.NumRows(), 1);
    EXPECT_EQ(ErrorLog.Elem(4, 1), "Error=0 File: x < y \xC3\xA4");
}

TEST_F(LogsTest, KeyWithoutMsgPrefixIsOnlyLowerCased) {
    LoadErrorLog();
    LogError("KT1", "Cannot_Load", "", true, Now());
    LogError("KT2", "msg_x", "", true, Now());
    EXPECT_EQ(ErrorLog.Elem(3, 1), "cannot_load");
    EXPECT_EQ(ErrorLog.Elem(3, 2), "x");
}

TEST_F(LogsTest, The201stEntryDropsTheOldest) {
    LoadErrorLog();
    for (int i = 1; i <= 201; ++i) LogError("KT" + std::to_string(i), "MSG_E", "", true, Now());
    EXPECT_EQ(ErrorLog.NumRows(), 200);
    EXPECT_EQ(ErrorLog.Elem(2, 1), "KT2");
    EXPECT_EQ(ErrorLog.Elem(2, 200), "KT201");
    TRLData onDisk;
    ASSERT_TRUE(onDisk.ReadFromXMLFile(ErrLogFile(), "VELTERRLOG"));
    EXPECT_EQ(onDisk.NumRows(), 200);
    EXPECT_EQ(onDisk.Elem(2, 1), "KT2");
}

TEST_F(LogsTest, DamagedLogLoadsAsFarAsReadableAndIsRewritten) {
    std::string damaged =
        "<?xml version=\"1.0\"?>\r\n\r\n<!-- TRLData / SDL Component Suite -->\r\n"
        "<replist sig=\"SDLCSuite\" vers=\"1200\" id=\"VELTERRLOG\">\r\n"
        "<numcols>4</numcols>\r\n<numrows>2</numrows>\r\n"
        "<colname ix=\"1\">Date/Time</colname>\r\n"
        "<cell ix=\"2\" iy=\"1\">KT_OLD</cell>\r\n<cell ix=\"2\" iy=\"2\">KT_CU";
    ASSERT_TRUE(WriteFileAtomic(ErrLogFile(), damaged));
    LoadErrorLog();
    ASSERT_EQ(ErrorLog.NumRows(), 2);
    EXPECT_EQ(ErrorLog.Elem(2, 1), "KT_OLD");
    EXPECT_EQ(ErrorLog.ColName(4), "Parameters");
    ASSERT_TRUE(LogError("KT_NEW", "MSG_X", "p", true, Now()));
    TRLData onDisk;
    ASSERT_TRUE(onDisk.ReadFromXMLFile(ErrLogFile(), "VELTERRLOG"));
    ASSERT_EQ(onDisk.NumRows(), 3);
    EXPECT_EQ(onDisk.Elem(2, 1), "KT_OLD");
    EXPECT_EQ(onDisk.Elem(2, 3), "KT_NEW");
}

TEST_F(LogsTest, ForeignOrGarbageFileStartsAnEmptyLog) {
    const std::string inputs[] = {
        "<replist sig=\"SDLCSuite\" id=\"VELT_DEFPARTCATS\">\r\n<numcols>6</numcols>\r\n"
        "<numrows>1</numrows>\r\n<cell ix=\"1\" iy=\"1\">001</cell>\r\n</replist>\r\n",
        std::string("\x00\xFF\xFEgarbage<<>>&&", 15)};
    for (const std::string& in : inputs) {
        ASSERT_TRUE(WriteFileAtomic(ErrLogFile(), in));
        LoadErrorLog();
        EXPECT_EQ(ErrorLog.NumRows(), 0);
        EXPECT_EQ(ErrorLog.NumCols(), 4);
        ASSERT_TRUE(LogError("KT_NEW", "MSG_X", "", true, Now()));
        TRLData onDisk;
        ASSERT_TRUE(onDisk.ReadFromXMLFile(ErrLogFile(), "VELTERRLOG"));
        EXPECT_EQ(onDisk.NumRows(), 1);
        EXPECT_EQ(onDisk.ColName(3), "Error Description");
    }
}

TEST_F(LogsTest, OverfullFileIsCutToTheLimitByTheNextEntry) {
    TRLData big;
    big.SetNumCols(4);
    for (int i = 1; i <= 250; ++i) big.SetElem(2, big.AddRow(), "KT" + std::to_string(i));
    ASSERT_TRUE(big.SaveAsXMLFile(ErrLogFile(), "VELTERRLOG"));
    LoadErrorLog();
    EXPECT_EQ(ErrorLog.NumRows(), 250);
    LogError("KT_NEW", "MSG_X", "", true, Now());
    EXPECT_EQ(ErrorLog.NumRows(), 200);
    EXPECT_EQ(ErrorLog.Elem(2, 1), "KT52");
}

TEST_F(LogsTest, MessageShownUnlessQuiet) {
    LoadErrorLog();
    TScriptedPresenter presenter;
    LogError("KT1", "MSG_CANNOT_LOAD_LIBSDB", "Error=-2 File: db.bin", true, Now());
    EXPECT_TRUE(presenter.Questions.empty());
    LogError("KT1", "MSG_CANNOT_LOAD_LIBSDB", "Error=-2 File: db.bin", false, Now());
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_EQ(presenter.Questions[0].Text, "MSG_CANNOT_LOAD_LIBSDB Error=-2 File: db.bin");
    EXPECT_EQ(presenter.Questions[0].DialogType, mtError);
    SetMessageTranslator([](const std::string& key, const std::vector<std::string>& params) {
        return "translated " + key + " <" + params.at(0) + ">";
    });
    LogError("KT1", "MSG_CANNOT_LOAD_LIBSDB", "P", false, Now());
    ASSERT_EQ(presenter.Questions.size(), 2u);
    EXPECT_EQ(presenter.Questions[1].Text, "translated MSG_CANNOT_LOAD_LIBSDB <P>");
    SetMessageTranslator(nullptr);
}

// ---- help ----

TEST_F(LogsTest, HelpTopicReference) {
    EXPECT_EQ(HelpTopicReference("update"), (FDir / "home").string() + "/README.md#update");
}

TEST_F(LogsTest, MissingHelpFileIsReported) {
    TScriptedPresenter presenter;
    EXPECT_EQ(ShowHelpTopic("color_palette_editor"), 0);
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("README.md\" cannot be found"), std::string::npos);
    EXPECT_NE(presenter.Questions[0].Text.find("README.md#color_palette_editor"),
              std::string::npos);
}

class PathGuard {
public:
    explicit PathGuard(const std::string& path)
        : FOld(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", path.c_str(), 1);
    }
    ~PathGuard() { ::setenv("PATH", FOld.c_str(), 1); }

private:
    std::string FOld;
};

TEST_F(LogsTest, MissingViewerIsReported) {
    std::ofstream(FDir / "home" / "README.md") << "# Veltrano\n";
    fs::create_directories(FDir / "emptybin");
    PathGuard path((FDir / "emptybin").string());
    TScriptedPresenter presenter;
    EXPECT_EQ(ShowHelpTopic("update"), 31);
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("no viewer"), std::string::npos);
}

TEST_F(LogsTest, HelpFileGoesToTheViewer) {
    std::ofstream(FDir / "home" / "README.md") << "# Veltrano\n";
    fs::create_directories(FDir / "bin");
    fs::path viewer = FDir / "bin" / "xdg-open";
    fs::path seen = FDir / "seen.txt";
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s' \"$1\" > '" << seen.string() << ".tmp'\nmv '"
                          << seen.string() << ".tmp' '" << seen.string() << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
    PathGuard path((FDir / "bin").string() + ":/usr/bin:/bin");
    TScriptedPresenter presenter;
    EXPECT_GT(ShowHelpTopic("update"), 32);
    EXPECT_TRUE(presenter.Questions.empty());
    for (int i = 0; i < 100 && !fs::exists(seen); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Read(seen), (FDir / "home" / "README.md").string());
}

}  // namespace
}  // namespace velt
