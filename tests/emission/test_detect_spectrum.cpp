// Element detection of whole spectra range by range: the measured BHVO-2 basalt spectra,
// spectra with more ranges than the detection's groups, the noise estimate, the vacuum
// conversion and the database lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bhvo2_fixture.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {
namespace {

constexpr int Si = 14, Fe = 26, Ca = 20, Al = 13, Mg = 12, Na = 11, Ti = 22;

std::string Top(const TRangeDetection& d, int n) {
    std::string s;
    for (int i = 0; i < n && i < static_cast<int>(d.Ranking.size()); ++i)
        s += std::string(ElementSymbols[d.Ranking[i] - 1]) + " ";
    return s;
}

class BHVO2Spectrum : public TBhvo2SpectrumTest {};

TEST_P(BHVO2Spectrum, MajorElementsRankHighAcrossTheRanges) {
    const auto res = DetectElementsByRange(db, csv.Wl, csv.Spectra[0], params);
    ASSERT_GE(res.size(), 3u) << "UV, violet and the red spectrometers";
    std::set<int> topTen;
    for (const TRangeDetection& d : res) {
        ASSERT_EQ(d.Code, 0) << d.Range;
        EXPECT_GT(d.Noise, 0.0);
        EXPECT_EQ(d.Scores.size(), 103u);
        for (int i = 0; i < 10; ++i) topTen.insert(d.Ranking[static_cast<size_t>(i)]);
    }
    for (int z : {Si, Fe, Ca, Al, Mg, Na, Ti})
        EXPECT_TRUE(topTen.count(z))
            << ElementSymbols[z - 1] << " not among the first ten of any range";
    // The ultraviolet range alone holds lines of almost every major element.
    const std::set<int> majors = {Si, Fe, Ca, Al, Mg, Na, Ti};
    int found = 0;
    for (int i = 0; i < 10; ++i)
        found += majors.count(res[0].Ranking[static_cast<size_t>(i)]) ? 1 : 0;
    EXPECT_GE(found, 5) << Top(res[0], 10);
    EXPECT_TRUE(majors.count(res[0].Ranking[0])) << Top(res[0], 10);
}

TEST_P(BHVO2Spectrum, RangesCoverTheAxisInOrder) {
    TSpectrumDetector det(db, csv.Wl, params);
    const auto res = det.Detect(csv.Spectra[0]);
    ASSERT_EQ(static_cast<int32_t>(res.size()), det.NRanges());
    EXPECT_EQ(res.front().FirstLayer, 1);
    EXPECT_EQ(res.back().LastLayer, static_cast<int32_t>(csv.Wl.size()));
    for (size_t k = 0; k < res.size(); ++k) {
        EXPECT_EQ(res[k].Range, static_cast<int32_t>(k + 1));
        if (k > 0) {
            EXPECT_EQ(res[k].FirstLayer, res[k - 1].LastLayer + 1);
        }
        // Air wavelengths of the range's ends, a fraction of a step from the measured ones.
        const double first = VacuumToAirNm(csv.Wl[static_cast<size_t>(res[k].FirstLayer - 1)]);
        EXPECT_NEAR(res[k].WlFirst, first, 0.2 * std::abs(res[k].Step));
        EXPECT_NEAR(res[k].Tolerance, 2.0 * std::abs(res[k].Step), 0.2 * std::abs(res[k].Step));
        EXPECT_DOUBLE_EQ(res[k].MinHeight, 5.0 * res[k].Noise);
    }
}

// An element's score is the mean positive correlation of its common lines in the range at
// the shift the scores come from, which is what the listed lines must show.
TEST_P(BHVO2Spectrum, ListedLinesReproduceTheElementScore) {
    TSpectrumDetector det(db, csv.Wl, params);
    for (int z : {Fe, Ca, Si}) {
        const auto res = det.Detect(csv.Spectra[0], z);
        for (const TRangeDetection& d : res) {
            double sum = 0;
            for (const TLineCorrelation& l : d.Lines) {
                // The line record is packed: its fields are copied before a check binds them.
                const int32_t element = l.Line.Element;
                const bool common = l.Line.IsCommon;
                const double wl = l.Line.WaveLength, dbWl = db.GetLibsLine(l.LineIndex).WaveLength;
                EXPECT_EQ(element, z);
                EXPECT_TRUE(common);
                EXPECT_GE(wl, std::min(d.WlFirst, d.WlLast));
                EXPECT_LE(wl, std::max(d.WlFirst, d.WlLast));
                EXPECT_EQ(dbWl, wl);
                if (l.Corr > 0) sum += l.Corr;
            }
            const double want = d.Lines.size() >= 5 ? 100.0 * sum / d.Lines.size() : 0.0;
            EXPECT_NEAR(d.Scores[static_cast<size_t>(z - 1)], want, 1e-9)
                << ElementSymbols[z - 1] << " range " << d.Range << " shift " << d.BestShift;
            EXPECT_LE(std::abs(d.BestShift), 2);
        }
    }
}

// The prepared detector gives the same numbers on every call, in a copy and one-shot.
TEST_P(BHVO2Spectrum, RepeatedCopiedAndOneShotDetectionAgree) {
    TSpectrumDetector det(db, csv.Wl, params);
    const auto a = det.Detect(csv.Spectra[0]);
    TSpectrumDetector copy(det);
    TDoubleArray other(csv.Spectra[0].size(), 1.0);
    det.Detect(other);  // another spectrum in between
    const auto b = det.Detect(csv.Spectra[0]);
    const auto c = copy.Detect(csv.Spectra[0]);
    const auto d = DetectElementsByRange(db, csv.Wl, csv.Spectra[0], params);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        EXPECT_EQ(a[k].Scores, b[k].Scores);
        EXPECT_EQ(a[k].Scores, c[k].Scores);
        EXPECT_EQ(a[k].Scores, d[k].Scores);
        EXPECT_EQ(a[k].Ranking, d[k].Ranking);
    }
}

