// Pixel attributes of TMetaData: packed access, operations, the attribute map file.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "platform/files.h"

namespace velt {
namespace {

class Attrib : public ::testing::Test {
protected:
    void SetUp() override {
        md.ResizeContainers(3, 2, 1, 1);
        md.Clear();
    }
    TMetaData md;
};

TEST_F(Attrib, LayerAccessTouchesOnlyItsByte) {
    md.SetPixAttribRaw(2, 1, 0x11223344);
    md.SetPixAttrib(2, 2, 1, 5);
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(2, 1)), 0x11220544u);
    md.SetPixAttrib(5, 2, 1, 7);  // no such layer
    md.SetPixAttrib(0, 2, 1, 7);
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(2, 1)), 0x11220544u);
    EXPECT_EQ(md.PixAttrib(1, 2, 1), 0x44);
    EXPECT_EQ(md.PixAttrib(2, 2, 1), 5);
    EXPECT_EQ(md.PixAttrib(4, 2, 1), 0x11);
    EXPECT_EQ(md.PixAttrib(5, 2, 1), 0);
    EXPECT_EQ(md.PixAttrib(1, 4, 1), 0);
    md.SetPixAttrib(3, 2, 1, 0x1FF);  // low 8 bits only
    EXPECT_EQ(md.PixAttrib(3, 2, 1), 0xFF);
    // Raw writes clear bit 7 of every byte.
    md.SetPixAttribRaw(1, 2, -1);
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(1, 2)), 0x7F7F7F7Fu);
    md.SetPixAttribRaw(0, 2, 5);
    EXPECT_EQ(md.PixAttribRaw(0, 2), 0);
}

TEST_F(Attrib, Names) {
    md.SetPixAttribNames(0, "zero");
    md.SetPixAttribNames(127, "last");
    md.SetPixAttribNames(128, "no");
    md.SetPixAttribNames(-1, "no");
    EXPECT_EQ(md.PixAttribNames(0), "zero");
    EXPECT_EQ(md.PixAttribNames(127), "last");
    EXPECT_EQ(md.PixAttribNames(128), "");
    EXPECT_EQ(md.PixAttribNames(-1), "");
    md.SetPixAttribRaw(1, 1, 3);
    md.ResetPixAttrib();
    EXPECT_EQ(md.PixAttribNames(0), "");
    EXPECT_EQ(md.PixAttribRaw(1, 1), 0);
}

TEST_F(Attrib, FillPixAttrib) {
    md.SetPixAttribRaw(1, 1, 0x01010101);
    EXPECT_EQ(md.FillPixAttrib(0, 5), -2);
    EXPECT_EQ(md.FillPixAttrib(5, 500), -2);  // the layer is checked first
    EXPECT_EQ(md.FillPixAttrib(2, 128), -1);
    EXPECT_EQ(md.FillPixAttrib(2, -1), -1);
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(1, 1)), 0x01010101u);
    EXPECT_EQ(md.FillPixAttrib(3, 127), 0);
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(1, 1)), 0x017F0101u);
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(3, 2)), 0x007F0000u);
}

TEST_F(Attrib, ShiftDownCollapsesNames) {
    for (int v = 0; v <= 3; ++v) md.SetPixAttribNames(v, "N" + std::to_string(v));
    md.SetPixAttribNames(127, "N127");
    md.SetPixAttrib(1, 1, 1, 1);
    md.SetPixAttrib(1, 2, 1, 2);
    md.SetPixAttrib(1, 3, 1, 3);
    md.SetPixAttrib(4, 3, 1, 3);
    md.ShiftPixAttrib(0, -2, true);
    EXPECT_EQ(md.PixAttribNames(0), "N0|N1|N2");
    EXPECT_EQ(md.PixAttribNames(1), "N3");
    EXPECT_EQ(md.PixAttribNames(2), "");
    EXPECT_EQ(md.PixAttribNames(125), "N127");
    EXPECT_EQ(md.PixAttribNames(126), "");
    EXPECT_EQ(md.PixAttribNames(127), "");
    EXPECT_EQ(md.PixAttrib(1, 1, 1), 0);
    EXPECT_EQ(md.PixAttrib(1, 2, 1), 0);
    EXPECT_EQ(md.PixAttrib(1, 3, 1), 1);
    EXPECT_EQ(md.PixAttrib(4, 3, 1), 1);  // layer 0 shifts all four layers
}

