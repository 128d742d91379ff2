// Runs the velt program from a test: its exit status and both outputs, and the JSON lines it
// printed. Shared by the command-line tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

const std::string kData = VELT_TEST_DATA;
const std::string kBhvo =
    std::string(VELT_SOURCE_DIR) + "/tests/data/emission/bhvo2/chemcam_bhvo2_loc1_spectrum.csv";
const std::string kDb = std::string(VELT_BINARY_DIR) + "/data/veltdb_libs_orig.bin";

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// Runs velt with the arguments (a shell command line) and collects both outputs.
inline TRun Velt(const std::string& args) {
    static std::atomic<int> runs{0};  // runs from several threads write apart
    const fs::path err = fs::temp_directory_path() /
                         ("velt_err_" + std::to_string(getpid()) + "_" + std::to_string(++runs));
    const std::string cmd =
        std::string("VELT_DB=") + kDb + " " + VELT_PROGRAM + " " + args + " 2>" + err.string();
    TRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    const int st = pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;  // -1: ended by a signal
    ReadFileBytes(err, r.Err);
    fs::remove(err);
    return r;
}

inline std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) v.push_back(nlohmann::json::parse(line));
    return v;
}

// A fresh directory per test and process (other builds may run the same tests at the same
// time), removed afterwards.
class VeltProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velt_cli_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

}  // namespace
}  // namespace velt
