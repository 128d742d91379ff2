// CSV export of a particle list against hand-made golden tables, filters and failures.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <locale>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "particle_fixtures.h"
#include "particles/bm_particles.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

using test::Fixture;

// The particle list of list_v5.txt and metadata with unit sizes 2 (x) and 3 (y).
class CsvExport : public ::testing::Test {
protected:
    void SetUp() override {
        std::string text = Fixture("list_v5.txt"), id, ref;
        int32_t sx = 4, sy = 3;
        ASSERT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), 0);
        MD.ResizeContainers(4, 3, 1, 1);
        MD.Clear();
        for (int i = 1; i <= 4; ++i) MD.SclFactor[dimX].SetElem(i, 2.0);
        for (int i = 1; i <= 3; ++i) MD.SclFactor[dimY].SetElem(i, 3.0);
        MD.IxLUTValid = false;
        MD.PropLabels[dimX].SetElem(1, 1, "x [\u00b5m]");
    }
    static TParticleCSVOptions Options(char sep, bool scaled, bool comma, int32_t minSize = 1,
                                       double minRel = 0.0, double minAux = -10.0,
                                       TIntArray classes = {}) {
        const double k = scaled ? 1.0 : 0.0;
        return {"cube A", sep,    2 * k,  10 * k,  3 * k, 20 * k,
                minSize,  minRel, minAux, classes, comma};
    }
    std::string Export(const TParticleCSVOptions& o) {
        std::string out;
        EXPECT_EQ(P.FormatCSV(out, o, &MD, EncodeDateTime(2024, 3, 5, 14, 7, 9)), 0);
        return out;
    }
    std::string Export(char sep, bool scaled, bool comma, int32_t minSize = 1, double minRel = 0.0,
                       double minAux = -10.0, TIntArray classes = {}) {
        return Export(Options(sep, scaled, comma, minSize, minRel, minAux, classes));
    }
    TParticles P;
    TMetaData MD;
};

TEST_F(CsvExport, MatchesTheGoldenTables) {
    struct Row {
        const char* golden;
        char sep;
        bool scaled, comma;
    };
    for (Row r :
         {Row{"export_px_dot.csv", ';', false, false}, Row{"export_px_comma.csv", ';', false, true},
          Row{"export_scaled_dot.csv", '\t', true, false},
          Row{"export_scaled_comma.csv", '\t', true, true}}) {
        SCOPED_TRACE(r.golden);
        EXPECT_EQ(Export(r.sep, r.scaled, r.comma), Fixture(r.golden));
    }
}

TEST_F(CsvExport, FileCarriesTheCurrentDate) {
    const fs::path f =
        fs::temp_directory_path() / ("velt_csv_" + std::to_string(::getpid()) + ".csv");
    const TDateTime before = Now();
    ASSERT_EQ(P.ExportAsCSV(f.string(), "cube A", ';', 0, 0, 0, 0, 1, 0.0, -10.0, {}, &MD, false),
              0);
    std::string got;
    ASSERT_TRUE(ReadFileBytes(f, got));
    fs::remove(f);
    std::vector<std::string> g = SplitLines(got), e = SplitLines(Fixture("export_px_dot.csv"));
    ASSERT_EQ(g.size(), e.size());
    TDateTime t = 0;
    ASSERT_TRUE(TryParseDateTime(g[1].substr(16), "yyyy-MM-dd HH:mm:ss", t)) << g[1];
    EXPECT_GE(t, before - 2.0 / 86400);
    EXPECT_LE(t, Now() + 2.0 / 86400);
    g[1] = e[1];
    EXPECT_EQ(g, e);
}

// Lines of the particle rows (after "Particle Properties:" and the header).
std::vector<std::string> Rows(const std::string& csv) {
    std::vector<std::string> l = SplitLines(csv), out;
    size_t i = 0;
    while (i < l.size() && l[i] != "Particle Properties:") ++i;
    for (i += 2; i < l.size(); ++i) out.push_back(l[i]);
    return out;
}

bool HasLine(const std::string& csv, const std::string& line) {
    for (const std::string& l : SplitLines(csv))
        if (l == line) return true;
    return false;
}

TEST_F(CsvExport, DefaultOptionsAreTheUnfilteredPixelTable) {
    TParticleCSVOptions o;
    o.DataID = "cube A";
    const std::string csv = Export(o);
    EXPECT_TRUE(HasLine(csv, ";Minimum Size:;0"));
    EXPECT_TRUE(HasLine(csv, ";Minimum Relevance:;0.00000000000000"));
    EXPECT_TRUE(HasLine(csv, ";Minimum Aux. Parameter:;0.00000000000000"));
    EXPECT_TRUE(HasLine(csv, ";Selected Classes:;[1,2]"));
    // Particle 12 has a negative auxiliary parameter: the default minimum 0 leaves it out.
    EXPECT_EQ(Rows(csv), Rows(Export(';', false, false, 0, 0.0, 0.0)));
    EXPECT_EQ(Rows(csv).size(), 2u);
}

