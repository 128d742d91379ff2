// Layer axis calibrated from wavelength lists: spectrometer ranges, groups and fit errors.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "core/bm_wavecalib.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {
namespace {

// Layers first .. first+n-1 of a spectrometer: w0 + step*i + curve*i^2.
void AddSpectrometer(TDoubleArray& wl, int n, double w0, double step, double curve = 0.0) {
    for (int i = 0; i < n; ++i) wl.push_back(w0 + step * i + curve * i * i);
}

TDoubleArray ReadWavelengths(const std::string& name) {
    std::string text;
    EXPECT_TRUE(
        ReadFileBytes(std::string(VELT_SOURCE_DIR) + "/tests/data/emission/bhvo2/" + name, text))
        << name;
    TDoubleArray wl;
    std::vector<std::string> lines = SplitLines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<std::string> f = Split(lines[i], ',');
        double w = 0;
        if (f.size() == 2 && TryStrToFloat(f[0], w)) wl.push_back(w);
    }
    return wl;
}

void Size(TMetaData& md, int32_t layers) {
    md.ResizeContainers(1, 1, layers, 1);
    md.Clear();
}

struct TCase {
    const char* name;
    std::function<TDoubleArray()> make;
    std::vector<int32_t> firsts;  // first layer of every expected range
    double maxError;              // bound on the largest fit error
};

TDoubleArray TwoSpectrometers() {
    TDoubleArray wl;
    AddSpectrometer(wl, 200, 300.0, 0.05, 2e-5);
    AddSpectrometer(wl, 150, 420.0, 0.12, -1e-5);
    return wl;
}

const TCase kCases[] = {
    {"OneLayer", [] { return TDoubleArray{532.0}; }, {1}, 1e-9},
    {"TwoLayers",
     [] {
         return TDoubleArray{500.0, 501.5};
     },
     {1},
     1e-9},
    {"ThreeLayersEven",
     [] {
         return TDoubleArray{500.0, 501.0, 502.0};
     },
     {1},
     1e-9},
    {"ThreeLayersLastAfterGap",
     [] {
         return TDoubleArray{500.0, 501.0, 510.0};
     },
     {1, 3},
     1e-9},
    {"TwoSpectrometersGapAndStep", TwoSpectrometers, {1, 201}, 1e-6},
    {"StepChangesWithoutGap",
     [] {
         TDoubleArray wl;
         AddSpectrometer(wl, 100, 400.0, 0.1);
         AddSpectrometer(wl, 100, 410.15, 0.25);  // the new step right after the first
         return wl;
     },
     {1, 101},
     1e-6},
    {"OverlappingSpectrometers",
     [] {
         TDoubleArray wl;
         AddSpectrometer(wl, 100, 300.0, 1.0);
         AddSpectrometer(wl, 100, 390.0, 1.0);  // starts below the end of the first
         return wl;
     },
     {1, 101},
     1e-6},
    {"Descending",
     [] {
         TDoubleArray wl;
         AddSpectrometer(wl, 120, 900.0, -0.5, 1e-4);
         return wl;
     },
     {1},
     1e-6},
    {"DescendingWithGap",
     [] {
         TDoubleArray wl;
         AddSpectrometer(wl, 60, 900.0, -0.5);
         AddSpectrometer(wl, 60, 800.0, -0.4);
         return wl;
     },
     {1, 61},
     1e-6},
    {"SixRangesBeyondFourGroups",
     [] {
         TDoubleArray wl;
         for (int k = 0; k < 6; ++k) AddSpectrometer(wl, 20, 300.0 + 50.0 * k, 0.1 * (k + 1));
         return wl;
     },
     {1, 21, 41, 61, 81, 101},
     1e-6},
    // A step of 0.013 nm written with two decimals: the steps alternate 0.01 / 0.02.
    {"CoarselyRoundedStepsStayOneRange",
     [] {
         TDoubleArray wl;
         for (int i = 0; i < 300; ++i) wl.push_back(std::round((400.0 + 0.013 * i) * 100) / 100);
         return wl;
     },
     {1},
     0.01},
};