TEST_F(Attrib, ShiftUpOneLayerClampsAt127) {
    md.SetPixAttribNames(0, "A");
    md.SetPixAttribNames(1, "B");
    md.SetPixAttribNames(124, "X");
    md.SetPixAttribNames(125, "Y");
    md.SetPixAttribNames(127, "Z");
    md.SetPixAttrib(2, 1, 1, 125);
    md.SetPixAttrib(2, 2, 1, 1);
    md.SetPixAttrib(1, 2, 1, 1);
    md.ShiftPixAttrib(2, 3, true);
    EXPECT_EQ(md.PixAttrib(2, 1, 1), 127);
    EXPECT_EQ(md.PixAttrib(2, 2, 1), 4);
    EXPECT_EQ(md.PixAttrib(1, 2, 1), 1);           // other layers stay
    EXPECT_EQ(md.PixAttribNames(127), "|X|Y||Z");  // values 124 .. 127 collapse
    EXPECT_EQ(md.PixAttribNames(3), "A");
    EXPECT_EQ(md.PixAttribNames(4), "B");
    EXPECT_EQ(md.PixAttribNames(0), "");
    EXPECT_EQ(md.PixAttribNames(2), "");
    EXPECT_EQ(md.PixAttribNames(126), "");  // name of 123 (empty) moved here
}

TEST_F(Attrib, ShiftDoesNothingForBadArguments) {
    md.SetPixAttrib(1, 1, 1, 9);
    md.SetPixAttribNames(9, "nine");
    md.ShiftPixAttrib(5, 3, true);
    md.ShiftPixAttrib(-1, 3, true);
    md.ShiftPixAttrib(1, 0, true);
    EXPECT_EQ(md.PixAttrib(1, 1, 1), 9);
    EXPECT_EQ(md.PixAttribNames(9), "nine");
    md.ShiftPixAttrib(1, -1000, false);  // clamped to -127, names stay
    EXPECT_EQ(md.PixAttrib(1, 1, 1), 0);
    EXPECT_EQ(md.PixAttribNames(9), "nine");
}

TEST_F(Attrib, PurifyMovesValuesDownWithNames) {
    md.SetPixAttribNames(0, "none");
    md.SetPixAttribNames(1, "one");
    md.SetPixAttribNames(5, "five");
    md.SetPixAttribNames(9, "unused");
    md.SetPixAttrib(1, 1, 1, 1);
    md.SetPixAttrib(3, 2, 2, 5);  // value 0 is in use everywhere else
    md.PurifyPixAttrib();
    EXPECT_EQ(md.PixAttrib(3, 2, 2), 2);
    EXPECT_EQ(md.PixAttrib(1, 1, 1), 1);
    EXPECT_EQ(md.PixAttribNames(2), "five");
    EXPECT_EQ(md.PixAttribNames(5), "");
    EXPECT_EQ(md.PixAttribNames(9), "unused");
    EXPECT_EQ(md.PixAttribNames(0), "none");
}

TEST_F(Attrib, PurifyKeepsConsecutiveValues) {
    md.SetPixAttribNames(2, "two");
    md.SetPixAttrib(1, 1, 1, 1);
    md.SetPixAttrib(2, 1, 1, 2);
    const TInt2DArray before = md.PixAttribArray();
    md.PurifyPixAttrib();
    EXPECT_EQ(md.PixAttribArray(), before);
    EXPECT_EQ(md.PixAttribNames(2), "two");
}

