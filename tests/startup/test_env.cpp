// Environment values and lists: defaults, colour tables, marked-data colours, recent
// files, colour palettes and the LIBS line descriptor file.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <locale>
#include <map>
#include <string>

#include "core/bm_defs.h"
#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/registry.h"
#include "registry_dir_fixture.h"
#include "startup/commdata_env.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

using EnvTest = TRegistryDirTest;

// ---- settings and fixed tables ----

TEST(EnvDefaults, SettingsAndReferenceDate) {
    ActionLogLevel = 0;
    EscBlocked = true;
    SetDefaultSettings();
    EXPECT_EQ(ActionLogLevel, 1);
    EXPECT_EQ(ActionLogMaxKB, 1000);
    EXPECT_EQ(ErrLogMaxEntries, 200);
    EXPECT_TRUE(EscClosesDialogs);
    EXPECT_FALSE(EscBlocked);
    EXPECT_GE(ThreadCount, 1);
    EXPECT_EQ(ReferenceDate, EncodeDateTime(2024, 2, 8));
}

TEST(EnvDefaults, DirectoryDefaults) {
    HomeDir = "/opt/velt/";
    WorkDir = "/home/u/work";  // the scratch default follows the settled working directory
    EXPECT_EQ(DefaultWorkDir(), "/opt/velt/data/");
    EXPECT_EQ(DefaultDBDir(), "/opt/velt/databases/");
    EXPECT_EQ(DefaultScratchDir(), "/home/u/work/temp/");
    EXPECT_EQ(DefaultScriptDir(), "/opt/velt/scripts/");
    EXPECT_EQ(DefaultOESLinesDB(), "/opt/velt/veltdb_libs.bin");
}

TEST(EnvDefaults, ThreadCountIsProcessorsLessOneAtLeastOne) {
    const std::pair<unsigned, int32_t> rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 2}, {16, 15}};
    for (auto [cpus, want] : rows) EXPECT_EQ(ThreadCountFor(cpus), want) << cpus;
}

TEST(EnvColors, CycleColorsRepeatBlackNavyMaroonGreen) {
    SetCycleColors();
    EXPECT_EQ(CycleColors[0], 0x000000);
    for (int i : {1, 5, 9, 13}) {
        EXPECT_EQ(CycleColors[i], 0x000000) << i;
        EXPECT_EQ(CycleColors[i + 1], 0x800000) << i;
        EXPECT_EQ(CycleColors[i + 2], 0x000080) << i;
        EXPECT_EQ(CycleColors[i + 3], 0x008000) << i;
    }
}

TEST(EnvColors, IndexOrderRepeatsTheMarkerSequence) {
    BuildIndexColors();
    EXPECT_EQ(IndexOrder[0], 3);
    EXPECT_EQ(IndexOrder[51], 2);
    EXPECT_EQ(IndexOrder[52], 3);
    EXPECT_EQ(IndexOrder[127], IndexOrder[127 - 104]);
    // A permutation of the 52 shapes.
    std::array<int, 52> seen{};
    for (int i = 0; i < 52; ++i) ++seen[IndexOrder[i]];
    for (int n : seen) EXPECT_EQ(n, 1);
}

// Entries 32 .. 127 against a table computed with exact fractions by a separate script
// (tests/data/startup/make_index_colors.py).
TEST(EnvColors, IndexColorsMatchIndependentTable) {
    BuildIndexColors();
    EXPECT_EQ(IndexColors[0], 0x000000);
    EXPECT_EQ(IndexColors[3], 0x228B22);
    EXPECT_EQ(IndexColors[31], 0x8080FF);
    std::ifstream in(std::string(VELT_TEST_DATA) + "/index_colors.txt");
    ASSERT_TRUE(in);
    int i = 0, rows = 0;
    std::string hex;
    while (in >> i >> hex) {
        ASSERT_GE(i, 32);
        ASSERT_LT(i, 128);
        EXPECT_EQ(IndexColors[i], std::stoi(hex, nullptr, 16)) << "entry " << i;
        ++rows;
    }
    EXPECT_EQ(rows, 96);
    EXPECT_EQ(IndexColors[32], 0x0000FF);  // hue 0: pure red
    EXPECT_EQ(IndexColors[48], IndexColors[32]);
}

// ---- "ColorMarkedData" ----

