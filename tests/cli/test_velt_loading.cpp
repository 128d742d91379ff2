// What velt loads: GDAL (through the raster module velt-raster.so) only for the commands and
// files that need a raster reader, and a clear message when the module is missing or broken;
// of its subcommands only the one the command line names. The dynamic loader's own report
// (LD_DEBUG=files) tells which libraries a run mapped.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/files.h"
#include "tests/cli/velt_run.h"

namespace velt {
namespace {

const std::string kSrcData = std::string(VELT_SOURCE_DIR) + "/tests/data/";

// The loader's report of a run of velt with args (standard output thrown away), and the
// run's exit status.
std::string LoaderReport(const std::string& args, int& status) {
    const fs::path err =
        fs::temp_directory_path() / ("velt_loading_" + std::to_string(getpid()) + ".txt");
    const std::string cmd = "VELT_DB=" + kDb + " LD_DEBUG=files " + VELT_PROGRAM + " " + args +
                            " >/dev/null 2>" + err.string();
    const int st = std::system(cmd.c_str());
    status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::string report;
    ReadFileBytes(err, report);
    fs::remove(err);
    return report;
}

struct TLoadCase {
    const char* Name;
    std::string Args;
    bool Gdal;
    int Status = 0;
};

class VeltLoading : public ::testing::TestWithParam<TLoadCase> {};

TEST_P(VeltLoading, GdalOnlyWhereARasterIsRead) {
    const TLoadCase& c = GetParam();
    int status = -1;
    const std::string report = LoaderReport(c.Args, status);
    EXPECT_EQ(report.find("libgdal.so") != std::string::npos, c.Gdal) << "velt " << c.Args;
    EXPECT_EQ(status, c.Status) << "velt " << c.Args;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, VeltLoading,
    ::testing::Values(
        TLoadCase{"Version", "--version", false}, TLoadCase{"Help", "--help", false},
        TLoadCase{"InfoHelp", "info --help", false},
        TLoadCase{"InfoCollection", "info " + kSrcData + "spectra/version2.scl", false},
        TLoadCase{"CheckSuiteFiles",
                  "check " + kSrcData + "spectra/version2.scl " + kSrcData + "core/golden.velt " +
                      kSrcData + "core/mask_3x2.imsk " + kSrcData + "core/attrib_3x2.pcmp " +
                      kSrcData + "descriptors/set_v18.txt " + kSrcData + "particles/list_v5.txt " +
                      kSrcData + "particles/list_v5.ptcf " + kSrcData + "particles/featcfg.xml " +
                      kSrcData + "emission/two_lines.bin " + kSrcData + "cli/small.csv",
                  false},
        TLoadCase{"InfoStartupFiles",
                  "info --json " + kSrcData + "startup/branding/veltbranding_acme.txt " + kSrcData +
                      "startup/libs_spdc.txt",
                  false},
        TLoadCase{"Lines", "lines --element Fe", false},
        TLoadCase{"DetectOnCsv", "detect --quiet " + kBhvo, false},
        // Where a raster is read, the same report shows GDAL: the check above can fail.
        TLoadCase{"InfoCube", "info " + kSrcData + "cli/cube.hdr", true},
        TLoadCase{"InfoUnknownFile", "info " + kSrcData + "cli/unknown.txt", true, 1}),
    [](const ::testing::TestParamInfo<TLoadCase>& i) { return std::string(i.param.Name); });

// Each subcommand is built alone when the command line names it: its help is its own, and
// the program's help lists them all.
TEST(VeltSubcommands, EachAnswersToItsNameAndTheHelpListsAll) {
    const char* names[] = {"info",     "check",     "detect",   "lines", "convert",
                           "spectrum", "particles", "classify", "pca",   "brand",
                           "keygen",   "sign",      "map"};
    const TRun all = Velt("--help");
    EXPECT_EQ(all.Status, 0);
    for (const char* name : names) {
        const TRun r = Velt(std::string("--quiet ") + name + " --help");
        EXPECT_EQ(r.Status, 0) << name << ": " << r.Err;
        EXPECT_NE(r.Out.find(std::string("velt ") + name), std::string::npos) << r.Out;
        EXPECT_NE(all.Out.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
    // A word near a name is still met with the suggestion, which needs them all.
    const TRun near = Velt("lnes");
    EXPECT_EQ(near.Status, 2);
    EXPECT_NE(near.Err.find("did you mean 'lines'?"), std::string::npos) << near.Err;
}

// velt copied into dir/bin, where its module directory holds what the test puts there.
class VeltWithoutModule : public VeltProgram {
protected:
    void SetUp() override {
        VeltProgram::SetUp();
        fs::create_directories(dir / "bin");
        fs::copy_file(VELT_PROGRAM, dir / "bin" / "velt");
        moduleDir = InstalledModuleDir(dir / "bin");
    }
    TRun Run(const std::string& args) const {
        const std::string cmd = "VELT_DB=" + kDb + " " + (dir / "bin" / "velt").string() + " " +
                                args + " 2>" + P("err.txt");
        TRun r;
        const int st = std::system(cmd.c_str());
        r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
        ReadFileBytes(P("err.txt"), r.Err);
        return r;
    }
    fs::path moduleDir;
};

TEST_F(VeltWithoutModule, MissingModuleNamesTheFileAndTheReason) {
    const std::string cube = kSrcData + "cli/cube.hdr", coll = kSrcData + "spectra/version2.scl";
    const TRun r = Run("info " + cube + " " + coll + " >" + P("out.txt"));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("velt: " + cube +
                         ": rasters cannot be read: the raster module cannot "
                         "be loaded ("),
              std::string::npos)
        << r.Err;
    EXPECT_NE(r.Err.find("velt-raster.so"), std::string::npos) << r.Err;
    // The other files are described as ever.
    std::string out;
    ASSERT_TRUE(ReadFileBytes(P("out.txt"), out));
    EXPECT_NE(out.find(coll + ": spectra-collection"), std::string::npos) << out;
    // A file only a raster reader could tell gets the same reason, not "not a file of the suite".
    const TRun unknown = Run("check " + kSrcData + "cli/unknown.txt >/dev/null");
    EXPECT_EQ(unknown.Status, 1);
    EXPECT_NE(unknown.Err.find("unknown.txt: rasters cannot be read"), std::string::npos)
        << unknown.Err;
    // Commands that read no raster do not miss it.
    EXPECT_EQ(Run("check " + coll + " >/dev/null").Status, 0);
}

TEST_F(VeltWithoutModule, BrokenModuleIsRefusedWithItsReason) {
    struct TCase {
        const char* Name;
        std::string Bytes;  // the module's content; "" copies the C library (no entry)
        std::string Reason;
    } cases[] = {
        {"not a library", "not a shared object", "the raster module cannot be loaded ("},
        {"another library", "", "is not the raster module of this program"},
    };
    for (const TCase& c : cases) {
        fs::remove_all(moduleDir);
        fs::create_directories(moduleDir);
        const fs::path module = moduleDir / "velt-raster.so";
        if (c.Bytes.empty()) {
            Dl_info libc{};
            ASSERT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
            fs::copy_file(libc.dli_fname, module);
        } else {
            ASSERT_TRUE(WriteFileAtomic(module, c.Bytes));
        }
        const TRun r = Run("spectrum --at 1,1 " + kSrcData + "cli/cube.hdr >/dev/null");
        EXPECT_EQ(r.Status, 1) << c.Name;
        EXPECT_NE(r.Err.find("velt: " + kSrcData + "cli/cube.hdr: rasters cannot be read: "),
                  std::string::npos)
            << c.Name << ": " << r.Err;
        EXPECT_NE(r.Err.find(c.Reason), std::string::npos) << c.Name << ": " << r.Err;
    }
}

}  // namespace
}  // namespace velt