TEST_F(CsvExport, ParametersOneByOneWriteWhatTheRecordWrites) {
    const fs::path f =
        fs::temp_directory_path() / ("velt_csv_args_" + std::to_string(::getpid()) + ".csv");
    ASSERT_EQ(
        P.ExportAsCSV(f.string(), "cube A", '\t', 2, 10, 3, 20, 2, 0.0, -10.0, {2, 1}, &MD, true),
        0);
    std::string got;
    ASSERT_TRUE(ReadFileBytes(f, got));
    fs::remove(f);
    std::vector<std::string> g = SplitLines(got), e = SplitLines(Export(Options(
                                                      '\t', true, true, 2, 0.0, -10.0, {2, 1})));
    ASSERT_EQ(g.size(), e.size());
    g.erase(g.begin() + 1);  // the date of export
    e.erase(e.begin() + 1);
    EXPECT_EQ(g, e);
}

TEST_F(CsvExport, Filters) {
    struct Row {
        const char* name;
        int32_t minSize;
        double minRel, minAux;
        TIntArray classes;
        std::vector<std::string> ids;  // exported identifiers in order
        const char* selected;
    };
    const Row rows[] = {
        {"all", 1, 0.0, -10.0, {}, {"00007", "00011", "00012"}, "[1,2]"},
        {"relevance", 1, 0.1, -10.0, {}, {"00012"}, "[1,2]"},
        {"size", 2, 0.0, -10.0, {}, {"00011", "00012"}, "[1,2]"},
        {"aux parameter", 1, 0.0, 0.0, {}, {"00007", "00011"}, "[1,2]"},
        {"class list", 1, 0.0, -10.0, {2}, {"00012"}, "[2]"},
        {"class list with an unknown class", 1, 0.0, -10.0, {3, 1}, {"00007", "00011"}, "[3,1]"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        std::string csv = Export(';', false, false, r.minSize, r.minRel, r.minAux, r.classes);
        std::vector<std::string> rs = Rows(csv);
        ASSERT_EQ(rs.size(), r.ids.size());
        for (size_t k = 0; k < rs.size(); ++k) EXPECT_EQ(rs[k].substr(1, 5), r.ids[k]);
        EXPECT_TRUE(HasLine(csv, ";Selected Classes:;" + std::string(r.selected)));
        EXPECT_TRUE(HasLine(csv, ";No. Exported Particles:;" + std::to_string(r.ids.size())));
    }
}

TEST_F(CsvExport, NumberForms) {
    // Identifier beyond five digits, large and tiny reals, the quantity column.
    P.SetPartID(2, 1234567);
    P.SetAuxPar(1, -2.5e17);
    P.SetAuxPar(2, 0.05);
    P.SetAuxPar(3, 1e-120);
    std::vector<std::string> rs = Rows(Export(';', false, false, 1, 0.0, -1e300));
    ASSERT_EQ(rs.size(), 3u);
    auto field = [](const std::string& row, size_t n) { return Split(row, ';')[n]; };
    // order by identifier: 11, 12, 1234567
    EXPECT_EQ(field(rs[0], 21), "-2.50000000000000E+17");
    EXPECT_EQ(field(rs[1], 21), "*********************");
    EXPECT_EQ(field(rs[2], 1), "34567");
    EXPECT_EQ(field(rs[2], 21), "5.00000000000000E-02");
}

TEST_F(CsvExport, QuantityColumnOnlyWithQuantities) {
    P.SetNQuantities(0);
    std::string csv = Export(';', false, false);
    EXPECT_EQ(csv.find(";Quantity"), std::string::npos);
    P.SetNQuantities(3);
    csv = Export(';', false, false);
    EXPECT_NE(csv.find(";Done;Quantity;Colour"), std::string::npos);
}

TEST_F(CsvExport, Failures) {
    std::string out;
    TParticleCSVOptions o;
    o.MinAuxPar = -10;
    EXPECT_EQ(P.FormatCSV(out, o, nullptr, 0), -1);
    EXPECT_EQ(P.ExportAsCSV("/no/such/dir/x.csv", "", ';', 0, 0, 0, 0, 0, 0, -10, {}, &MD, false),
              -1);
    // A tri-state value that is neither true, false nor empty cannot be exported.
    P.PartFeatures.SetValue(2, 3, "maybe");
    EXPECT_EQ(P.FormatCSV(out, o, &MD, 0), -1);
    // Nor can a feature of undefined kind, as long as a row is written.
    P.PartFeatures.SetValue(2, 3, "");
    TFeatMatProps u = P.PartFeatures.FeatProps(1);
    u.FeatKind = fkUndefined;
    P.PartFeatures.SetFeatProps(1, u);
    EXPECT_EQ(P.FormatCSV(out, o, &MD, 0), -1);
    o.MinSize = 99;
    EXPECT_EQ(P.FormatCSV(out, o, &MD, 0), 0);
}

TEST_F(CsvExport, GermanLocaleGivesTheSameTexts) {
    std::locale old;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no German locale";
    }
    std::string got = Export('\t', true, false);
    std::locale::global(old);
    EXPECT_EQ(got, Fixture("export_scaled_dot.csv"));
}

}  // namespace
}  // namespace velt
