// File helpers: CRC-32 of a known file, atomic replacement, copy with date, search.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/colors.h"
#include "platform/files.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

class Files : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velt_files_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path dir;
};

TEST_F(Files, Crc32OfKnownData) {
    // The check value of CRC-32 (ISO 3309 / ZIP) is CBF43926 for "123456789".
    ASSERT_TRUE(WriteFileAtomic(dir / "check.txt", "123456789"));
    EXPECT_EQ(FileCrc32(dir / "check.txt"), 0xCBF43926u);
    EXPECT_EQ(Crc32(""), 0u);
    EXPECT_EQ(FileCrc32(dir / "missing"), 0u);
    EXPECT_EQ(FileCrc32(dir), 0u) << "a directory cannot be read as a file";
    EXPECT_EQ(FileSize(dir / "check.txt"), 9);
    EXPECT_EQ(FileSize(dir / "missing"), -1);
}

TEST_F(Files, AtomicWriteKeepsTheOldFileWhenItFails) {
    fs::path f = dir / "data.txt";
    ASSERT_TRUE(WriteFileAtomic(f, "old"));
    ASSERT_TRUE(WriteFileAtomic(f, "new"));
    std::string s;
    ASSERT_TRUE(ReadFileBytes(f, s));
    EXPECT_EQ(s, "new");

    // A directory that refuses new files: the temporary file cannot be made.
    if (::geteuid() != 0) {
        fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
        std::string err;
        EXPECT_FALSE(WriteFileAtomic(f, "lost", &err));
        EXPECT_FALSE(err.empty());
        fs::permissions(dir, fs::perms::owner_all);
    }
    // A target that is a directory cannot be replaced; nothing is left behind.
    fs::create_directories(dir / "sub");
    EXPECT_FALSE(WriteFileAtomic(dir / "sub", "x"));
    ASSERT_TRUE(ReadFileBytes(f, s));
    EXPECT_EQ(s, "new");
    EXPECT_EQ(FindFiles(dir, "*.tmp*").size(), 0u);
}

TEST_F(Files, CopyKeepsDateAndSearchIgnoresCase) {
    fs::path a = dir / "Photo.JPG";
    ASSERT_TRUE(WriteFileAtomic(a, "jpeg"));
    struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    ASSERT_TRUE(CopyFileKeepDate(a, dir / "copy.jpg"));
    EXPECT_EQ(FileDate(dir / "copy.jpg"), FileDate(a));
    EXPECT_FALSE(CopyFileKeepDate(dir / "missing", dir / "x"));

    auto found = FindFiles(dir, "*.jpg");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], "Photo.JPG");
    EXPECT_TRUE(WildcardMatch("veltbranding_acme.txt", "VELTBRANDING_*.TXT"));
    EXPECT_TRUE(WildcardMatch("a.colmap", "?.colmap"));
    EXPECT_FALSE(WildcardMatch("ab.colmap", "?.colmap"));
    EXPECT_TRUE(DirectoryIsWritable(dir));
    EXPECT_FALSE(DirectoryIsWritable(dir / "none"));
}

// Lines of a reader fed from a file through windows of every small size.
std::vector<std::string> LinesThroughWindows(const fs::path& f, size_t window, int* refills) {
    TWindowedLineReader rd(window);
    EXPECT_TRUE(rd.Open(f));
    rd.OnRefill([refills] { ++*refills; });
    std::vector<std::string> lines;
    std::string_view l;
    while (rd.Next(l)) lines.emplace_back(l);
    EXPECT_TRUE(rd.AtEnd());
    return lines;
}