TEST(EnvMarkedColors, ReadingTheRegistryText) {
    struct Row {
        const char* Name;
        const char* Text;
        std::array<TColor, 4> Want;
    };
    const std::array<TColor, 4> defaults = {0x0000FF, 0xFF0000, 0xCC00BB, 0x808080};
    const Row rows[] = {
        {"the defaults written out", "FF FF0000 CC00BB 808080", defaults},
        {"comma stops the reading", "$FF,0", {0x0000FF, 0, 0, 0}},
        {"empty keeps the colours", "", defaults},
        {"lower case and extra blanks", "  ff   00ff00 1 2 3", {0xFF, 0x00FF00, 1, 2}},
        {"dollar only at the very start", " $FF 1 2 3", {0, 0, 0, 0}},
        {"fewer than four numbers", "10 20", {0x10, 0x20, 0, 0}},
        {"more than eight digits keep the low bits", "123456789", {0x23456789, 0, 0, 0}},
    };
    for (const Row& r : rows) {
        SetDefaultMarkedColors();
        ReadMarkedColors(r.Text);
        EXPECT_EQ(MarkedColors, r.Want) << r.Name;
    }
}

TEST_F(EnvTest, MarkedColorsFromTheRegistry) {
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, "ColorMarkedData", "00FF00 0000FF"));
    MarkedColors = {1, 2, 3, 4};
    LoadMarkedColors();
    EXPECT_EQ(MarkedColors, (std::array<TColor, 4>{0x00FF00, 0x0000FF, 0, 0}));
    ASSERT_TRUE(RegDeleteValue(RegKeyVeltrano, "ColorMarkedData"));
    LoadMarkedColors();
    EXPECT_EQ(MarkedColors, (std::array<TColor, 4>{0x0000FF, 0xFF0000, 0xCC00BB, 0x808080}));
}

// ---- recent files ----

TEST_F(EnvTest, LastFilesKeepGapsAsEmptyEntries) {
    ASSERT_TRUE(RegWriteString(RegKeyLastFiles, "nfiles", "3"));
    ASSERT_TRUE(RegWriteString(RegKeyLastFiles, "f001", "C:\\data\\a.velt"));
    ASSERT_TRUE(RegWriteString(RegKeyLastFiles, "f003", "/home/b.velt"));
    ASSERT_TRUE(RegWriteString(RegKeyLastFiles, "f004", "beyond the count"));
    LastFiles = {"old"};
    LoadLastFiles();
    EXPECT_EQ(LastFiles, (std::vector<std::string>{"C:\\data\\a.velt", "", "/home/b.velt"}));
}

TEST_F(EnvTest, LastFilesCountAsDwordOrMissing) {
    LastFiles = {"old"};
    LoadLastFiles();
    EXPECT_TRUE(LastFiles.empty());
    ASSERT_TRUE(RegWriteDWord(RegKeyLastFiles, "nfiles", 1));
    ASSERT_TRUE(RegWriteString(RegKeyLastFiles, "f001", "x"));
    LoadLastFiles();
    EXPECT_EQ(LastFiles, std::vector<std::string>{"x"});
}

TEST_F(EnvTest, LastFilesCountThatIsNoNumberRaisesConvertError) {
    ASSERT_TRUE(RegWriteString(RegKeyLastFiles, "nfiles", "two"));
    EXPECT_THROW(LoadLastFiles(), EConvertError);
}

TEST_F(EnvTest, LastFilesHugeCountIsBoundedByThreeDigitNames) {
    ASSERT_TRUE(RegWriteString(RegKeyLastFiles, "nfiles", "2000000000"));
    LoadLastFiles();
    EXPECT_EQ(LastFiles.size(), 999u);
}

// ---- colour palettes ----

TEST_F(EnvTest, ColorMapListHoldsBareNamesOfFilesOnly) {
    WorkDir = (FDir / "work").string() + "/";
    fs::create_directories(FDir / "work/colormaps/sub.colmap");
    fs::create_directories(FDir / "work/colormaps/deeper");
    for (const char* f : {"rainbow.colmap", "Grey.COLMAP", "notes.txt", "deeper/hidden.colmap"})
        std::ofstream(FDir / "work/colormaps" / f) << "x";
    ColorMapList = {"old"};
    LoadColorMapList();
    std::sort(ColorMapList.begin(), ColorMapList.end());
    EXPECT_EQ(ColorMapList, (std::vector<std::string>{"Grey.COLMAP", "rainbow.colmap"}));
}

