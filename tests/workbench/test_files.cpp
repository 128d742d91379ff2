// File kinds recognised by content, the recent-files rule and its registry form.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "startup/commdata_env.h"
#include "wb_test_util.h"
#include "workbench/wb_files.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

TEST(FileKind, FromFirstBytes) {
    struct Row {
        const char* name;
        std::string head;
        const char* file;
        TWbFileKind kind;
    } rows[] = {
        {"ENVI cube header", "ENVI\r\nsamples = 4\r\nlines = 3\r\nbands = 2\r\n", "a.hdr",
         fkRasterCube},
        {"ENVI spectral library", "ENVI\nfile type = ENVI Spectral Library\n", "a.hdr", fkSpecLib},
        {"little-endian TIFF", std::string("II*\0\x08\0\0\0", 8), "a.tif", fkRasterCube},
        {"big-endian TIFF", std::string("MM\0*\0\0\0\x08", 8), "a.tif", fkRasterCube},
        {"spectra collection", "#iscVersion 3\r\n#iscVeltFName \r\n#iscNItems 2\r\n", "a.scl",
         fkSpecColl},
        {"particle file", "#version 5\r\n#origdata cube A\r\n", "a.txt", fkParticles},
        {"metadata file", "\\version 4\r\n\\sizex 4\r\n", "a.velt", fkMetaData},
        {"metadata without version", "\\sizex 4\r\n\\sizey 3\r\n", "a.txt", fkMetaData},
        {"csv with header", "wavelength,intensity\n240.8,161\n240.9,99\n241.0,88\n", "a.csv",
         fkCsvSpectra},
        {"csv with semicolons", "250;1;2\n251;3;4\n252;5;6\n", "a.txt", fkCsvSpectra},
        {"one number row", "wl,i\n240.8,161\n", "a.csv", fkUnknown},
        {"prose", "Dear user,\nthis is a letter.\n", "a.txt", fkUnknown},
        {"binary", std::string("\x01\x02\0\x03", 4), "a.bin", fkUnknown},
        {"empty", "", "a.txt", fkUnknown},
    };
    for (const Row& r : rows) EXPECT_EQ(FileKindFromBytes(r.head, r.file), r.kind) << r.name;
}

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
    fs::path FDir;
};

TEST_F(FileKindOnDisk, RawDataIsJudgedByItsHeader) {
    const std::string raw = Write("cube.img", std::string("\0\0\x80\x3f\0\0\0\x40", 8));
    EXPECT_EQ(DetectFileKind(raw), fkUnknown) << "no header yet";
    Write("cube.hdr", "ENVI\nsamples = 1\nlines = 1\nbands = 2\ndata type = 4\n");
    EXPECT_EQ(DetectFileKind(raw), fkRasterCube);
    const std::string lib = Write("lib.sli", std::string("\0\0\0\0\0\0\xf0\x3f", 8));
    Write("lib.hdr", "ENVI\nfile type = ENVI Spectral Library\n");
    EXPECT_EQ(DetectFileKind(lib), fkSpecLib);
}

TEST_F(FileKindOnDisk, VeltFileWithOrWithoutItsCube) {
    const std::string velt = Write("map.velt", "\\version 4\r\n\\sizex 1\r\n");
    EXPECT_EQ(DetectFileKind(velt), fkMetaData);
    EXPECT_EQ(CubeDataFileBeside(velt), "");
    Write("map.img", std::string("\0\0\x80\x3f\0\0\0\x40", 8));
    Write("map.hdr", "ENVI\nsamples = 1\nlines = 1\nbands = 2\ndata type = 4\n");
    EXPECT_EQ(CubeDataFileBeside(velt), (FDir / "map.img").string());
    EXPECT_EQ(DetectFileKind(velt), fkRasterCube);
    EXPECT_EQ(DetectFileKind((FDir / "missing.velt").string()), fkUnknown);
}

TEST(FileKind, SampleFiles) {
    struct Row {
        const char* file;
        TWbFileKind kind;
    } rows[] = {{"bhvo2_libs_map.img", fkRasterCube},  {"bhvo2_libs_map.hdr", fkRasterCube},
                {"bhvo2_libs_map.velt", fkRasterCube}, {"bhvo2_spectra.scl", fkSpecColl},
                {"bhvo2_library.sli", fkSpecLib},      {"bhvo2_particles.txt", fkParticles},
                {"chemcam_bhvo2.csv", fkCsvSpectra}};
    for (const Row& r : rows) EXPECT_EQ(DetectFileKind(SamplePath(r.file)), r.kind) << r.file;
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
