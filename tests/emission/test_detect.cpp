// Element detection on synthetic spectra: the line correlation with its two branches,
// the scores, the shifts and every result code.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/bm_metadata.h"
#include "emission/bm_libsdb.h"
#include "line_scores.h"

namespace velt {
namespace {

constexpr double kWl0 = 380.0;  // wavelength of layer 1
constexpr double kStep = 0.05;  // nm per layer
constexpr int32_t kLayers = 2048;

// A single-group cube with the linear calibration wavelength = kWl0 + (layer - 1) * kStep,
// written straight into the calibration containers.
void LinearCalibration(TMetaData& md, int32_t layers, double wl0, double step) {
    md.ResizeContainers(1, 1, layers, 1);
    md.Clear();
    const double o = wl0 - step;
    for (int32_t i = 1; i <= layers; ++i) {
        md.SclOffset[dimL].SetElem(i, o);
        md.SclCoeffs[dimL].SetElem(1, i, step);
        md.SclOffsetInv[dimL].SetElem(i, -o / step);
        md.SclCoeffsInv[dimL].SetElem(1, i, 1.0 / step);
    }
    md.RecalcCalibPieces(dimL);
    md.IxLUTValid = false;
}

double LayerOf(double wl) { return (wl - kWl0) / kStep + 1.0; }

TOESLine Line(double wl, int32_t elem, bool common = true) {
    TOESLine l{};
    l.WaveLength = wl;
    l.Intensity = 100;
    l.Element = elem;
    l.AtWeight = 0;
    l.IsCommon = common;
    return l;
}

// Deterministic noise in -0.5 .. 0.5.
class Noise {
public:
    double Next() {
        FState = FState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(FState >> 11) / 9007199254740992.0 - 0.5;
    }

private:
    uint64_t FState = 12345;
};

// Gaussian peaks of the given height and width (layers) on a noisy baseline.
TDoubleArray Spectrum(const std::vector<double>& wls, double height, double sigma = 1.2,
                      double noise = 0.5, double shiftLayers = 0.0) {
    TDoubleArray s(kLayers, 10.0);
    Noise n;
    for (double& v : s) v += noise * n.Next();
    for (double wl : wls) {
        double c = LayerOf(wl) + shiftLayers;
        for (int32_t l = std::max<int32_t>(1, static_cast<int32_t>(c) - 12);
             l <= std::min<int32_t>(kLayers, static_cast<int32_t>(c) + 12); ++l)
            s[static_cast<size_t>(l - 1)] += height * std::exp(-0.5 * std::pow((l - c) / sigma, 2));
    }
    return s;
}

// Fe (26): 6 common lines; Ti (22): 5; Ca (20): 7 common lines that the spectra never
// hold; Mg (12): only 4 common lines; plus lines that are not common.
const std::vector<double> kFe = {382.04, 385.99, 404.58, 406.36, 432.58, 438.35};
const std::vector<double> kTi = {390.10, 399.86, 430.06, 445.33, 453.32};
const std::vector<double> kCa = {383.87, 393.37, 396.85, 422.67, 442.54, 443.50, 458.14};
const std::vector<double> kMg = {383.23, 416.73, 448.11, 470.30};

// The lines of several elements in one list, for a spectrum that shows them all.
std::vector<double> Joined(std::initializer_list<std::vector<double>> parts) {
    std::vector<double> all;
    for (const std::vector<double>& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

void FillDB(TLibsDB& db) {
    for (double wl : kFe) db.AddLine(Line(wl, 26));
    for (double wl : kTi) db.AddLine(Line(wl, 22));
    for (double wl : kCa) db.AddLine(Line(wl, 20));
    for (double wl : kMg) db.AddLine(Line(wl, 12));
    db.AddLine(Line(401.00, 26, false));
    db.AddLine(Line(460.00, 11, false));
}

class Detect : public ::testing::Test {
protected:
    void SetUp() override { LinearCalibration(md, kLayers, kWl0, kStep); }
    TMetaData md;
};

// The scores as the detection defines them come from one LineTriCorr call per line and
// shift (test::LineByLineScores).
using test::LineByLineScores;

TEST_F(Detect, TwoElementsPresentScoreHighest) {
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(Joined({kFe, kTi, kMg}), 200.0);
    TDoubleArray scores;
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 2 * kStep, 5.0, 0.05, scores), 0);
    ASSERT_EQ(scores.size(), 103u);
    EXPECT_GT(scores[26 - 1], 80.0);
    EXPECT_GT(scores[22 - 1], 80.0);
    EXPECT_EQ(scores[20 - 1], 0.0) << "Ca lines are not in the spectrum";
    EXPECT_EQ(scores[12 - 1], 0.0) << "four common lines are too few, however well they match";
    int nonzero = 0;
    for (double v : scores) nonzero += v != 0.0;
    EXPECT_EQ(nonzero, 2);
    EXPECT_EQ(scores, LineByLineScores(db, md, spec, 1, 3, 2 * kStep, 5.0, 0.05));
}

TEST_F(Detect, ShiftedSpectrumNeedsTheTolerance) {
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(Joined({kFe, kTi}), 200.0, 1.0, 0.5, 2.0);  // two layers too high
    TDoubleArray none, shifted;
    // Below half a step only the shift 0 is tried.
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 0.49 * kStep, 5.0, 0.05, none), 0);
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 2 * kStep, 5.0, 0.05, shifted), 0);
    EXPECT_GT(shifted[26 - 1], none[26 - 1] + 20.0);
    EXPECT_GT(shifted[22 - 1], none[22 - 1] + 20.0);
    EXPECT_EQ(none, LineByLineScores(db, md, spec, 1, 3, 0.49 * kStep, 5.0, 0.05));
    EXPECT_EQ(shifted, LineByLineScores(db, md, spec, 1, 3, 2 * kStep, 5.0, 0.05));
}