TEST_F(Files, WindowedLineReaderGivesTheLinesOfTheWholeText) {
    struct Row {
        const char* name;
        std::string text;
    };
    const Row rows[] = {
        {"every line end", "a\r\nbc\nd\re\r\r\n\nlast"},
        {"CR as the last byte", "x\r\ny\r"},
        {"a line longer than any window", std::string(5000, 'z') + "\r\nshort\n"},
        {"empty", ""},
    };
    for (const Row& r : rows) {
        const fs::path f = dir / "lines.txt";
        ASSERT_TRUE(WriteFileAtomic(f, r.text));
        std::vector<std::string> expected;
        for (std::string_view l : SplitLineViews(r.text)) expected.emplace_back(l);
        TWindowedLineReader whole(r.text);
        std::vector<std::string> fromBuffer;
        std::string_view l;
        while (whole.Next(l)) fromBuffer.emplace_back(l);
        EXPECT_EQ(fromBuffer, expected) << r.name;
        for (size_t w : {1, 2, 3, 7, 64, 100000}) {
            int refills = 0;
            EXPECT_EQ(LinesThroughWindows(f, w, &refills), expected) << r.name << ", window " << w;
            if (r.text.empty()) {
                EXPECT_EQ(refills, 0);
            }
        }
    }
    TWindowedLineReader none(16);
    EXPECT_FALSE(none.Open(dir / "missing.txt"));
    EXPECT_FALSE(none.Open(dir)) << "a directory is no text file";
}

TEST_F(Files, WindowedLineReaderPeeksWithinItsWindow) {
    const fs::path f = dir / "peek.txt";
    ASSERT_TRUE(WriteFileAtomic(f, "0123456789\nrest"));
    TWindowedLineReader rd(4);
    ASSERT_TRUE(rd.Open(f));
    const char* p = rd.Peek(4);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::string(p, 4), "0123");
    EXPECT_EQ(rd.Peek(5), nullptr) << "more than the window";
    rd.Skip(4);
    std::string_view l;
    ASSERT_TRUE(rd.Next(l));
    EXPECT_EQ(l, "456789");
    EXPECT_EQ(rd.Peek(5), nullptr) << "more than the input holds";
    EXPECT_EQ(rd.RemainingBytes(), 4u);
}

// A mapped file another program cuts short: the pages past its new end read as zeros, the
// mapping says it is damaged, and a mapping of another file is not.
TEST_F(Files, MappedFileCutShortReadsZerosAndSaysSo) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const std::string bytes(4 * page, 'v');
    ASSERT_TRUE(WriteFileAtomic(dir / "cut.bin", bytes));
    ASSERT_TRUE(WriteFileAtomic(dir / "kept.bin", bytes));
    TMappedFile cut, kept;
    ASSERT_TRUE(cut.Open(dir / "cut.bin", false));
    ASSERT_TRUE(kept.Open(dir / "kept.bin", false));
    fs::resize_file(dir / "cut.bin", page);
    const std::string_view v = cut.View();
    ASSERT_EQ(v.size(), bytes.size());
    EXPECT_EQ(v[page - 1], 'v');
    EXPECT_FALSE(cut.Damaged()) << "no page past the end touched yet";
    EXPECT_EQ(v[2 * page + 5], '\0');
    EXPECT_EQ(v[3 * page], '\0');
    EXPECT_TRUE(cut.Damaged());
    EXPECT_EQ(kept.View(), bytes);
    EXPECT_FALSE(kept.Damaged());
    cut.Close();
    EXPECT_FALSE(cut.Damaged()) << "closed, nothing is mapped";
}

TEST(Colors, HsvToRgbAndInterpolation) {
    EXPECT_EQ(HSVToRGB(0, 1, 1), 0x0000FF);  // red in the lowest byte
    EXPECT_EQ(HSVToRGB(120, 1, 1), 0x00FF00);
    EXPECT_EQ(HSVToRGB(240, 1, 1), 0xFF0000);
    EXPECT_EQ(HSVToRGB(400, 1, 1), 0x0000FF) << "hue outside 0..360 becomes 0";
    EXPECT_EQ(HSVToRGB(77, 0, 0.5), 0x808080) << "no saturation: grey of value x 255";
    EXPECT_EQ(HSVToRGB(30, 1, 1), RGBColor(255, 128, 0));
    EXPECT_EQ(InterpolateColor(RGBColor(0, 0, 0), RGBColor(255, 10, 3), 0.5), RGBColor(127, 5, 1));
    EXPECT_EQ(InterpolateColor(RGBColor(200, 0, 0), RGBColor(0, 0, 0), 2.0), RGBColor(0, 0, 0));
}

}  // namespace
}  // namespace velt