void PrintTo(const TCase& c, std::ostream* os) { *os << c.name; }

class WaveCalib : public ::testing::TestWithParam<TCase> {};

TEST_P(WaveCalib, RangesGroupsAndFit) {
    const TCase& c = GetParam();
    const TDoubleArray wl = c.make();
    const auto n = static_cast<int32_t>(wl.size());
    TMetaData md;
    Size(md, n);
    TWaveCalibReport rep;
    ASSERT_EQ(CalibrateLayerAxis(md, wl, &rep), 0);
    ASSERT_EQ(rep.Ranges.size(), c.firsts.size());
    EXPECT_EQ(md.NumCalPieces[dimL], static_cast<int32_t>(c.firsts.size()));
    double worst = 0.0;
    for (size_t k = 0; k < rep.Ranges.size(); ++k) {
        const TSpecRange& r = rep.Ranges[k];
        const int32_t last = k + 1 < c.firsts.size() ? c.firsts[k + 1] - 1 : n;
        EXPECT_EQ(r.First, c.firsts[k]) << k;
        EXPECT_EQ(r.Last, last) << k;
        for (int32_t l = r.First; l <= r.Last; ++l) {
            EXPECT_EQ(md.GroupNr.Elem(l), static_cast<int32_t>(k) + 1) << l;
            const double err = std::abs(md.IndexToWorld(dimL, l) - wl[l - 1]);
            EXPECT_LE(err, r.FitError) << l;
            worst = std::max(worst, err);
        }
        if (r.Last > r.First) {
            EXPECT_DOUBLE_EQ(r.Step, (wl[r.Last - 1] - wl[r.First - 1]) / (r.Last - r.First));
            EXPECT_LT(r.FitError, std::abs(r.Step));
        }
        // The inverse calibration finds the layer of a wavelength within its group.
        const int32_t mid = (r.First + r.Last) / 2;
        EXPECT_EQ(md.WorldToIndexRounded(dimL, wl[mid - 1], static_cast<int32_t>(k) + 1), mid) << k;
    }
    EXPECT_EQ(rep.MaxFitError, worst);
    EXPECT_LE(rep.MaxFitError, c.maxError);
}

INSTANTIATE_TEST_SUITE_P(Lists, WaveCalib, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TCase>& p) { return p.param.name; });

TEST(WaveCalibOneLayer, WavelengthAtTheLayerAndAUsableStep) {
    TMetaData md;
    Size(md, 1);
    ASSERT_EQ(CalibrateLayerAxis(md, {532.0}, nullptr), 0);
    EXPECT_EQ(md.IndexToWorld(dimL, 1), 532.0);
    EXPECT_GT(md.UnitSize(dimL, 1), 0.0);
    EXPECT_EQ(md.WorldToIndex(dimL, 532.0, 1), 1);
}

TEST(WaveCalibErrors, BadListsLeaveTheMetadataAlone) {
    struct Row {
        const char* name;
        int32_t layers;
        TDoubleArray wl;
        int32_t expected;
    };
    const Row rows[] = {
        {"empty", 0, {}, -1},
        {"shorter than the axis", 3, {1.0, 2.0}, -1},
        {"longer than the axis", 1, {1.0, 2.0}, -1},
        {"not a number", 3, {1.0, std::nan(""), 3.0}, -2},
        {"infinite", 2, {1.0, INFINITY}, -2},
    };
    for (const Row& r : rows) {
        TMetaData md;
        Size(md, r.layers);
        TWaveCalibReport rep;
        rep.MaxFitError = -7.0;
        EXPECT_EQ(CalibrateLayerAxis(md, r.wl, &rep), r.expected) << r.name;
        EXPECT_EQ(rep.MaxFitError, -7.0) << r.name;
        for (int32_t l = 1; l <= r.layers; ++l) {
            EXPECT_EQ(md.IndexToWorld(dimL, l), l) << r.name;
            EXPECT_EQ(md.GroupNr.Elem(l), 1) << r.name;
        }
    }
}

