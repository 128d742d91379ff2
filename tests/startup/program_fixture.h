// Runs the built program in a home directory of its own, laid out like the one run.sh
// makes (the program and the factory files of the build), with a registry file of its
// own and recording stand-ins for the suite's main executables.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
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
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class TProgramFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FRoot = fs::temp_directory_path() / ("velt_launch_" + std::to_string(::getpid()));
        fs::remove_all(FRoot);
        // A blank in the home directory: the launched path must survive it too.
        FHome = FRoot / "home dir";
        fs::create_directories(FHome);
        fs::copy_file(fs::path(VELT_BINARY_DIR) / "startup" / "startvelt", FHome / "startvelt");
        for (const auto& e : fs::directory_iterator(fs::path(VELT_BINARY_DIR) / "data"))
            if (e.is_regular_file()) fs::copy_file(e.path(), FHome / e.path().filename());
        FReg = FRoot / "registry.reg";
        FOut = FRoot / "launched.txt";
        for (const char* exe : {"veltrano_32.exe", "veltrano_64.exe"}) MakeRecorder(exe);
        ::setenv("VELTRANO_REGISTRY", FReg.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    void TearDown() override {
        if (FDone >= 0) ::close(FDone);
        ::unsetenv("VELTRANO_REGISTRY");
        ::chmod(FHome.c_str(), 0755);
        fs::remove_all(FRoot);
    }

    // Writes its own name and then each argument on a line, renamed into place at once.
    void MakeRecorder(const std::string& name) {
        fs::path p = FHome / name;
        std::ofstream(p)
            << "#!/bin/sh\n{ basename \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; "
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
        // The program and whatever it launches inherit the write end of a pipe; its read
        // end sees the end of the input once all of them have ended (Launched waits for it).
        int ends[2] = {-1, -1};
        if (::pipe2(ends, O_CLOEXEC) != 0) return -1;
        if (FDone >= 0) ::close(FDone);
        FDone = ends[0];
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, ends[1], kDoneFd);
        // The program runs in its home, where it looks for "libs_spdc.txt".
        posix_spawn_file_actions_addchdir_np(&fa, FHome.c_str());
        std::string err = (FRoot / "stderr.txt").string();
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        int rc = posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(ends[1]);
        if (rc != 0) return -1;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return -1;
        FErr.clear();
        ReadFileBytes(err, FErr);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the stand-in recorded: its name, then its arguments. Waits until the program
    // and everything it launched have ended, so a launch that must not come is not waited
    // for.
    Lines Launched() {
        if (FDone >= 0) {
            char buf[64];
            for (;;) {
                const ssize_t n = ::read(FDone, buf, sizeof(buf));
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                break;
            }
            ::close(FDone);
            FDone = -1;
        }
        std::string text;
        if (!ReadFileBytes(FOut, text)) return {"(nothing started)"};
        return SplitLines(text);
    }

    static constexpr int kDoneFd = 9;  // a descriptor number the program does not use
    fs::path FRoot, FHome, FReg, FOut;
    std::string FErr;
    int FDone = -1;  // read end of the pipe that tells the end of the program's processes
};

}  // namespace velt
