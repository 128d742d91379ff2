// End to end: the built program in a home directory of its own starts a recording
// stand-in for the main executable, or reports that it is missing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"

extern char** environ;

namespace velt {
namespace {
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class LaunchTest : public ::testing::Test {
protected:
    void SetUp() override {
        FRoot = fs::temp_directory_path() / ("velt_launch_" + std::to_string(::getpid()));
        fs::remove_all(FRoot);
        // A blank in the home directory: the launched path must survive it too.
        FHome = FRoot / "home dir";
        fs::create_directories(FHome);
        fs::copy_file(fs::path(VELT_BINARY_DIR) / "startup" / "startvelt", FHome / "startvelt");
        FReg = FRoot / "registry.reg";
        FOut = FRoot / "launched.txt";
        for (const char* exe : {"veltrano_32.exe", "veltrano_64.exe"}) MakeRecorder(exe);
        ::setenv("VELTRANO_REGISTRY", FReg.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        ::unsetenv("VELTRANO_REGISTRY");
        fs::remove_all(FRoot);
    }

    // Writes its own name and then each argument on a line, renamed into place at once.
    void MakeRecorder(const std::string& name) {
        fs::path p = FHome / name;
        std::ofstream(p) << "#!/bin/sh\n{ basename \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
                            "done; } > \"$VELT_LAUNCH_OUT.tmp\"\nmv \"$VELT_LAUNCH_OUT.tmp\" "
                            "\"$VELT_LAUNCH_OUT\"\n";
        ::chmod(p.c_str(), 0755);
    }

    void SetRegistry(const std::string& valueLine) {
        fs::remove(FReg);
        if (valueLine.empty()) return;
        std::ofstream(FReg, std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano]\r\n"
            << valueLine << "\r\n";
    }

    // Runs the program with an argument vector; its exit code (-1 when it did not end
    // normally). Standard error goes to FErr.
    int Run(const std::vector<std::string>& args) {
        fs::remove(FOut);
        ::setenv("VELT_LAUNCH_OUT", FOut.c_str(), 1);
        std::string exe = (FHome / "startvelt").string();
        std::vector<char*> argv{exe.data()};
        std::vector<std::string> copy = args;
        for (std::string& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        std::string err = (FRoot / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) return -1;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        FErr.clear();
        ReadFileBytes(err, FErr);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the stand-in recorded: its name, then its arguments.
    Lines Launched() {
        for (int i = 0; i < 1000 && !fs::exists(FOut); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string text;
        if (!ReadFileBytes(FOut, text)) return {"(nothing started)"};
        return SplitLines(text);
    }

    fs::path FRoot, FHome, FReg, FOut;
    std::string FErr;
};

std::string NativeExe() {
#if defined(__x86_64__)
    return "veltrano_64.exe";
#else
    return "veltrano_32.exe";
#endif
}

TEST_F(LaunchTest, ArgumentsReachTheMainExecutable) {
    const std::string blanks = (FRoot / "my data" / "sample 1.velt").string();
    const std::string nasty = "/tmp/a \"quoted\"; touch " + (FRoot / "pwned").string() + " $(id) \\";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Lines expected;
    } rows[] = {
        {"no argument", {}, {NativeExe()}},
        {"one argument with blanks", {blanks}, {NativeExe(), blanks}},
        {"two arguments", {blanks, "second"}, {NativeExe(), blanks}},
        {"quotes and shell signs", {nasty}, {NativeExe(), nasty}},
        {"Qt option as file name", {"-style"}, {NativeExe(), "-style"}},
    };
    SetRegistry("");
    for (const Row& r : rows) {
        EXPECT_EQ(Run(r.args), 0) << r.name << "\n" << FErr;
        EXPECT_EQ(Launched(), r.expected) << r.name;
        EXPECT_EQ(FErr.find("cannot start"), std::string::npos) << r.name << "\n" << FErr;
    }
    EXPECT_FALSE(fs::exists(FRoot / "pwned"));
    EXPECT_FALSE(fs::exists(FReg));  // the launch only reads the registry
}

TEST_F(LaunchTest, AlwaysUse32Bit) {
    struct Row {
        const char* name;
        std::string valueLine;
        std::string exe;
    } rows[] = {
        {"TRUE", "\"AlwaysUse32Bit\"=\"TRUE\"", "veltrano_32.exe"},
        {"True", "\"AlwaysUse32Bit\"=\"True\"", "veltrano_32.exe"},
        {"blank before true", "\"AlwaysUse32Bit\"=\" true\"", NativeExe()},
        {"false", "\"AlwaysUse32Bit\"=\"false\"", NativeExe()},
        {"missing", "", NativeExe()},
        {"not a string", "\"AlwaysUse32Bit\"=dword:00000001", NativeExe()},
    };
    for (const Row& r : rows) {
        SetRegistry(r.valueLine);
        EXPECT_EQ(Run({"/x/a.velt"}), 0) << r.name << "\n" << FErr;
        EXPECT_EQ(Launched(), (Lines{r.exe, "/x/a.velt"})) << r.name;
    }
}

TEST_F(LaunchTest, MissingExecutableIsReported) {
    SetRegistry("");
    fs::remove(FHome / NativeExe());
    const std::string file = "/data/my file.velt";
    EXPECT_EQ(Run({file, "second"}), 0);
    const std::string message =
        "=== Error ===\n"
        "[KT201511280906] Veltrano cannot start, please contact Tovani. [Error #2:file not "
        "found]\r\nFName: " + NativeExe() + "\r\nPStr: \"" + file + "\"\n[OK] -> OK\n";
    EXPECT_NE(FErr.find(message), std::string::npos) << FErr;
    EXPECT_FALSE(fs::exists(FOut));
}

}  // namespace
}  // namespace velt