TEST_F(Detect, PreparedTemplatesFollowDatabaseAndCalibration) {
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(Joined({kFe, kCa}), 150.0);
    TDoubleArray a;
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 2 * kStep, 5.0, 0.05, a), 0);
    EXPECT_GT(a[20 - 1], 50.0);
    // Dropping two Ca lines leaves five: still scored, from the new database.
    db.DeleteLine(db.FindLine(kCa[0]));
    db.DeleteLine(db.FindLine(kCa[1]));
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 2 * kStep, 5.0, 0.05, a), 0);
    EXPECT_EQ(a, LineByLineScores(db, md, spec, 1, 3, 2 * kStep, 5.0, 0.05));
    db.DeleteLine(db.FindLine(kCa[2]));
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 2 * kStep, 5.0, 0.05, a), 0);
    EXPECT_EQ(a[20 - 1], 0.0) << "four Ca lines left";
    // A calibration off by 5 layers loses the lines.
    LinearCalibration(md, kLayers, kWl0 + 5 * kStep, kStep);
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 2 * kStep, 5.0, 0.05, a), 0);
    EXPECT_LT(a[26 - 1], 30.0);
    EXPECT_EQ(a, LineByLineScores(db, md, spec, 1, 3, 2 * kStep, 5.0, 0.05));
}

TEST_F(Detect, ZeroHalfWidthScoresNothing) {
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(kFe, 200.0);
    for (int32_t i = 1; i <= db.NLines(); ++i)
        EXPECT_EQ(db.LineTriCorr(md, spec, i, 1, 0, 0, 0.0, 0.05), 0.0) << i;
    TDoubleArray scores;
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 0, 0.0, 0.0, 0.05, scores), 0);
    EXPECT_EQ(scores, TDoubleArray(103, 0.0));
}