// Measured LIBS spectra: every spectrometer becomes a group whose calibration reproduces the
// measured wavelengths to a fraction of a step.
struct TMeasuredCase {
    const char* file;
    size_t ranges;
};

void PrintTo(const TMeasuredCase& c, std::ostream* os) { *os << c.file; }

class WaveCalibMeasured : public ::testing::TestWithParam<TMeasuredCase> {};

TEST_P(WaveCalibMeasured, OneGroupPerSpectrometerWithSubStepFit) {
    const TDoubleArray wl = ReadWavelengths(GetParam().file);
    ASSERT_GT(wl.size(), 6000u);
    TMetaData md;
    Size(md, static_cast<int32_t>(wl.size()));
    TWaveCalibReport rep;
    ASSERT_EQ(CalibrateLayerAxis(md, wl, &rep), 0);
    ASSERT_EQ(rep.Ranges.size(), GetParam().ranges);
    for (size_t k = 0; k < rep.Ranges.size(); ++k) {
        const TSpecRange& r = rep.Ranges[k];
        EXPECT_GT(r.Last - r.First, 1000) << k;
        EXPECT_GT(r.Step, 0.0) << k;
        EXPECT_LT(r.FitError, 0.5 * r.Step) << k;
        // Inside a range no step differs from the range's step by half of it.
        for (int32_t l = r.First; l < r.Last; ++l)
            ASSERT_NEAR(wl[l] - wl[l - 1], r.Step, 0.5 * r.Step) << l;
        if (k > 0) {
            // Between ranges: a gap, an overlap or a different step.
            const double jump = wl[r.First - 1] - wl[r.First - 2];
            const double prevStep = rep.Ranges[k - 1].Step;
            const bool gap = jump > 3 * prevStep || jump < 0;
            const bool newStep = std::abs(r.Step - prevStep) > 0.1 * prevStep;
            EXPECT_TRUE(gap || newStep) << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BHVO2, WaveCalibMeasured,
                         ::testing::Values(TMeasuredCase{"chemcam_bhvo2_loc1_spectrum.csv", 3},
                                           TMeasuredCase{"supercam_1545mm_loc1_spectrum.csv", 5}),
                         [](const ::testing::TestParamInfo<TMeasuredCase>& p) {
                             return std::string(p.param.file).substr(0, 8);
                         });

// SuperCam's red side holds three spectrometers between 537 and 853 nm with different steps;
// none of them may merge with another.
TEST(WaveCalibMeasuredSuperCam, ThreeRedSpectrometersStaySeparate) {
    const TDoubleArray wl = ReadWavelengths("supercam_1545mm_loc1_spectrum.csv");
    TMetaData md;
    Size(md, static_cast<int32_t>(wl.size()));
    TWaveCalibReport rep;
    ASSERT_EQ(CalibrateLayerAxis(md, wl, &rep), 0);
    std::vector<TSpecRange> red;
    for (const TSpecRange& r : rep.Ranges)
        if (wl[r.First - 1] > 530.0) red.push_back(r);
    ASSERT_EQ(red.size(), 3u);
    EXPECT_LT(wl[red[0].First - 1], 540.0);
    EXPECT_GT(wl[red[2].Last - 1], 850.0);
    for (size_t k = 0; k < red.size(); ++k) {
        EXPECT_EQ(md.GroupNr.Elem(red[k].First), md.GroupNr.Elem(red[k].Last));
        EXPECT_LT(red[k].FitError, 0.5 * red[k].Step) << k;
    }
    EXPECT_GT(std::abs(red[1].Step - red[0].Step), 0.1 * red[0].Step);
    EXPECT_GT(std::abs(red[2].Step - red[1].Step), 0.1 * red[1].Step);
}

}  // namespace
}  // namespace velt
