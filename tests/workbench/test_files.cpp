// The views files open in (as the suite's recogniser finds them), the recent-files rule
// and its registry form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "startup/commdata_env.h"
#include "wb_test_util.h"
#include "workbench/wb_files.h"
#include "workbench/wb_open.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

class FileKindOnDisk : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() / ("velt_wbfiles_" + std::to_string(::getpid()));
        fs::create_directories(FDir);
    }
    void TearDown() override { fs::remove_all(FDir); }
    std::string Write(const std::string& name, const std::string& bytes) {
        std::ofstream(FDir / name, std::ios::binary) << bytes;
        return (FDir / name).string();
    }
    static TWbViewKind ViewOf(const std::string& path) {
        return ViewOfKind(path, RecogniseDataFileAt(path));
    }
    fs::path FDir;
};

// The workbench opens what the suite's recogniser says a file is, whatever its name.
TEST_F(FileKindOnDisk, TheContentDecidesNotTheName) {
    struct Row {
        const char* name;
        const char* file;
        std::string bytes;
        TWbViewKind view;
    } rows[] = {
        {"collection named .txt", "a.txt", "#iscVersion 3\n#iscNSpectra 0\n", wvSpectra},
        {"csv named .scl", "b.scl", "wavelength,a\n250,1\n251,2\n252,3\n", wvSpectra},
        {"metadata named .csv", "c.csv", "\\version 4\r\n\\sizex 1\r\n", wvMetaData},
        {"prose named .csv", "d.csv", "Dear user,\nthis is a letter.\n", wvNone},
        {"empty file", "e.scl", "", wvNone},
    };
    for (const Row& r : rows) EXPECT_EQ(ViewOf(Write(r.file, r.bytes)), r.view) << r.name;
}

// A file of random bytes is not a file of the suite: the workbench says so in the words
// of velt check.
TEST_F(FileKindOnDisk, RandomBytesAreNotAFileOfTheSuite) {
    std::string noise(5000, '\0');
    uint32_t x = 12345;
    for (char& c : noise) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    const std::string path = Write("noise.scl", noise);
    const TDataFileKind kind = RecogniseDataFileAt(path);
    EXPECT_EQ(kind, dfUnknown);
    EXPECT_EQ(ViewOfKind(path, kind), wvNone);
    EXPECT_EQ(NotShownReason(kind), "not a file of the suite");
    EXPECT_EQ(SummariseDataFile(path, false).Error, NotShownReason(kind));
}

TEST_F(FileKindOnDisk, RawDataIsJudgedByItsHeader) {
    const std::string raw = Write("cube.img", std::string("\0\0\x80\x3f\0\0\0\x40", 8));
    EXPECT_EQ(ViewOf(raw), wvNone) << "no header yet";
    Write("cube.hdr", "ENVI\nsamples = 1\nlines = 1\nbands = 2\ndata type = 4\n");
    EXPECT_EQ(ViewOf(raw), wvCube);
    const std::string lib = Write("lib.sli", std::string("\0\0\0\0\0\0\xf0\x3f", 8));
    Write("lib.hdr", "ENVI\nfile type = ENVI Spectral Library\n");
    EXPECT_EQ(ViewOf(lib), wvSpectra);
}

TEST_F(FileKindOnDisk, VeltFileWithOrWithoutItsCube) {
    const std::string velt = Write("map.velt", "\\version 4\r\n\\sizex 1\r\n");
    EXPECT_EQ(ViewOf(velt), wvMetaData);
    Write("map.img", std::string("\0\0\x80\x3f\0\0\0\x40", 8));
    Write("map.hdr", "ENVI\nsamples = 1\nlines = 1\nbands = 2\ndata type = 4\n");
    EXPECT_EQ(ViewOf(velt), wvCube);
    EXPECT_EQ(ViewOf((FDir / "missing.velt").string()), wvNone);
}

