// The particle table (the CSV export of a particle list) as a kind of data file: recognised
// by its first line, summarised from its head, checked whole.
#include <gtest/gtest.h>

#include <string>

#include "formats/bm_formats.h"
#include "platform/files.h"
#include "tests/cli/velt_run.h"

namespace velt {
namespace {

const std::string kTable = kData + "/particle_table_cp1252.csv";

struct TKindCase {
    const char* Name;
    std::string Head;
    int64_t Size;  // -1: the head is the whole file
    TDataFileKind Kind;
};

class Recognition : public ::testing::TestWithParam<TKindCase> {};

TEST_P(Recognition, KindOfTheFirstBytes) {
    const TKindCase& c = GetParam();
    const int64_t size = c.Size < 0 ? static_cast<int64_t>(c.Head.size()) : c.Size;
    EXPECT_EQ(RecogniseDataFile(c.Head, size), c.Kind) << c.Head;
}

const std::string kRest = "Classes:,0\r\nParticles on File:,0\r\n";
INSTANTIATE_TEST_SUITE_P(
    ParticleTable, Recognition,
    ::testing::Values(
        TKindCase{"Comma", "Data ID:,a\r\nDate of Export:,2026-01-02 03:04:05\r\n" + kRest, -1,
                  dfParticleTable},
        TKindCase{"Semicolon", "Data ID:;a\r\nDate of Export:;2026-01-02 03:04:05\r\n", -1,
                  dfParticleTable},
        TKindCase{"Tab", "Data ID:\ta\r\nDate of Export:\t2026-01-02 03:04:05\r\n", -1,
                  dfParticleTable},
        TKindCase{"Windows1252Id", "Data ID:;Probe \xB5-7\r\nDate of Export:;x\r\n", -1,
                  dfParticleTable},
        TKindCase{"Utf8WithMark",
                  "\xEF\xBB\xBF"
                  "Data ID:,Probe \xC2\xB5-7\nDate of Export:,x\n",
                  -1, dfParticleTable},
        TKindCase{"HeadCutInTheSecondLine", "Data ID:,a\r\nDate of Ex", 5000, dfParticleTable},
        TKindCase{"FirstLineAlone", "Data ID:,a", 5000, dfParticleTable},
        // Near misses: another separator, no colon, another case, a second line of another
        // table, the separators of the two lines differing.
        TKindCase{"BlankAfterTheKey", "Data ID: a\r\nDate of Export: x\r\n", -1, dfUnknown},
        TKindCase{"NoColon", "Data ID,a\r\nDate of Export,x\r\n", -1, dfUnknown},
        TKindCase{"KeyAlone", "Data ID:", -1, dfUnknown},
        TKindCase{"LowerCase", "data id:,a\r\ndate of export:,x\r\n", -1, dfUnknown},
        TKindCase{"OtherSecondLine", "Data ID:,a\r\nOperator:,x\r\n", -1, dfUnknown},
        TKindCase{"MixedSeparators", "Data ID:;a\r\nDate of Export:,x\r\n", -1, dfUnknown},
        TKindCase{"SpectraCsvStaysOne", "wavelength,s1\r\n400,1\r\n401,2\r\n", -1, dfSpectraCsv}),
    [](const auto& p) { return std::string(p.param.Name); });

// The value of the entry at Path ("" when absent).
std::string At(const TFileSummary& s, const std::string& path) {
    for (const TSummaryItem& i : s.Items)
        if (i.Path == path) return i.Text;
    return "";
}

TEST(ParticleTableSummary, HeadOfAWindows1252TableInUtf8) {
    for (const bool full : {false, true}) {
        const TFileSummary s = SummariseDataFile(kTable, full);
        ASSERT_EQ(s.Kind, dfParticleTable);
        EXPECT_EQ(s.Code, 0) << s.Error;
        EXPECT_EQ(At(s, "/data_id"), "Probe \xC2\xB5-7");
        EXPECT_EQ(At(s, "/date_of_export"), "2026-11-30 14:05:09");
        EXPECT_EQ(At(s, "/separator"), ";");
        EXPECT_EQ(At(s, "/particles"), "3");
        EXPECT_EQ(At(s, "/exported_particles"), "2");
        EXPECT_EQ(At(s, "/classes/0/name"), "K\xC3\xB6rner");
        EXPECT_EQ(At(s, "/classes/0/id"), "K1");
        EXPECT_EQ(At(s, "/classes/0/particles"), "2");
        EXPECT_EQ(At(s, "/classes/1/class"), "2");
        EXPECT_EQ(At(s, "/classes/1/name"), "Poren");
        EXPECT_EQ(At(s, "/classes/2/name"), "");
        // Only the whole reading counts the rows (the quoted "0.5;0.7" is one column).
        EXPECT_EQ(At(s, "/particle_rows"), full ? "2" : "");
    }
}

// Variants of the fixture: Cut keeps its first bytes, Replace swaps one text for another.
struct TBadCase {
    const char* Name;
    size_t Cut;  // 0: whole
    std::string From, To;
    bool HeadFails;  // the summary of the head fails too, not only the whole reading
    std::string Error;
};

class DamagedTable : public ::testing::TestWithParam<TBadCase> {};

TEST_P(DamagedTable, SaysWhatIsWrong) {
    const TBadCase& c = GetParam();
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(kTable, bytes));
    if (c.Cut > 0) bytes.resize(c.Cut);
    if (!c.From.empty()) {
        const size_t at = bytes.find(c.From);
        ASSERT_NE(at, std::string::npos) << c.From;
        bytes.replace(at, c.From.size(), c.To);
    }
    const fs::path f = fs::temp_directory_path() /
                       ("velt_ptable_" + std::string(c.Name) + std::to_string(getpid()) + ".csv");
    ASSERT_TRUE(WriteFileAtomic(f.string(), bytes));
    const TFileSummary head = SummariseDataFile(f.string(), false);
    const TFileSummary whole = SummariseDataFile(f.string(), true);
    fs::remove(f);
    EXPECT_EQ(head.Kind, dfParticleTable);
    EXPECT_EQ(head.Code != 0, c.HeadFails) << head.Error;
    EXPECT_NE(whole.Code, 0);
    EXPECT_EQ(whole.Error, c.Error);
}

const std::string kBigLine(70000, 'x');
INSTANTIATE_TEST_SUITE_P(
    ParticleTable, DamagedTable,
    ::testing::Values(
        TBadCase{"CutInsideARow", 487, "", "", false,
                 "line 21: the file ends inside the row (5 of 6 columns)"},
        TBadCase{"CutAfterARow", 0, ";00003;2;2;Poren;\"1.25\"\r\n", "", false,
                 "the table announces 2 exported particles, the file holds 1 rows"},
        TBadCase{"CutInTheHead", 69, "", "", true, "the file ends before \"Particles on File:\""},
        TBadCase{"CutInsideAHeadLine", 80, "", "", true,
                 "line 4: the file ends inside the line (expected \"Particles on File:\")"},
        TBadCase{"MoreClassesThanRows", 0, "Classes:;2", "Classes:;3", true,
                 "line 10: expected the row of class 3 (class, name, id, count)"},
        TBadCase{"CountNotANumber", 0, "Particles on File:;3", "Particles on File:;three", true,
                 "line 4: expected \"Particles on File:\" with a count, not \"three\""},
        TBadCase{"LongCountShortened", 0, "Particles on File:;3",
                 "Particles on File:;" + std::string(50, '9'), true,
                 "line 4: expected \"Particles on File:\" with a count, not \"" +
                     std::string(40, '9') + "...\""},
        TBadCase{"MoreExportedThanOnFile", 0, "Particles:;2", "Particles:;9", true,
                 "line 16: 9 exported particles of 3 on file"},
        TBadCase{"ARowWithAColumnMore", 0, ";\"1.25\"", ";\"1.25\";7", false,
                 "line 21: 7 columns, the header has 6"},
        TBadCase{"LineTooLong", 0, "Poren;P2", "Poren" + kBigLine + ";P2", true,
                 "line 9 is longer than 65536 bytes"}),
    [](const auto& p) { return std::string(p.param.Name); });

// What the particle analysis exports is recognised, summarised and checked by velt.
TEST_F(VeltProgram, InfoAndCheckReadTheExportedTable) {
    ASSERT_EQ(Velt("particles " + kData + "/grains.png --range 140 255 -o " + P("p.txt") +
                   " --table " + P("p.csv"))
                  .Status,
              0);
    ASSERT_EQ(
        Velt("convert " + P("p.txt") + " -o " + P("t.csv") + " --separator tab --encoding utf-8")
            .Status,
        0);
    for (const char* name : {"p.csv", "t.csv"}) {
        const TRun info = Velt("info --json " + P(name));
        ASSERT_EQ(info.Status, 0) << info.Err;
        const auto j = JsonLines(info.Out).at(0);
        EXPECT_EQ(j["kind"], "particle-table");
        EXPECT_EQ(j["data_id"], "grains.png");
        EXPECT_EQ(j["particles"], 3);
        EXPECT_EQ(j["exported_particles"], 3);
        ASSERT_EQ(j["classes"].size(), 1u);
        EXPECT_EQ(j["classes"][0]["particles"], 3);
        const TRun check = Velt("check " + P(name));
        EXPECT_EQ(check.Status, 0) << check.Err;
        EXPECT_NE(check.Out.find(": OK"), std::string::npos) << check.Out;
    }
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(P("p.csv"), bytes));
    ASSERT_TRUE(WriteFileAtomic(P("cut.csv"), bytes.substr(0, bytes.rfind(",00003,"))));
    const TRun cut = Velt("check " + P("cut.csv"));
    EXPECT_EQ(cut.Status, 1);
    EXPECT_NE(
        cut.Err.find("cut.csv: the table announces 3 exported particles, the file holds 2 rows"),
        std::string::npos)
        << cut.Err;
    const TRun spectra = Velt("convert " + P("p.csv") + " -o " + P("s.scl"));
    EXPECT_EQ(spectra.Status, 1);
    EXPECT_NE(spectra.Err.find("a particle-table file holds no spectra"), std::string::npos)
        << spectra.Err;
}

}  // namespace
}  // namespace velt
