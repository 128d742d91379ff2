// Colour palette of the palette editor: editing rules, cell texts and the ".colmap" file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <sstream>
#include <string>

#include "dialogs/colmapfile.h"
#include "platform/colors.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

std::string ReadData(const char* name) {
    std::string bytes;
    EXPECT_TRUE(ReadFileBytes(fs::path(VELT_TEST_DATA) / name, bytes)) << name;
    return bytes;
}

// The colours of the hand-made fixtures (written by a small script, not by our writer).
TColor FixtureColor(int r) { return RGBColor(r % 256, (r * 3) % 256, (r * 7) % 256); }

fs::path TempDir(const std::string& name) {
    fs::path d =
        fs::temp_directory_path() / ("velt_colmap_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

// ---- editing rules ---------------------------------------------------------------------

// The factory palettes: the four named ones, each from its first to its last colour; the
// viridis-like one grows in brightness, the diverging one is white in its middle.
TEST(FactoryPalettes, NamedRampsWithTheirEnds) {
    struct Row {
        const char* name;
        TColor first, last;
    } rows[] = {
        {"viridis", RGBColor(0x44, 0x01, 0x54), RGBColor(0xFD, 0xE7, 0x25)},
        {"hot", RGBColor(0, 0, 0), RGBColor(255, 255, 255)},
        {"jet", RGBColor(0, 0, 0x7F), RGBColor(0x7F, 0, 0)},
        {"diverging", RGBColor(0x21, 0x66, 0xAC), RGBColor(0xB2, 0x18, 0x2B)},
    };
    ASSERT_EQ(FactoryPalettes().size(), std::size(rows));
    for (const Row& r : rows) {
        const TColorPalette* p = FindFactoryPalette(r.name);
        ASSERT_NE(p, nullptr) << r.name;
        EXPECT_EQ(p->Color(1), r.first) << r.name;
        EXPECT_EQ(p->Color(kPaletteSize), r.last) << r.name;
        EXPECT_TRUE(p->Pivot(1) && p->Pivot(kPaletteSize)) << r.name;
        EXPECT_GT(p->PivotRows().size(), 2u) << r.name;
    }
    EXPECT_EQ(FindFactoryPalette("grey scale"), nullptr);
    EXPECT_EQ(FindFactoryPalette(""), nullptr);
    auto brightness = [](TColor c) {
        return 0.3 * RedOf(c) + 0.59 * GreenOf(c) + 0.11 * BlueOf(c);
    };
    const TColorPalette& viridis = *FindFactoryPalette("viridis");
    for (int32_t row = 50; row <= kPaletteSize; row += 50)
        EXPECT_GT(brightness(viridis.Color(row)), brightness(viridis.Color(row - 50))) << row;
    const TColor middle = FindFactoryPalette("diverging")->Color(kPaletteSize / 2);
    EXPECT_GT(std::min({RedOf(middle), GreenOf(middle), BlueOf(middle)}), 230);
    // A factory palette is a palette like any other: its file reads back the same.
    TColorPalette back;
    ReadColMap(ColMapFileBytes(*FindFactoryPalette("jet")), back);
    EXPECT_EQ(back, *FindFactoryPalette("jet"));
}

TEST(PaletteRules, NewPaletteHasTheEndRowsAsPivots) {
    TColorPalette p;
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 500}));
    EXPECT_EQ(p.Color(1), kClearedPaletteColor);
    EXPECT_EQ(p.Color(0), 0);
    p.SetColor(501, 5);  // ignored
    p.SetPivot(0, true);
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 500}));
}

TEST(PaletteRules, InterpolationWithThreePivotsGivesTwoRamps) {
    TColorPalette p;
    p.SetColor(1, kRed);
    p.SetColor(250, kGreen);
    p.SetColor(500, kBlue);
    p.SetPivot(250, true);
    p.SetColor(100, 0x123456);  // a stray colour between pivots is overwritten
    p.Interpolate();
    EXPECT_EQ(p.Color(1), kRed);
    EXPECT_EQ(p.Color(250), kGreen);
    EXPECT_EQ(p.Color(500), kBlue);
    // Red to green over rows 1 .. 250: t = (k - 1) / 249, channels truncated.
    for (int k : {2, 100, 125, 249}) {
        const double t = (k - 1) / 249.0;
        EXPECT_EQ(p.Color(k),
                  RGBColor(static_cast<int>(255 - 255 * t), static_cast<int>(255 * t), 0))
            << k;
    }
    // Green to blue over rows 250 .. 500.
    for (int k : {251, 375, 499}) {
        const double t = (k - 250) / 250.0;
        EXPECT_EQ(p.Color(k),
                  RGBColor(0, static_cast<int>(255 - 255 * t), static_cast<int>(255 * t)))
            << k;
    }
    EXPECT_EQ(p.Color(375), RGBColor(0, 127, 127));
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 250, 500}));
}