// Files of the suite that no view shows are named by their kind.
TEST(FileKind, KindsWithoutAViewAreNamed) {
    for (const TDataFileKind k : {dfPixMask, dfLinesDB, dfFeatureConfig}) {
        EXPECT_EQ(ViewOfKind("", k), wvNone) << DataFileKindNames[k];
        const std::string reason = NotShownReason(k);
        EXPECT_NE(reason.find(std::string("\"") + DataFileKindNames[k] + "\""), std::string::npos)
            << reason;
    }
}

// The start page lists each data set once: an ENVI pair by its header, a cube's metadata
// and the files kept beside the data not at all.
TEST(FileKind, SamplesListedAsDataSets) {
    struct Row {
        const char* file;
        bool listed;
    } rows[] = {{"bhvo2_libs_map.hdr", true},    {"bhvo2_libs_map.img", false},
                {"bhvo2_libs_map.velt", false},  {"bhvo2_library.hdr", true},
                {"bhvo2_library.sli", false},    {"bhvo2_particles.txt", true},
                {"bhvo2_particles.ptcf", false}, {"bhvo2_spectra.scl", true},
                {"chemcam_bhvo2.csv", true},     {"bhvo2_libs_map.imsk", false},
                {"bhvo2_libs_map.pcmp", false}};
    for (const Row& r : rows) EXPECT_EQ(ListedAsDataSet(SamplePath(r.file)), r.listed) << r.file;
}

TEST(FileKind, SampleFiles) {
    struct Row {
        const char* file;
        TWbViewKind view;
    } rows[] = {{"bhvo2_libs_map.img", wvCube},   {"bhvo2_libs_map.hdr", wvCube},
                {"bhvo2_libs_map.velt", wvCube},  {"bhvo2_spectra.scl", wvSpectra},
                {"bhvo2_library.sli", wvSpectra}, {"bhvo2_particles.txt", wvParticles},
                {"chemcam_bhvo2.csv", wvSpectra}};
    for (const Row& r : rows) {
        const std::string path = SamplePath(r.file);
        EXPECT_EQ(ViewOfKind(path, RecogniseDataFileAt(path)), r.view) << r.file;
    }
}

TEST(RecentFiles, NewestFirstWithoutDuplicates) {
    struct Row {
        const char* name;
        std::vector<std::string> before;
        std::string add;
        size_t max;
        std::vector<std::string> after;
    } rows[] = {
        {"into an empty list", {}, "/a", 3, {"/a"}},
        {"to the front", {"/a", "/b"}, "/c", 3, {"/c", "/a", "/b"}},
        {"moves up", {"/a", "/b", "/c"}, "/c", 3, {"/c", "/a", "/b"}},
        {"drops the oldest", {"/a", "/b", "/c"}, "/d", 3, {"/d", "/a", "/b"}},
        {"empty entries go", {"", "/a", ""}, "/b", 3, {"/b", "/a"}},
    };
    for (Row r : rows) {
        AddRecentFile(r.before, r.add, r.max);
        EXPECT_EQ(r.before, r.after) << r.name;
    }
}

TEST(RecentFiles, RegistryRoundTrip) {
    const fs::path reg =
        fs::temp_directory_path() / ("velt_wbreg_" + std::to_string(::getpid()) + ".reg");
    fs::remove(reg);
    ::setenv("VELTRANO_REGISTRY", reg.c_str(), 1);
    ASSERT_TRUE(SaveLastFiles({"/x/one.velt", "/y/two file.txt", "/z/three.scl"}));
    LoadLastFiles();
    EXPECT_EQ(LastFiles,
              (std::vector<std::string>{"/x/one.velt", "/y/two file.txt", "/z/three.scl"}));
    EXPECT_EQ(RegReadString(RegKeyLastFiles, "f002"), "/y/two file.txt");
    // A shorter list leaves no stale entries behind.
    ASSERT_TRUE(SaveLastFiles({"/only.velt"}));
    LoadLastFiles();
    EXPECT_EQ(LastFiles, (std::vector<std::string>{"/only.velt"}));
    EXPECT_FALSE(RegValueExists(RegKeyLastFiles, "f002"));
    ::unsetenv("VELTRANO_REGISTRY");
    fs::remove(reg);
}

}  // namespace
}  // namespace velt