TEST_F(Detect, SingleLineBranch) {
    TLibsDB db;
    const double wl = 420.0;
    db.AddLine(Line(wl, 26));
    const int32_t c = static_cast<int32_t>(std::lround(LayerOf(wl)));
    const int32_t P = 3;
    // Four times the weights: every sum is exact, so the correlation is exactly 1.
    TDoubleArray tri(kLayers, 0.0);
    for (int32_t k = -P; k <= P; ++k)
        tri[static_cast<size_t>(c + k - 1)] = 4.0 * (1.0 - std::abs(k) / (P + 1.0));
    EXPECT_EQ(db.LineTriCorr(md, tri, 1, 1, P, 0, 1.0, 0.05), 1.0) << "perfect match";
    EXPECT_EQ(db.LineTriCorr(md, tri, 1, 1, P, 1, 1.0, 0.05),
              db.LineTriCorr(md, tri, 1, 1, P, -1, 1.0, 0.05))
        << "the triangle is symmetric";
    EXPECT_LT(db.LineTriCorr(md, tri, 1, 1, P, 1, 1.0, 0.05), 1.0);
    // The window holds 1 .. 4: a peak height of 3, which must exceed MinPkHgt.
    EXPECT_EQ(db.LineTriCorr(md, tri, 1, 1, P, 0, 2.99, 0.05), 1.0);
    EXPECT_EQ(db.LineTriCorr(md, tri, 1, 1, P, 0, 3.0, 0.05), 0.0);

    TDoubleArray dip(kLayers, 30.0);
    for (int32_t k = -P; k <= P; ++k) dip[static_cast<size_t>(c + k - 1)] -= tri[c + k - 1];
    EXPECT_EQ(db.LineTriCorr(md, dip, 1, 1, P, 0, 1.0, 0.05), 0.0) << "negative correlation";
    EXPECT_EQ(db.LineTriCorr(md, TDoubleArray(kLayers, 7.0), 1, 1, P, 0, 0.0, 0.05), 0.0)
        << "flat spectrum";

    // A line whose window (with the shift) leaves the group gives 0.
    TLibsDB edge;
    edge.AddLine(Line(kWl0 + 2 * kStep, 26));  // layer 3
    TDoubleArray s(kLayers, 0.0);
    for (int32_t k = -2; k <= 2; ++k) s[static_cast<size_t>(2 + k)] = 10.0 - 3.0 * std::abs(k);
    EXPECT_EQ(edge.LineTriCorr(md, s, 1, 1, 3, 0, 0.0, 0.05), 0.0) << "layer 0 is outside";
    EXPECT_GT(edge.LineTriCorr(md, s, 1, 1, 2, 0, 0.0, 0.2), 0.9) << "P = 2 fits";
    EXPECT_EQ(edge.LineTriCorr(md, s, 1, 1, 2, -1, 0.0, 0.2), 0.0) << "shifted out";
}

TEST_F(Detect, MultiLineBranchMergesTheTriangles) {
    // Two common Fe lines 3 layers apart with P = 4 share one template.
    const int32_t P = 4;
    const int32_t c1 = 1000, c2 = 1003;
    TLibsDB db;
    db.AddLine(Line(kWl0 + (c1 - 1) * kStep, 26));
    db.AddLine(Line(kWl0 + (c2 - 1) * kStep, 26));
    TDoubleArray merged(kLayers, 2.0);
    for (int32_t k = 0; k < P; ++k)
        for (int32_t c : {c1, c2})
            for (int32_t l : {c - k, c + k}) {
                double& v = merged[static_cast<size_t>(l - 1)];
                v = std::max(v, 2.0 + 10.0 * (P - k) / P);
            }
    EXPECT_GT(db.LineTriCorr(md, merged, 1, 1, P, 0, 0.0, 0.05), 0.999999);
    EXPECT_EQ(db.LineTriCorr(md, merged, 1, 1, P, 0, 0.0, 0.05),
              db.LineTriCorr(md, merged, 2, 1, P, 0, 0.0, 0.05))
        << "both lines see the same window";
    EXPECT_EQ(db.LineTriCorr(md, merged, 1, 1, P, 0, 1000.0, 0.05),
              db.LineTriCorr(md, merged, 1, 1, P, 0, 0.0, 0.05))
        << "no peak-height test in this branch";

    // A single triangle at the first line matches the merged template only in part.
    TDoubleArray one(kLayers, 2.0);
    for (int32_t k = 0; k < P; ++k)
        for (int32_t l : {c1 - k, c1 + k})
            one[static_cast<size_t>(l - 1)] = 2.0 + 10.0 * (P - k) / P;
    double r = db.LineTriCorr(md, one, 1, 1, P, 0, 0.0, 0.2);
    EXPECT_GT(r, 0.3);
    EXPECT_LT(r, 0.95);

    // The same pair at the start of the spectrum: windows that reach before layer 1 are
    // never read and give 0, the rest is evaluated.
    TLibsDB start;
    start.AddLine(Line(kWl0 + 1 * kStep, 26));  // layer 2
    start.AddLine(Line(kWl0 + 4 * kStep, 26));  // layer 5
    TDoubleArray s(kLayers, 1.0);
    for (int32_t l = 1; l <= 9; ++l) s[static_cast<size_t>(l - 1)] = 1.0 + l % 3;
    for (int32_t sh = -3 * P; sh <= 3 * P; ++sh) {
        double v = start.LineTriCorr(md, s, 1, 1, P, sh, 0.0, 0.05);
        EXPECT_GE(v, 0.0) << sh;
        if (sh < 3) {
            EXPECT_EQ(v, 0.0) << "window starts at layer " << (2 - P + sh);
        }
    }
    // The last layers likewise.
    TLibsDB end;
    end.AddLine(Line(kWl0 + (kLayers - 3) * kStep, 26));
    end.AddLine(Line(kWl0 + (kLayers - 1) * kStep, 26));
    for (int32_t sh = -3 * P; sh <= 3 * P; ++sh)
        EXPECT_GE(end.LineTriCorr(md, s, 1, 1, P, sh, 0.0, 0.05), 0.0) << sh;
    EXPECT_EQ(end.LineTriCorr(md, s, 2, 1, P, 0, 0.0, 0.05), 0.0);
}