TEST_P(BHVO2Spectrum, VacuumOptionEqualsConvertingBeforehand) {
    TDoubleArray air = csv.Wl;
    for (double& w : air) w = VacuumToAirNm(w);
    TDetectParams asAir = params;
    asAir.VacuumWavelengths = false;
    const auto a = DetectElementsByRange(db, csv.Wl, csv.Spectra[0], params);
    const auto b = DetectElementsByRange(db, air, csv.Spectra[0], asAir);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k].Scores, b[k].Scores) << k;
}

INSTANTIATE_TEST_SUITE_P(Spectra, BHVO2Spectrum, Bhvo2Spectra(), Bhvo2TestName);

// Six spectrometers of 0.05 nm steps with gaps between them, iron lines as triangles of
// half width 3 layers on a noisy floor: every range is detected, none refused or merged.
TEST(ManyRanges, EveryRangeIsDetectedOnItsOwn) {
    TLibsDB db;
    ASSERT_EQ(db.Load(kFactoryDbPath), 0);
    TDoubleArray wl;
    for (int r = 0; r < 6; ++r)
        for (int i = 0; i < 1200; ++i) wl.push_back(250.0 + 100.0 * r + 0.05 * i);
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0.0, 1.0);
    TDoubleArray spec(wl.size());
    for (double& v : spec) v = 10.0 + noise(rng);
    for (const TOESLine& l : db.Lines()) {
        if (l.Element != Fe || !l.IsCommon) continue;
        for (size_t i = 0; i < wl.size(); ++i) {
            const double x = std::abs(wl[i] - l.WaveLength) / 0.15;  // 3 steps
            if (x < 1) spec[i] += 400.0 * (1 - x);
        }
    }
    const auto res = DetectElementsByRange(db, wl, spec);
    ASSERT_EQ(res.size(), 6u);
    int withIron = 0;
    for (const TRangeDetection& d : res) {
        ASSERT_EQ(d.Code, 0) << d.Range;
        EXPECT_EQ(d.LastLayer - d.FirstLayer + 1, 1200);
        EXPECT_NEAR(d.Noise, 1.0, 0.15) << d.Range;
        if (d.Scores[Fe - 1] > 0) {
            ++withIron;
            EXPECT_EQ(d.Ranking[0], Fe) << "range " << d.Range << ": " << Top(d, 5);
        }
    }
    EXPECT_GE(withIron, 2);
}