TEST_F(Attrib, PurifyMovesOntoZeroWhenZeroIsUnused) {
    // Every byte of every pixel carries 3, 7 or 8: they become 0, 1, 2.
    md.FillPixAttrib(1, 3);
    md.FillPixAttrib(2, 7);
    md.FillPixAttrib(3, 8);
    md.FillPixAttrib(4, 3);
    md.SetPixAttribNames(3, "c");
    md.SetPixAttribNames(7, "g");
    md.SetPixAttribNames(8, "h");
    md.PurifyPixAttrib();
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(2, 2)), 0x00020100u);
    EXPECT_EQ(md.PixAttribNames(0), "c");
    EXPECT_EQ(md.PixAttribNames(1), "g");
    EXPECT_EQ(md.PixAttribNames(2), "h");
    EXPECT_EQ(md.PixAttribNames(7), "");
}

TEST_F(Attrib, CopyToAndFromArrays) {
    md.SetPixAttribRaw(3, 2, 0x01020304);
    TInt2DArray a;
    EXPECT_EQ(md.CopyPixAttribToArray(5, a), -1);
    EXPECT_EQ(md.CopyPixAttribToArray(-1, a), -1);
    EXPECT_EQ(md.CopyPixAttribToArray(0, a), 0);
    EXPECT_EQ(a, md.PixAttribArray());
    EXPECT_EQ(md.CopyPixAttribToArray(3, a), 0);
    EXPECT_EQ(a.SizeX(), 3);
    EXPECT_EQ(a[2][1], 2);
    EXPECT_EQ(a[0][0], 0);

    TInt2DArray src(3, 2);
    src.Fill(0x1FF);
    EXPECT_EQ(md.CopyPixAttribFromArray(6, src), -2);
    EXPECT_EQ(md.CopyPixAttribFromArray(6, TInt2DArray(2, 2)), -1);  // -1 wins
    EXPECT_EQ(md.CopyPixAttribFromArray(1, TInt2DArray(2, 2)), -1);
    EXPECT_EQ(md.CopyPixAttribFromArray(2, src), 0);
    EXPECT_EQ(static_cast<uint32_t>(md.PixAttribRaw(3, 2)), 0x0102FF04u);
    src.Fill(-1);
    EXPECT_EQ(md.CopyPixAttribFromArray(0, src), 0);  // whole words, not masked
    EXPECT_EQ(md.PixAttribRaw(1, 1), -1);
}

TEST_F(Attrib, TransposeSwapsBothArrays) {
    md.SetPixAttribRaw(3, 1, 77);
    md.SetPixMask(3, 1, 9);
    EXPECT_TRUE(md.PixMaskAttribTranspose());
    EXPECT_EQ(md.PixAttribArray().SizeX(), 2);
    EXPECT_EQ(md.PixAttribArray().SizeY(), 3);
    EXPECT_EQ(md.PixAttribArray()[0][2], 77);
    EXPECT_EQ(md.PixMaskArray()[0][2], 9);
    EXPECT_EQ(md.SizeX(), 3);  // the caller exchanges the sizes
}

// ---- Attribute map file ----

std::string DataFile(const char* n) { return std::string(VELT_TEST_DATA) + "/" + n; }
std::string TempPath(const std::string& name) {
    return (std::filesystem::path(VELT_BINARY_DIR) / ("test_attrib_" + name)).string();
}

TEST_F(Attrib, MapWriterMatchesHandMadeFile) {
    md.SetPixAttribRaw(1, 1, 1);
    md.SetPixAttribRaw(2, 1, 2);
    md.SetPixAttribRaw(3, 1, 3);
    md.SetPixAttrib(4, 2, 2, 127);
    md.SetPixAttrib(1, 3, 2, 2);
    md.SetPixAttrib(2, 3, 2, 1);
    const std::string out = TempPath("golden.pcmp");
    EXPECT_EQ(md.SavePixAttribMap(out, "pixel attribute\tmap\x01"), 0);
    std::string got, want;
    ASSERT_TRUE(ReadFileBytes(out, got));
    ASSERT_TRUE(ReadFileBytes(DataFile("attrib_3x2.pcmp"), want));
    EXPECT_EQ(got, std::string(want).replace(want.find("attribute map"), 13, "attributemap"));
    EXPECT_EQ(FormatPixAttribMap(md.PixAttribArray(), "pixel attribute map"), want);
}

