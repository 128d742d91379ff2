// Element detection on measured LIBS spectra of the basalt reference BHVO-2 with the factory
// line database: the major elements of the certified composition must come out on top.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "bhvo2_fixture.h"
#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "emission/bm_libsdb.h"
#include "line_scores.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {
namespace {

struct TMeasured {
    TDoubleArray Wl, Val;
};

TMeasured ReadSpectrum(const std::string& name) {
    TMeasured m;
    std::string text;
    EXPECT_TRUE(ReadFileBytes(std::string(VELT_TEST_DATA) + "/bhvo2/" + name, text)) << name;
    std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = Split(lines[i], ',');
        double w = 0, v = 0;
        if (f.size() != 2 || !TryStrToFloat(f[0], w) || !TryStrToFloat(f[1], v)) {
            ADD_FAILURE() << name << " line " << i + 1;
            continue;
        }
        m.Wl.push_back(w);
        m.Val.push_back(v);
    }
    return m;
}

// Vacuum to air wavelength (nm) by Edlén's formula for the refractive index of air.
double VacuumToAir(double nm) {
    const double s2 = std::pow(1000.0 / nm, 2);  // wavenumber squared, 1/um^2
    const double n = 1.0 + 1e-8 * (8342.13 + 2406030.0 / (130.0 - s2) + 15997.0 / (38.9 - s2));
    return nm / n;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Noise of the layers first .. last from the median absolute deviation of first differences.
double Noise(const TDoubleArray& s, int32_t first, int32_t last) {
    std::vector<double> d;
    for (int32_t l = first; l < last; ++l) d.push_back(s[l] - s[l - 1]);
    const double med = Median(d);
    for (double& x : d) x = std::fabs(x - med);
    return 1.4826 * Median(d) / std::sqrt(2.0);
}

class BHVO2 : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Load(kFactoryDbPath), 0);
        spec = ReadSpectrum(GetParam());
        ASSERT_GT(spec.Wl.size(), 4000u);
        const int32_t n = static_cast<int32_t>(spec.Wl.size());
        for (double& w : spec.Wl) w = VacuumToAir(w);
        md.ResizeContainers(1, 1, n, 1);
        md.Clear();
        // Each spectrometer range is a group of its own with its own calibration piece,
        // found by the library's rule (a gap, an overlap or another step ends a range).
        TWaveCalibReport rep;
        ASSERT_EQ(CalibrateLayerAxis(md, spec.Wl, &rep), 0);
        ASSERT_GE(rep.Ranges.size(), 3u) << "UV, violet and the rest";
        // Every range is fitted to a fraction of its step.
        for (size_t g = 0; g < rep.Ranges.size(); ++g)
            EXPECT_LT(rep.Ranges[g].FitError, 0.2 * std::fabs(rep.Ranges[g].Step))
                << "range " << g + 1 << ": layers " << rep.Ranges[g].First << " .. "
                << rep.Ranges[g].Last;
    }

    // Detection in one group; the atomic numbers sorted by falling score.
    std::vector<int> Ranking(int32_t grp, TDoubleArray& scores) {
        int32_t first = 0, last = 0;
        md.ObtainGroupLayerLimits(grp, first, last);
        // The calibration reproduces the measured wavelengths to a fraction of a step.
        for (int32_t l = first; l <= last; l += 97)
            EXPECT_NEAR(md.IndexToWorld(dimL, l), spec.Wl[l - 1], 0.2 * md.UnitSize(dimL, l)) << l;
        const double tol = 2 * md.UnitSize(dimL, (first + last) / 2);
        const double minHgt = 5 * Noise(spec.Val, first, last);
        EXPECT_EQ(db.DetectElementsInSpectrum(md, spec.Val, grp, 3, tol, minHgt, 0.05, scores), 0);
        std::vector<int> z(103);
        std::iota(z.begin(), z.end(), 1);
        std::stable_sort(z.begin(), z.end(),
                         [&](int a, int b) { return scores[a - 1] > scores[b - 1]; });
        return z;
    }

    TLibsDB db;
    TMetaData md;
    TMeasured spec;
};

std::string Describe(const std::vector<int>& rank, const TDoubleArray& scores) {
    std::string s;
    for (int i = 0; i < 10; ++i)
        s += std::string(ElementSymbols[rank[i] - 1]) + " " + FormatFixed(scores[rank[i] - 1], 1) +
             "  ";
    return s;
}

constexpr int Si = 14, Fe = 26, Ca = 20, Al = 13, Mg = 12, Na = 11, Ti = 22;

TEST_P(BHVO2, UltravioletGroupFindsTheMajorElements) {
    TDoubleArray scores;
    std::vector<int> rank = Ranking(1, scores);
    const std::set<int> majors = {Si, Fe, Ca, Al, Mg, Na, Ti};
    int found = 0;
    for (int i = 0; i < 10; ++i) found += majors.count(rank[i]) ? 1 : 0;
    EXPECT_GE(found, 5) << Describe(rank, scores);
    EXPECT_TRUE(majors.count(rank[0])) << Describe(rank, scores);
    EXPECT_GT(scores[rank[0] - 1], 0.0);
}

TEST_P(BHVO2, VioletGroupFindsIronCalciumMagnesiumTitanium) {
    TDoubleArray scores;
    std::vector<int> rank = Ranking(2, scores);
    std::vector<int> top(rank.begin(), rank.begin() + 10);
    for (int z : {Fe, Ca, Mg, Ti})
        EXPECT_NE(std::find(top.begin(), top.end(), z), top.end())
            << ElementSymbols[z - 1] << ": " << Describe(rank, scores);
    EXPECT_TRUE(rank[0] == Fe || rank[0] == Ca) << Describe(rank, scores);
}

// The prepared templates give the same scores as one LineTriCorr call per line and shift.
TEST_P(BHVO2, ScoresAgreeWithLineByLineCorrelation) {
    for (int32_t grp : {1, 2}) {
        TDoubleArray scores;
        Ranking(grp, scores);
        int32_t first = 0, last = 0;
        md.ObtainGroupLayerLimits(grp, first, last);
        const double minHgt = 5 * Noise(spec.Val, first, last);
        const double tol = 2 * md.UnitSize(dimL, (first + last) / 2);  // two steps, as Ranking
        EXPECT_EQ(scores, test::LineByLineScores(db, md, spec.Val, grp, 3, tol, minHgt, 0.05))
            << "group " << grp;
    }
}

INSTANTIATE_TEST_SUITE_P(Spectra, BHVO2, Bhvo2Spectra(), Bhvo2TestName);

}  // namespace
}  // namespace velt