TEST(ManyRanges, SpectrumOfAnotherLengthGivesCodeInEveryRange) {
    TLibsDB db;
    ASSERT_EQ(db.Load(kFactoryDbPath), 0);
    TDoubleArray wl;
    for (int i = 0; i < 200; ++i) wl.push_back(i < 100 ? 300 + 0.1 * i : 400 + 0.1 * i);
    const auto res = DetectElementsByRange(db, wl, TDoubleArray(150, 1.0));
    ASSERT_EQ(res.size(), 2u);
    for (const TRangeDetection& d : res) {
        EXPECT_EQ(d.Code, -1);
        EXPECT_TRUE(d.Ranking.empty());
    }
}

struct TNoiseCase {
    const char* Name;
    TDoubleArray Spec;
    int32_t First, Last;
    double Want;
};

class Noise : public ::testing::TestWithParam<TNoiseCase> {};

TEST_P(Noise, MedianAbsoluteFirstDifference) {
    const TNoiseCase& c = GetParam();
    EXPECT_NEAR(SpectrumNoise(c.Spec, c.First, c.Last), c.Want, 1e-12);
}

const double kScale = 1.4826 / std::sqrt(2.0);

INSTANTIATE_TEST_SUITE_P(
    Cases, Noise,
    ::testing::Values(TNoiseCase{"Ramp", {1, 2, 3, 4, 5}, 1, 5, 0.0},
                      TNoiseCase{"OneLayer", {1, 2, 3}, 2, 2, 0.0},
                      // differences 1, 3, 1, 3, 10: median 3, deviations 2 0 2 0 7 -> 2
                      TNoiseCase{"Differences", {0, 1, 4, 5, 8, 18}, 1, 6, 2 * kScale},
                      // only layers 3 .. 5: differences 1, 3 -> median 2, deviations 1 1
                      TNoiseCase{"Window", {100, -50, 4, 5, 8, 18}, 3, 5, 1 * kScale},
                      TNoiseCase{"LimitsClamped", {0, 1, 4, 5, 8, 18}, -3, 60, 2 * kScale}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(Noise, GaussianNoiseGivesItsStandardDeviation) {
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0.0, 3.0);
    TDoubleArray s(200000);
    for (size_t i = 0; i < s.size(); ++i) s[i] = 0.001 * static_cast<double>(i) + g(rng);
    EXPECT_NEAR(SpectrumNoise(s, 1, static_cast<int32_t>(s.size())), 3.0, 0.05);
}

// Air wavelengths of the standard tables and their vacuum values.
TEST(VacuumToAir, KnownLines) {
    struct {
        double Vacuum, Air;
    } rows[] = {{500.1394, 500.0}, {656.4614, 656.2801}, {300.0868, 300.0}, {1000.2745, 1000.0}};
    for (const auto& r : rows) EXPECT_NEAR(VacuumToAirNm(r.Vacuum), r.Air, 0.002) << r.Vacuum;
}

TEST(FactoryDatabase, ExplicitFileThenEnvironment) {
    EXPECT_EQ(FindFactoryDatabase("/some/db.bin"), "/some/db.bin");
    setenv("VELT_DB", "/from/env.bin", 1);
    EXPECT_EQ(FindFactoryDatabase(), "/from/env.bin");
    EXPECT_EQ(FindFactoryDatabase("/some/db.bin"), "/some/db.bin");
    unsetenv("VELT_DB");
    setenv("VELT_HOME", (std::string(VELT_BINARY_DIR) + "/data").c_str(), 1);
    const std::string found = FindFactoryDatabase();
    unsetenv("VELT_HOME");
    TLibsDB db;
    EXPECT_EQ(db.Load(found), 0) << found;
}

}  // namespace
}  // namespace velt