TEST_F(EnvTest, ColorMapListEmptyWithoutPalettes) {
    WorkDir = (FDir / "nowhere").string() + "/";
    ColorMapList = {"old"};
    LoadColorMapList();
    EXPECT_TRUE(ColorMapList.empty());
}

// ---- "libs_spdc.txt" ----

const TLibsSpdc& Entry(int k) { return LibsSpdcLines.at(static_cast<size_t>(k - 1)); }

void CheckFixtureContents() {
    ASSERT_EQ(LibsSpdcLines.size(), 106u);  // cut to the highest entry used
    const TLibsSpdc& fe = Entry(26);
    EXPECT_EQ(fe.Element, 26);
    EXPECT_EQ(fe.Symbol, "Fe");
    ASSERT_EQ(fe.NWavLen, 2);
    EXPECT_DOUBLE_EQ(fe.WavLen[1], 371.99);
    EXPECT_DOUBLE_EQ(fe.RelInt[1], 100.0);
    EXPECT_DOUBLE_EQ(fe.WavLen[2], 373.49);
    EXPECT_DOUBLE_EQ(fe.RelInt[2], 45.5);
    EXPECT_EQ(Entry(1).NWavLen, 1);
    EXPECT_DOUBLE_EQ(Entry(1).WavLen[1], 656.28);
    EXPECT_EQ(Entry(2).Element, 0);  // untouched entries stay free
    EXPECT_EQ(Entry(2).NWavLen, 0);
    // Names that are no element symbols fill the entries from 104 on.
    EXPECT_EQ(Entry(104).Symbol, "Ntest");
    EXPECT_EQ(Entry(104).Element, 104);
    EXPECT_DOUBLE_EQ(Entry(104).WavLen[1], -12.5);
    EXPECT_DOUBLE_EQ(Entry(104).RelInt[1], 3.0);
    EXPECT_EQ(Entry(105).Symbol, "Xyz");
    EXPECT_DOUBLE_EQ(Entry(105).RelInt[1], 0.0);
    EXPECT_EQ(Entry(106).Symbol, "Alkali-G");
    EXPECT_EQ(Entry(106).NWavLen, 2);
    // No exponent: "1.5e3" reads as 1.5.
    EXPECT_DOUBLE_EQ(Entry(103).WavLen[1], 1.5);
}

TEST(EnvLibsSpdc, FixtureFile) {
    ReadLibsSpdcFile(std::string(VELT_TEST_DATA) + "/libs_spdc.txt");
    CheckFixtureContents();
}

TEST(EnvLibsSpdc, SameNumbersUnderGermanLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    std::string saved = old ? old : "C";
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
    std::locale::global(std::locale("de_DE.UTF-8"));
    ReadLibsSpdcFile(std::string(VELT_TEST_DATA) + "/libs_spdc.txt");
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, saved.c_str());
    CheckFixtureContents();
}

TEST(EnvLibsSpdc, MissingFileGivesEmptyArray) {
    LibsSpdcLines.assign(5, TLibsSpdc{});
    ReadLibsSpdcFile("/nonexistent/libs_spdc.txt");
    EXPECT_TRUE(LibsSpdcLines.empty());
}

TEST(EnvLibsSpdc, LimitsOfTheRecordsAreKept) {
    std::string text;
    for (int i = 0; i < 450; ++i) text += "Si: " + std::to_string(200 + i) + " 1\r\n";
    for (int i = 0; i < 20; ++i) text += "name" + std::to_string(i) + ": 300 2\r\n";
    ReadLibsSpdcText(text);
    EXPECT_EQ(Entry(14).NWavLen, 400);
    EXPECT_DOUBLE_EQ(Entry(14).WavLen[400], 599.0);
    ASSERT_EQ(LibsSpdcLines.size(), 119u);  // 16 names fit into 104 .. 119
    EXPECT_EQ(Entry(104).Symbol, "name0");
    EXPECT_EQ(Entry(119).Symbol, "name15");
}

TEST(EnvLibsSpdc, NoUsableLineGivesEmptyArray) {
    ReadLibsSpdcText("no colon here\r\n\r\n");
    EXPECT_TRUE(LibsSpdcLines.empty());
}

}  // namespace
}  // namespace velt