TEST(PaletteRules, InterpolationWithDefaultPivotsGivesOneRamp) {
    TColorPalette p;
    p.SetColor(1, 0x000000);
    p.SetColor(500, 0xFFFFFF);
    p.SetColor(300, kRed);
    p.Interpolate();
    for (int k = 1; k <= 500; ++k) {
        const int v = static_cast<int>(255 * ((k - 1) / 499.0));
        ASSERT_EQ(p.Color(k), RGBColor(v, v, v)) << k;
    }
}

TEST(PaletteRules, InterpolationWithAdjacentPivotsKeepsThem) {
    TColorPalette p;
    for (int r = 1; r <= 500; ++r) p.SetColor(r, FixtureColor(r));
    p.SetPivot(2, true);
    p.SetPivot(499, true);
    p.Interpolate();
    EXPECT_EQ(p.Color(1), FixtureColor(1));
    EXPECT_EQ(p.Color(2), FixtureColor(2));
    EXPECT_EQ(p.Color(499), FixtureColor(499));
    EXPECT_EQ(p.Color(500), FixtureColor(500));
}

TEST(PaletteRules, MirrorReversesAndTwiceRestores) {
    TColorPalette p;
    for (int r = 1; r <= 500; ++r) p.SetColor(r, FixtureColor(r));
    p.SetPivot(10, true);
    p.SetPivot(300, true);
    const TColorPalette original = p;
    p.Mirror();
    EXPECT_EQ(p.Color(1), FixtureColor(500));
    EXPECT_EQ(p.Color(500), FixtureColor(1));
    EXPECT_EQ(p.Color(251), FixtureColor(250));
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 201, 491, 500}));
    p.Mirror();
    EXPECT_EQ(p, original);
}

TEST(PaletteRules, WholePaletteOperations) {
    struct Row {
        const char* name;
        void (TColorPalette::*op)();
        TColor in, out;
    };
    const Row rows[] = {
        {"invert", &TColorPalette::Invert, 0x102030, 0xEFDFCF},
        {"invert black", &TColorPalette::Invert, 0x000000, 0xFFFFFF},
        {"swap red blue", &TColorPalette::SwapRedBlue, 0x0A0B0C, 0x0C0B0A},
        {"clear", &TColorPalette::Clear, 0x123456, 0xDFDBD5},
    };
    for (const Row& row : rows) {
        TColorPalette p;
        p.SetPivot(42, true);
        for (int r = 1; r <= 500; ++r) p.SetColor(r, row.in);
        (p.*row.op)();
        for (int r : {1, 42, 500}) EXPECT_EQ(p.Color(r), row.out) << row.name << " row " << r;
        EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 42, 500})) << row.name;
    }
}

TEST(PaletteRules, PivotTogglingKeepsTheEndRows) {
    TColorPalette p;
    EXPECT_FALSE(p.TogglePivot(1));
    EXPECT_FALSE(p.TogglePivot(500));
    EXPECT_TRUE(p.TogglePivot(2));
    EXPECT_TRUE(p.TogglePivot(499));
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 2, 499, 500}));
    EXPECT_TRUE(p.TogglePivot(2));
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 499, 500}));
    p.SetPivot(77, true);
    p.ClearPivots();
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 500}));
}

TEST(PaletteRules, PivotNavigation) {
    TColorPalette p;
    p.SetPivot(100, true);
    p.SetPivot(300, true);
    struct Row {
        int from, next, prev;
    } rows[] = {{1, 100, 1},     {50, 100, 1},    {100, 300, 1}, {101, 300, 100}, {300, 500, 100},
                {499, 500, 300}, {500, 500, 300}, {-7, 100, 1},  {900, 500, 300}};
    for (const Row& r : rows) {
        EXPECT_EQ(p.NextPivot(r.from), r.next) << r.from;
        EXPECT_EQ(p.PrevPivot(r.from), r.prev) << r.from;
    }
}