TEST_F(Attrib, MapReaderLoadsHandMadeFile) {
    EXPECT_EQ(md.LoadPixAttribMap(DataFile("attrib_3x2.pcmp")), 0);
    EXPECT_EQ(md.PixAttribRaw(3, 1), 3);
    EXPECT_EQ(md.PixAttrib(4, 2, 2), 127);
    EXPECT_EQ(md.PixAttribRaw(3, 2), 258);
}

TEST_F(Attrib, MapWriterErrors) {
    TInt2DArray none(0, 5);
    EXPECT_EQ(WritePixAttribMapFile(none, TempPath("x.pcmp"), "id"), -1);
    EXPECT_EQ(WritePixAttribMapFile(TInt2DArray(5, 0), TempPath("x.pcmp"), "id"), -1);
    EXPECT_EQ(md.SavePixAttribMap("", "id"), -1);
    EXPECT_EQ(md.SavePixAttribMap("/nonexistent-dir/a.pcmp", "id"), -2);
}

TEST_F(Attrib, MapRoundTripWithNegativeWords) {
    TInt2DArray a(4, 7);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 7; ++y) a[x][y] = (x - 2) * 1000003 * (y + 1);
    a[3][6] = INT32_MIN;
    const std::string out = TempPath("round.pcmp");
    ASSERT_EQ(WritePixAttribMapFile(a, out, "id"), 0);
    TInt2DArray b;
    EXPECT_EQ(ReadPixAttribMapFile(out, b), 0);
    EXPECT_EQ(a, b);
}

TEST_F(Attrib, MapReaderToleratesLayout) {
    // Values may spread over lines; the rest of each row's line is skipped.
    TInt2DArray a;
    EXPECT_EQ(ParsePixAttribMap("1\nid\n2 2\n1\n2 junk\n3 4\n", a), 0);
    EXPECT_EQ(a[0][0], 1);
    EXPECT_EQ(a[1][0], 2);
    EXPECT_EQ(a[0][1], 3);
    EXPECT_EQ(a[1][1], 4);
}

TEST_F(Attrib, MapReaderReadsEmptyRowsOfAMapWithoutColumns) {
    TInt2DArray a;
    EXPECT_EQ(ParsePixAttribMap("1\r\nid\r\n0 2\r\n\r\n\r\n", a), 0);
    EXPECT_EQ(a.SizeX(), 0);
    EXPECT_EQ(a.SizeY(), 2);
}

TEST_F(Attrib, MapReaderRejectsBadInputAndKeepsTheArray) {
    struct Case {
        const char* name;
        std::string bytes;
        int32_t code;
    };
    const Case cases[] = {
        {"three_size_fields", "1\r\nid\r\n3 2 1\r\n", -2},
        {"one_size_field", "1\r\nid\r\n3\r\n", -2},
        {"empty", "", -1},
        {"bad_format_number", "x\r\nid\r\n1 1\r\n5 \r\n", -1},
        {"no_size_line", "1\r\nid\r\n", -1},
        {"size_not_a_number", "1\r\nid\r\n3 b\r\n", -1},
        {"negative_size", "1\r\nid\r\n-3 2\r\n1 2 3 \r\n", -1},
        {"truncated_values", "1\r\nid\r\n3 2\r\n1 2 3 \r\n4 5 \r\n", -1},
        {"not_a_number", "1\r\nid\r\n2 1\r\n1 x \r\n", -1},
        {"value_beyond_32_bits", "1\r\nid\r\n1 1\r\n4294967296 \r\n", -1},
        {"huge_sizes", "1\r\nid\r\n2000000000 2000000000\r\n0 \r\n", -1},
        {"no_columns_many_rows", "1\n\n0 2147483647\n", -1},
        {"no_columns_rows_beyond_lines", "1\r\nid\r\n0 3\r\n\r\n\r\n", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        md.SetPixAttribRaw(2, 2, 17);
        const TInt2DArray before = md.PixAttribArray();
        EXPECT_EQ(md.LoadPixAttribMapFromBytes(c.bytes), c.code);
        EXPECT_EQ(md.PixAttribArray(), before);
    }
    EXPECT_EQ(md.LoadPixAttribMap(TempPath("missing.pcmp")), -1);
}

}  // namespace
}  // namespace velt
