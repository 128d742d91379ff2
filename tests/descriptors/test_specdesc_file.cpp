// Descriptor set files: the current text form byte for byte, older text versions, the
// binary records of version 12, classification of the first bytes and bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "descriptors/bm_specdesc.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

std::string Data(const char* name) { return std::string(VELT_TEST_DATA) + "/" + name; }

std::string ReadAll(const std::string& path) {
    std::string s;
    EXPECT_TRUE(ReadFileBytes(path, s)) << path;
    return s;
}

class SpdcFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(VELT_BINARY_DIR) / "tmp_specdesc_file" /
              ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    std::string Path(const char* name) const { return (dir / name).string(); }
    fs::path dir;
};

TEST_F(SpdcFile, CurrentVersionLoadsAndSavesByteForByte) {
    TSpdcSet s;
    int32_t count = -1;
    ASSERT_EQ(s.LoadUnchecked(Data("set_v18.txt"), count), 0);
    EXPECT_EQ(count, 4);
    ASSERT_EQ(s.NumSpdcs(), 4);
    EXPECT_EQ(s.FileName(), "");
    const TSpdc& a = *s.GetSpdc(1);
    EXPECT_EQ(a.Mode(), smArea);
    EXPECT_EQ(a.Caption(), "Band \xC3\xA4");  // code page 1252 on disk, UTF-8 inside
    EXPECT_EQ(a.ParB2(), 1700);
    EXPECT_EQ(a.Group(), 1);
    EXPECT_EQ(a.Version(), 18);
    const TSpdc& r = *s.GetSpdc(2);
    EXPECT_EQ(r.BLMode(), blP1Level);
    EXPECT_EQ(r.ParB1(), 1550);
    EXPECT_EQ(r.DerivOrder(), 1);
    EXPECT_EQ(s.GetSpdc(3)->VirtSpdc(), "dc1/DC0002");
    ASSERT_EQ(s.GetSpdc(4)->NumGridFilt(), 1);
    EXPECT_EQ(s.GetSpdc(4)->GetGridFilt(1)->Intensities(), (TIntArray{1, 2, 1}));

    double lo = 0, hi = 0;
    EXPECT_EQ(s.SpectralRange(3, lo, hi), 0);
    EXPECT_EQ(lo, 1500);
    EXPECT_EQ(hi, 2900);

    const std::string out = Path("saved.txt");
    s.Save(out);
    EXPECT_EQ(s.FileName(), out);
    EXPECT_EQ(ReadAll(out), ReadAll(Data("set_v18.txt")));
}

TEST_F(SpdcFile, SaveAndLoadRoundTripOfEveryMode) {
    TSpdcSet s;
    for (int m = 1; m < kSpdcModeCount; ++m) {
        ASSERT_GT(s.AddSpdc(static_cast<TSpdcMode>(m), ctRaman, 1, 2, "C", "M", "dc1*2", 1.5, 2.5,
                            3.5, 4.5, blLinear, m == smTriCorrOnly ? 0 : 7),
                  0);
    }
    s.GetSpdc(smIntGridFilt)->AddGridFilter({3, 2, 1}, 1, 2, 3, 4, 1, 2);
    const std::string out = Path("all.txt");
    s.Save(out);
    TSpdcSet t;
    int32_t count = 0;
    ASSERT_EQ(t.LoadUnchecked(out, count), 0);
    ASSERT_EQ(count, kSpdcModeCount - 1);
    for (int i = 1; i <= count; ++i) {
        EXPECT_EQ(t.GetSpdc(i)->AsString(), s.GetSpdc(i)->AsString()) << i;
        EXPECT_TRUE(t.GetSpdc(i)->IsEqual(*s.GetSpdc(i))) << i;
    }
}

TEST_F(SpdcFile, Version13TemplatesGetFiveNeighbours) {
    TSpdcSet s;
    int32_t count = 0;
    ASSERT_EQ(s.LoadUnchecked(Data("set_v13.txt"), count), 0);
    ASSERT_EQ(count, 2);  // the undefined and the short line are skipped
    const TSpdc& t = *s.GetSpdc(1);
    EXPECT_EQ(t.Mode(), smCorrTempl);
    EXPECT_EQ(t.BLNeighb(), 5);
    EXPECT_EQ(t.Group(), 2);
    EXPECT_EQ(t.Caption(), "Tmpl");
    EXPECT_EQ(t.Version(), 13);
    EXPECT_EQ(s.GetSpdc(2)->ParA1(), 1650);
    EXPECT_EQ(s.GetSpdc(2)->BLNeighb(), 3);
}

TEST_F(SpdcFile, OldestLayoutWithLfLineEnds) {
    TSpdcSet s;
    int32_t count = 0;
    ASSERT_EQ(s.LoadUnchecked(Data("set_oldest.txt"), count), 0);
    ASSERT_EQ(count, 2);
    const TSpdc& p = *s.GetSpdc(1);
    EXPECT_EQ(p.Mode(), smPeak);
    EXPECT_EQ(p.BLMode(), blLinear);
    EXPECT_EQ(p.ParA1(), 1600);
    EXPECT_EQ(p.ParB2(), 1700);
    EXPECT_EQ(p.ContentType(), ctIRspec);
    EXPECT_EQ(p.ColorMap(), "Gray");
    EXPECT_EQ(p.Version(), 12);
    EXPECT_EQ(s.GetSpdc(2)->Name(), "DC0002");
    EXPECT_EQ(s.GetSpdc(2)->ParB1(), 1400);
}