TEST(PaletteRules, ContrastColor) {
    struct Row {
        TColor c, want;
    } rows[] = {
        {0x000000, 0xFFFFFF},
        {0xFFFFFF, 0x000000},
        {0x0000FF, 0xFFFFFF},  // red: 76.5
        {0x00FF00, 0x000000},  // green: 150.45
        {0xFF0000, 0xFFFFFF},  // blue: 28.05
        {RGBColor(140, 140, 140), 0x000000},
        {RGBColor(139, 139, 139), 0xFFFFFF},
        {0xDFDBD5, 0x000000},
    };
    for (const Row& r : rows) EXPECT_EQ(ContrastColor(r.c), r.want) << std::hex << r.c;
}

TEST(PaletteRules, CellTexts) {
    EXPECT_EQ(ColorEditText(0x00FF00), "00FF00");
    EXPECT_EQ(ColorEditText(0xABCDEF), "ABCDEF");
    EXPECT_EQ(ColorEditText(static_cast<TColor>(0xFF00000Fu)), "00000F");  // top byte not shown
    EXPECT_EQ(PaletteRowName(1), "0001");
    EXPECT_EQ(PaletteRowName(500), "0500");

    struct Row {
        const char* name;
        const char* text;
        bool ok;
        TColor value;
    } rows[] = {
        {"green", "00FF00", true, 0x00FF00},
        {"lower case", "abcdef", true, 0xABCDEF},
        {"short", "F", true, 0x00000F},
        {"top byte cleared", "12345678", true, 0x345678},
        {"leading zeros beyond 8", "000000000FF", true, 0xFF},
        {"too large", "123456789", false, 0},
        {"empty", "", false, 0},
        {"not hex", "00GG00", false, 0},
        {"dollar", "$FF", false, 0},
        {"blank", " FF", false, 0},
        {"minus", "-1", false, 0},
    };
    for (const Row& r : rows) {
        TColor c = 0x777777;
        EXPECT_EQ(ParseColorEditText(r.text, c), r.ok) << r.name;
        EXPECT_EQ(c, r.ok ? r.value : 0x777777) << r.name;
    }
}

// ---- the file --------------------------------------------------------------------------

TEST(ColMapFile, ReadsTheHandMadeFile) {
    TColorPalette p;
    ReadColMap(ReadData("pivots_1_100_500.colmap"), p);
    for (int r = 1; r <= 500; ++r) ASSERT_EQ(p.Color(r), FixtureColor(r)) << r;
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 100, 500}));
}

TEST(ColMapFile, WriterMatchesTheHandMadeFileByteForByte) {
    TColorPalette p;
    for (int r = 1; r <= 500; ++r) p.SetColor(r, FixtureColor(r));
    p.SetPivot(100, true);
    const std::string bytes = ColMapFileBytes(p);
    EXPECT_EQ(bytes, ReadData("pivots_1_100_500.colmap"));
    EXPECT_TRUE(bytes.ends_with("\r\n3\r\n1\r\n100\r\n500\r\n"));
}

TEST(ColMapFile, PivotCountZeroGivesTheEndRows) {
    TColorPalette p;
    p.SetPivot(42, true);
    ReadColMap(ReadData("pivots_none.colmap"), p);
    EXPECT_EQ(p.PivotRows(), (std::vector<int32_t>{1, 500}));
    EXPECT_EQ(p.Color(250), FixtureColor(250));
}

TEST(ColMapFile, RoundTripThroughAFileUnderAGermanLocale) {
    std::locale old = std::locale::global(std::locale("de_DE.UTF-8"));
    const fs::path dir = TempDir("roundtrip");
    TColorPalette p;
    for (int r = 1; r <= 500; ++r)
        p.SetColor(r, static_cast<TColor>(0x01000000u * (r % 3)) | FixtureColor(r));
    p.SetPivot(7, true);
    p.SetPivot(333, true);
    WriteColMapFile(dir / "a.colmap", p);
    TColorPalette q;
    ReadColMapFile(dir / "a.colmap", q);
    EXPECT_EQ(q, p);  // also the top bytes of the colours survive
    std::locale::global(old);
    fs::remove_all(dir);
}

TEST(ColMapFile, FailedWriteKeepsTheOldFile) {
    const fs::path dir = TempDir("failed");
    TColorPalette p;
    EXPECT_THROW(WriteColMapFile(dir / "missing" / "x.colmap", p), EInOutError);
    // A directory in the way of the target: the rename fails, nothing is left behind.
    fs::create_directories(dir / "taken.colmap");
    EXPECT_THROW(WriteColMapFile(dir / "taken.colmap", p), EInOutError);
    EXPECT_TRUE(fs::is_directory(dir / "taken.colmap"));
    fs::remove_all(dir);
}

TEST(ColMapFile, MissingFileRaisesInOutError) {
    TColorPalette p;
    EXPECT_THROW(ReadColMapFile("/nonexistent/dir/none.colmap", p), EInOutError);
}

