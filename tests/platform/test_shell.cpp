// Shell start: command-line splitting, quoting, result codes and the started process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"

namespace velt {
namespace {
namespace fs = std::filesystem;
using Args = std::vector<std::string>;

TEST(SplitCommandLine, WindowsRules) {
    struct Row {
        const char* name;
        const char* line;
        Args expected;
    } rows[] = {
        {"empty", "", {}},
        {"blanks only", "  \t ", {}},
        {"plain words", "a b\tc", {"a", "b", "c"}},
        {"quoted path with blanks", "\"/home/u/my data/x.velt\"", {"/home/u/my data/x.velt"}},
        {"quoted empty", "\"\"", {""}},
        {"quote inside word", "ab\"c d\"e f", {"abc de", "f"}},
        {"escaped quote", "a\\\"b", {"a\"b"}},
        {"two backslashes then quote", "\"a\\\\\" b", {"a\\", "b"}},
        {"three backslashes then quote", "a\\\\\\\"b", {"a\\\"b"}},
        {"backslashes not before quote", "C:\\dir\\x", {"C:\\dir\\x"}},
        {"double quote inside quotes", "\"a\"\"b\"", {"a\"b"}},
        {"semicolon and shell signs", "\"a;b|c&d$e`f\"", {"a;b|c&d$e`f"}},
        {"unterminated quote", "\"a b", {"a b"}},
    };
    for (const Row& r : rows) EXPECT_EQ(SplitCommandLine(r.line), r.expected) << r.name;
}

TEST(QuoteArgument, RoundTripsAnyText) {
    EXPECT_EQ(QuoteArgument("/home/u/a b.velt"), "\"/home/u/a b.velt\"");
    EXPECT_EQ(QuoteArgument(""), "\"\"");
    const std::string texts[] = {"",
                                 "a b",
                                 "a\"b",
                                 "\"",
                                 "a\\",
                                 "a\\\\\"",
                                 "\\\"\\",
                                 "x;rm -rf ~",
                                 "$(id)",
                                 "tab\there",
                                 "C:\\path with\\blanks\\",
                                 "\"quoted\" words \"\""};
    for (const std::string& t : texts) {
        EXPECT_EQ(SplitCommandLine(QuoteArgument(t)), Args{t}) << t;
    }
}

class ShellOpenTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() / ("velt_shell_" + std::to_string(::getpid()));
        fs::remove_all(FDir);
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    fs::path MakeFile(const std::string& name, const std::string& content, mode_t mode) {
        fs::path p = FDir / name;
        std::ofstream(p, std::ios::binary) << content;
        ::chmod(p.c_str(), mode);
        return p;
    }
    // A program that writes each of its arguments on a line of out, then renames it into
    // place, so the test never sees a half-written file.
    fs::path Recorder(const fs::path& out) {
        return MakeFile("rec.sh",
                        "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                            out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                            out.string() + "\"\n",
                        0755);
    }
    static bool WaitFor(const fs::path& p) {
        for (int i = 0; i < 500 && !fs::exists(p); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return fs::exists(p);
    }
    fs::path FDir;
};

TEST_F(ShellOpenTest, ResultCodes) {
    fs::path doc = MakeFile("doc.txt", "text", 0644);
    struct Row {
        const char* name;
        std::string file;
        int32_t expected;
    } rows[] = {
        {"missing file", (FDir / "veltrano_64.exe").string(), 2},
        {"missing directory", (FDir / "nodir" / "veltrano_64.exe").string(), 3},
        {"empty name", "", 2},
        {"document", doc.string(), 31},
        {"directory", FDir.string(), 31},
    };
    for (const Row& r : rows) EXPECT_EQ(ShellOpen(r.file, ""), r.expected) << r.name;
}

TEST_F(ShellOpenTest, AccessDeniedAndBadProgram) {
    fs::path garbage = MakeFile("garbage.exe", "\x01\x02 not a program", 0755);
    EXPECT_EQ(ShellOpen(garbage.string(), ""), 31);
    if (::geteuid() != 0) {  // the superuser may run any file with an execute bit
        fs::path locked = MakeFile("locked.exe", "#!/bin/sh\n", 0001);
        EXPECT_EQ(ShellOpen(locked.string(), ""), 5);
    }
    fs::path missingInterp = MakeFile("interp.exe", "#!/nonexistent/shell\n", 0755);
    EXPECT_EQ(ShellOpen(missingInterp.string(), ""), 2);
}

TEST_F(ShellOpenTest, StartsProgramWithArgumentVector) {
    fs::path out = FDir / "args.txt";
    fs::path rec = Recorder(out);
    std::string dangerous =
        FDir.string() + "/my data; touch " + FDir.string() + "/pwned $(id) \"q\"";
    ASSERT_GT(ShellOpen(rec.string(), QuoteArgument(dangerous) + " second"), 32);
    ASSERT_TRUE(WaitFor(out));
    std::string text;
    ASSERT_TRUE(ReadFileBytes(out, text));
    EXPECT_EQ(SplitLines(text), (Args{dangerous, "second"}));
    EXPECT_FALSE(fs::exists(FDir / "pwned"));
}

TEST_F(ShellOpenTest, WorkingDirectory) {
    fs::path out = FDir / "cwd.txt";
    MakeFile("pwd.sh",
             "#!/bin/sh\npwd > \"" + out.string() + ".tmp\"\nmv \"" + out.string() + ".tmp\" \"" +
                 out.string() + "\"\n",
             0755);
    fs::create_directories(FDir / "work dir");
    ASSERT_GT(ShellOpen((FDir / "pwd.sh").string(), "", (FDir / "work dir").string()), 32);
    ASSERT_TRUE(WaitFor(out));
    std::string text;
    ASSERT_TRUE(ReadFileBytes(out, text));
    EXPECT_EQ(Trim(text), (FDir / "work dir").string());
    EXPECT_EQ(ShellOpen((FDir / "pwd.sh").string(), "", (FDir / "none").string()), 3);
}

}  // namespace
}  // namespace velt