TEST_F(SpdcFile, OnlyUndefinedLinesLoadAsAnEmptySet) {
    TSpdcSet s;
    s.AddSpdc(smPeak, ctIRspec, 0, 0, "", "", "", 1, 0, 0, 0, blNone, 4);
    int32_t count = -1;
    EXPECT_EQ(s.LoadUnchecked(Data("set_undefined.txt"), count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(s.NumSpdcs(), 0);
}

TEST_F(SpdcFile, BinaryVersion12Records) {
    TSpdcSet s;
    int32_t count = 0;
    ASSERT_EQ(s.LoadUnchecked(Data("set_v12.bin"), count), 0);
    // The unused record, the one with a mode beyond the enumeration and the trailing
    // partial record are skipped.
    ASSERT_EQ(count, 2);
    const TSpdc& p = *s.GetSpdc(1);
    EXPECT_EQ(p.Mode(), smPeak);
    EXPECT_EQ(p.Group(), 2);
    EXPECT_EQ(p.Name(), "DC0001");
    EXPECT_EQ(p.Caption(), "Peak");
    EXPECT_EQ(p.ColorMap(), "Gray");
    EXPECT_EQ(p.ParA1(), 1600);
    EXPECT_EQ(p.ParB1(), 1500);
    EXPECT_EQ(p.ParB2(), 1700);
    EXPECT_EQ(p.BLMode(), blLinear);
    EXPECT_EQ(p.BLNeighb(), 6);
    EXPECT_EQ(p.Version(), 18);
    EXPECT_EQ(p.ContentType(), ctUndefined);
    EXPECT_EQ(p.ParA2(), 0);
    const TSpdc& a = *s.GetSpdc(2);
    EXPECT_EQ(a.Mode(), smArea);
    EXPECT_EQ(a.Caption(), "ABCDEFGHIJKLMNOP");  // length byte 200 is cut to the field
    EXPECT_EQ(a.ColorMap(), "jet");
}

TEST_F(SpdcFile, ClassificationOfTheFirstBytes) {
    struct Row {
        const char* name;
        std::string bytes;
        int32_t result;
    } rows[] = {
        {"nothing", "", -4},
        {"binary version 0", std::string("\0\1", 2), -4},
        {"binary version 5", std::string("\5\1", 2), -5},
        {"text version 11", "11 3\r\n", -5},
        {"binary version 13", std::string("\x0d\x01", 2) + std::string(134, '\0'), -1},
        {"binary version 18", std::string("\x12\x01", 2), -1},
        {"9 and a blank", "9 1\r\n", -3},
        {"text version 19", "19 0\r\n", -3},
        {"letter after a digit", "1A 0\r\n", -3},
        {"text version 12 without lines", "12 0\r\n", 0},
        {"binary 12 shorter than a record", "\x0c", 0},
        {"header only, no count", "18", 0},
    };
    for (const Row& r : rows) {
        TSpdcSet s;
        s.AddSpdc(smPeak, ctIRspec, 0, 0, "", "", "", 1, 0, 0, 0, blNone, 4);
        int32_t count = -1;
        EXPECT_EQ(s.LoadFromBytes(r.bytes, count), r.result) << r.name;
        EXPECT_EQ(count, 0) << r.name;
        EXPECT_EQ(s.NumSpdcs(), 0) << r.name;
    }
}

TEST_F(SpdcFile, MissingNamesAndFiles) {
    TSpdcSet s;
    int32_t count = -1;
    EXPECT_EQ(s.LoadUnchecked("", count), -3);
    EXPECT_EQ(s.LoadUnchecked(Path("missing.txt"), count), -4);
    std::ofstream(Path("empty.txt")).close();
    EXPECT_EQ(s.LoadUnchecked(Path("empty.txt"), count), -4);
    EXPECT_EQ(s.LoadUnchecked(dir.string(), count), -4);  // a directory is no file
    EXPECT_EQ(count, 0);
}

TEST_F(SpdcFile, MalformedIntegersRaiseAndLeaveTheSetEmpty) {
    const std::string good = "DC0001|18|smPeak|blNone| 1.6E+03|4|0|irspec;0|P|Gray\r\n";
    const char* bad[] = {
        "18 x\r\n",
        "18x 1\r\n",
        "18 2\r\nDC0001|18|smPeak|blNone| 1.6E+03|four|0|irspec;0|P|Gray\r\n",
        "18 2\r\nDC0001|18|smIntGridFilt|blNone|1[1;2;3;4;0;0;1;x;]|4|0|irspec;0|P|Gray\r\n",
    };
    for (const char* tail : bad) {
        TSpdcSet s;
        std::string bytes = std::string(tail).rfind("18 2", 0) == 0
                                ? std::string("18 2\r\n") + good + (std::string(tail).substr(6))
                                : std::string(tail) + good;
        s.Save(Path("before.txt"));  // gives the set a file name that loading must drop
        int32_t count = -1;
        EXPECT_THROW(s.LoadFromBytes(bytes, count), EConvertError) << tail;
        EXPECT_EQ(s.NumSpdcs(), 0) << tail;
        EXPECT_EQ(count, 0) << tail;
        EXPECT_EQ(s.FileName(), "") << tail;
    }
}

TEST_F(SpdcFile, FailedSaveRaisesAndRecordsNoName) {
    TSpdcSet s;
    s.AddSpdc(smPeak, ctIRspec, 0, 0, "", "", "", 1, 0, 0, 0, blNone, 4);
    EXPECT_THROW(s.Save(Path("no/such/dir/set.txt")), EInOutError);
    EXPECT_EQ(s.FileName(), "");
    fs::create_directories(dir / "taken");
    EXPECT_THROW(s.Save(Path("taken")), EInOutError);
    EXPECT_TRUE(fs::is_directory(dir / "taken"));
    EXPECT_EQ(s.FileName(), "");
}

}  // namespace
}  // namespace velt