TEST(ColMapFile, TolerantReading) {
    struct Row {
        const char* name;
        std::string bytes;
        std::vector<std::pair<int, TColor>> colors;  // expected (row, colour)
        std::vector<int32_t> pivots;
    };
    const TColor pre = 0x111111;  // the colour every row has before reading
    const Row rows[] = {
        {"LF line ends, blanks and dollar",
         "1 3\n  $0000FF\n00FF00 junk\nFF0000\n1\n2\n",
         {{1, 0x0000FF}, {2, 0x00FF00}, {3, 0xFF0000}, {4, pre}},
         {1, 2, 500}},
        {"unreadable colour line keeps its colour",
         "1 3\r\n0000FF\r\nxyz\r\n\r\n0\r\n",
         {{1, 0x0000FF}, {2, pre}, {3, pre}},
         {1, 500}},
        {"first index above 1",
         "5 6\r\n0000FF\r\n00FF00\r\n1\r\n6\r\n",
         {{4, pre}, {5, 0x0000FF}, {6, 0x00FF00}},
         {1, 6, 500}},
        {"index 0 is skipped", "0 1\r\n0000FF\r\n00FF00\r\n0\r\n", {{1, 0x00FF00}}, {1, 500}},
        {"last index above 500 reads no colour but finds the pivots",
         "499 501\r\n0000FF\r\n0000FF\r\n0000FF\r\n2\r\n10\r\n20\r\n",
         {{499, pre}, {500, pre}},
         {1, 10, 20, 500}},
        {"pivot rows out of range are ignored",
         "1 1\r\n0000FF\r\n3\r\n0\r\n501\r\n-4\r\n",
         {{1, 0x0000FF}},
         {1, 500}},
        {"pivot rows in any order",
         "1 1\r\n0000FF\r\n3\r\n300\r\n20\r\n300\r\n",
         {},
         {1, 20, 300, 500}},
        {"missing pivot block", "1 2\r\n0000FF\r\n00FF00\r\n", {{2, 0x00FF00}}, {1, 500}},
        {"truncated colour block", "1 500\r\n0000FF\r\n", {{1, 0x0000FF}, {2, pre}}, {1, 500}},
        {"more pivots announced than present",
         "1 1\r\n0000FF\r\n1000000\r\n7\r\n",
         {},
         {1, 7, 500}},
        {"first index above last", "9 3\r\n1\r\n42\r\n", {{1, pre}}, {1, 42, 500}},
        {"huge index span", "-2147483648 2147483647\r\n0000FF\r\n", {{1, pre}}, {1, 500}},
    };
    for (const Row& row : rows) {
        TColorPalette p;
        for (int r = 1; r <= 500; ++r) p.SetColor(r, pre);
        p.SetPivot(250, true);
        ASSERT_NO_THROW(ReadColMap(row.bytes, p)) << row.name;
        for (auto [r, c] : row.colors) EXPECT_EQ(p.Color(r), c) << row.name << " row " << r;
        EXPECT_EQ(p.PivotRows(), row.pivots) << row.name;
    }
}

TEST(ColMapFile, UnreadableNumbersRaiseInOutErrorAndKeepWhatWasRead) {
    struct Row {
        const char* name;
        std::string bytes;
        TColor row1;                  // colour 1 afterwards
        std::vector<int32_t> pivots;  // pivots afterwards
    };
    const Row rows[] = {
        {"empty file", "", 0x111111, {1, 250, 500}},
        {"one number in the index line", "500\r\n0000FF\r\n", 0x111111, {1, 250, 500}},
        {"words in the index line", "one five\r\n", 0x111111, {1, 250, 500}},
        {"pivot count not a number", "1 1\r\n0000FF\r\nthree\r\n", 0x0000FF, {1, 500}},
        {"negative pivot count", "1 1\r\n0000FF\r\n-1\r\n", 0x0000FF, {1, 500}},
        {"pivot row not a number", "1 1\r\n0000FF\r\n2\r\n40\r\nforty\r\n", 0x0000FF, {1, 40, 500}},
    };
    for (const Row& row : rows) {
        TColorPalette p;
        for (int r = 1; r <= 500; ++r) p.SetColor(r, 0x111111);
        p.SetPivot(250, true);
        EXPECT_THROW(ReadColMap(row.bytes, p), EInOutError) << row.name;
        EXPECT_EQ(p.Color(1), row.row1) << row.name;
        EXPECT_EQ(p.PivotRows(), row.pivots) << row.name;
    }
}

}  // namespace
}  // namespace velt