TEST_F(Detect, LineWithoutCommonNeighboursScoresZero) {
    TLibsDB db;
    db.AddLine(Line(420.0, 26, false));
    TDoubleArray spec = Spectrum({420.0}, 100.0);
    EXPECT_EQ(db.LineTriCorr(md, spec, 1, 1, 3, 0, 0.0, 0.05), 0.0);
}

TEST_F(Detect, MoreThanTwentyLinesInOneWindow) {
    // 30 common Fe lines two layers apart: a window of P = 10 holds more than 20 of them.
    TLibsDB db;
    std::vector<double> wls;
    for (int k = 0; k < 30; ++k) wls.push_back(420.0 + 2 * k * kStep);
    for (double wl : wls) db.AddLine(Line(wl, 26));
    TDoubleArray spec = Spectrum(wls, 50.0);
    for (int32_t i = 1; i <= db.NLines(); ++i) {
        double r = db.LineTriCorr(md, spec, i, 1, 10, 0, 0.0, 0.05);
        EXPECT_GE(r, 0.0) << i;
        EXPECT_LE(r, 1.0) << i;
    }
    TDoubleArray scores;
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 10, 5 * kStep, 0.0, 0.05, scores), 0);
    EXPECT_EQ(scores, LineByLineScores(db, md, spec, 1, 10, 5 * kStep, 0.0, 0.05));
}

TEST_F(Detect, ReversedAxisGivesNoFault) {
    // Wavelength falling with the layer index: the group's range and the windows are
    // degenerate; the detection must still finish with scores in range.
    LinearCalibration(md, kLayers, kWl0 + (kLayers - 1) * kStep, -kStep);
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(kFe, 100.0);
    TDoubleArray scores;
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 2 * kStep, 0.0, 0.05, scores), 0);
    for (double v : scores) {
        EXPECT_GE(v, 0.0);
        EXPECT_LE(v, 100.0);
    }
    for (int32_t i = 1; i <= db.NLines(); ++i) {
        double r = db.LineTriCorr(md, spec, i, 1, 3, 0, 0.0, 0.05);
        EXPECT_GE(r, 0.0) << i;
        EXPECT_LE(r, 1.0) << i;
    }
}

TEST_F(Detect, LinesOutsideAnyGroupPieceGiveNoFault) {
    // Group 2 has no layer: every inverse calibration gives -1 and the limits are 1 .. SizeL.
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(kFe, 100.0);
    for (int32_t i = 1; i <= db.NLines(); ++i)
        EXPECT_EQ(db.LineTriCorr(md, spec, i, 2, 3, 0, 0.0, 0.05), 0.0) << i;
    TDoubleArray scores;
    ASSERT_EQ(db.DetectElementsInSpectrum(md, spec, 2, 3, 2 * kStep, 0.0, 0.05, scores), 0);
    EXPECT_EQ(scores, TDoubleArray(103, 0.0));
}

TEST_F(Detect, LineTriCorrResultCodes) {
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(kFe, 100.0);
    TDoubleArray shortSpec(kLayers - 1, 0.0);
    struct Row {
        const char* name;
        const TDoubleArray* s;
        int32_t elix, grp, P, off;
        double minHgt, sig;
        double code;
    } rows[] = {
        {"spectrum length", &shortSpec, 1, 1, 3, 0, 0, 0.05, -1},
        {"offset 3P + 1", &spec, 1, 1, 3, 10, 0, 0.05, -2},
        {"offset -3P - 1", &spec, 1, 1, 3, -10, 0, 0.05, -2},
        {"negative peak height", &spec, 1, 1, 3, 0, -1, 0.05, -3},
        {"group 5", &spec, 1, 5, 3, 0, 0, 0.05, -4},
        {"group -1", &spec, 1, -1, 3, 0, 0, 0.05, -4},
        {"significance 0.5", &spec, 1, 1, 3, 0, 0, 0.5, -5},
        {"significance 0.00001", &spec, 1, 1, 3, 0, 0, 0.00001, -5},
        {"half width 101", &spec, 1, 1, 101, 0, 0, 0.05, -6},
        {"half width -1", &spec, 1, 1, -1, 0, 0, 0.05, -6},
        {"line 0", &spec, 0, 1, 3, 0, 0, 0.05, -7},
        {"line beyond the last", &spec, db.NLines() + 1, 1, 3, 0, 0, 0.05, -7},
        {"offset and significance: the later check wins", &spec, 1, 1, 3, 10, 0, 0.5, -5},
        {"length and line index", &shortSpec, 0, 1, 3, 0, 0, 0.05, -7},
    };
    for (const Row& r : rows)
        EXPECT_EQ(db.LineTriCorr(md, *r.s, r.elix, r.grp, r.P, r.off, r.minHgt, r.sig), r.code)
            << r.name;
}

TEST_F(Detect, DetectResultCodesLeaveTheScoresAlone) {
    TLibsDB db;
    FillDB(db);
    TDoubleArray spec = Spectrum(kFe, 100.0);
    TDoubleArray shortSpec(kLayers + 1, 0.0);
    struct Row {
        const char* name;
        const TDoubleArray* s;
        int32_t grp, P;
        double tol, minHgt, sig;
        int32_t code;
    } rows[] = {
        {"spectrum length", &shortSpec, 1, 3, 0.1, 0, 0.05, -1},
        {"negative tolerance", &spec, 1, 3, -0.01, 0, 0.05, -2},
        {"tolerance above 3 P steps", &spec, 1, 3, 9.5 * kStep, 0, 0.05, -2},
        {"negative peak height", &spec, 1, 3, 0.1, -1, 0.05, -3},
        {"group 5", &spec, 5, 3, 0.1, 0, 0.05, -4},
        {"significance 0.21", &spec, 1, 3, 0.1, 0, 0.21, -5},
        {"half width 101", &spec, 1, 101, 0.1, 0, 0.05, -6},
        {"length and half width", &shortSpec, 1, 101, 0.1, 0, 0.05, -6},
        {"tolerance only checked when the rest is valid", &spec, 5, 3, -1, 0, 0.05, -4},
    };
    for (const Row& r : rows) {
        TDoubleArray scores{1.0, 2.0};
        EXPECT_EQ(db.DetectElementsInSpectrum(md, *r.s, r.grp, r.P, r.tol, r.minHgt, r.sig, scores),
                  r.code)
            << r.name;
        EXPECT_EQ(scores, (TDoubleArray{1.0, 2.0})) << r.name;
    }
    TDoubleArray scores;
    EXPECT_EQ(db.DetectElementsInSpectrum(md, spec, 1, 3, 8.99 * kStep, 0, 0.05, scores), 0)
        << "just below 3 P steps";
}

}  // namespace
}  // namespace velt
