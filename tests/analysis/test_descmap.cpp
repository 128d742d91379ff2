// Descriptor evaluation: the analytic values of noise-free lines, the NaN rules, the
// refusals, and maps of a cube equal to the evaluation of its pixels one by one.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/bm_descmap.h"
#include "analysis_fixture.h"
#include "core/bm_metadata.h"
#include "descriptors/bm_specdesc.h"
#include "raster/bm_rastercube.h"

namespace velt {
namespace {

// A fine axis: 400 .. 700 in steps of 0.05.
TDoubleArray FineAxis() {
    TDoubleArray wl;
    for (int i = 0; i <= 6000; ++i) wl.push_back(400.0 + 0.05 * i);
    return wl;
}

double Gauss(double x, double a, double mu, double sigma) {
    const double z = (x - mu) / sigma;
    return a * std::exp(-0.5 * z * z);
}

// One descriptor of the given mode, named DC0001 in a set of its own.
struct TDesc {
    TSpdcMode Mode;
    TBLMode BL;
    double A1, A2, B1, B2;
    int32_t K;
    std::string Formula;
};

void Add(TSpdcSet& set, const TDesc& d) {
    ASSERT_GT(set.AddSpdc(d.Mode, ctUndefined, 0, 0, "", "", d.Formula, d.A1, d.A2, d.B1, d.B2,
                          d.BL, d.K),
              0);
}

std::vector<double> Eval(const std::vector<TDesc>& ds, const TDoubleArray& wl,
                         const TDoubleArray& s, const TTemplateSpectrum* t = nullptr) {
    TSpdcSet set;
    for (const TDesc& d : ds) Add(set, d);
    TMetaData md;
    AxisMetaData(wl, md);
    TSpdcEvaluator ev(set, md, t);
    std::vector<double> out(ev.Count());
    ev.EvaluateSpectrum(s.data(), out.data());
    return out;
}

struct TAnalytic {
    const char* Name;
    TDesc Desc;
    double Expected;
};

TEST(DescriptorValues, NoiseFreeLinesGiveTheAnalyticValues) {
    const TDoubleArray wl = FineAxis();
    const double a1 = 50, mu1 = 500, s1 = 2, a2 = 20, mu2 = 560, s2 = 3;
    const double slope = 0.03;
    auto base = [&](double x) { return 10 + slope * x; };
    TDoubleArray one, two, twoOnly, line, lineOnly;
    for (double x : wl) {
        one.push_back(base(x) + Gauss(x, a1, mu1, s1));
        two.push_back(base(x) + Gauss(x, a1, mu1, s1) + Gauss(x, a2, mu2, s2));
        twoOnly.push_back(Gauss(x, a1, mu1, s1) + Gauss(x, a2, mu2, s2));
        line.push_back(base(x));
        lineOnly.push_back(Gauss(x, a1, mu1, s1));
    }
    const double root2pi = std::sqrt(2 * std::numbers::pi);
    const std::vector<std::pair<TAnalytic, const TDoubleArray*>> rows{
        {{"peak_linear_baseline",
          {smPeak, blLinear, mu1, 0, mu1 - 8 * s1, mu1 + 8 * s1, 4, ""},
          a1},
         &one},
        {{"area_6_sigma",
          {smArea, blLinear, 0, 0, mu1 - 6 * s1, mu1 + 6 * s1, 4, ""},
          a1 * s1 * root2pi},
         &one},
        {{"centroid", {smCentroid, blNone, 0, 0, mu1 - 6 * s1, mu1 + 6 * s1, 0, ""}, mu1},
         &lineOnly},
        {{"peak_ratio", {smPkRatio, blLinear, mu1, mu2, 470, 600, 4, ""}, a1 / a2}, &two},
        {{"area_ratio",
          {smArRatio, blLinear, mu1 - 8 * s1, mu1 + 8 * s1, mu2 - 8 * s2, mu2 + 8 * s2, 4, ""},
          a1 * s1 / (a2 * s2)},
         &two},
        {{"log_area_ratio",
          {smLogARatio, blNone, 530, 0, 460, 600, 0, ""},
          std::log(a1 * s1 / (a2 * s2))},
         &twoOnly},
        {{"slope_of_a_line", {smDeriv1, blNone, 650, 0, 0, 0, 4, ""}, slope}, &line},
        {{"slope_at_the_axis_end", {smDeriv1, blNone, 400, 0, 0, 0, 2, ""}, slope}, &line},
    };
    for (const auto& [row, spectrum] : rows) {
        const double v = Eval({row.Desc}, wl, *spectrum)[0];
        EXPECT_NEAR(v, row.Expected, 1e-6 * std::abs(row.Expected)) << row.Name;
    }
}

TEST(DescriptorValues, CorrelationsAndGridFilters) {
    TDoubleArray wl;
    for (int i = 0; i <= 200; ++i) wl.push_back(100.0 + i);
    const double mu = 200;
    TDoubleArray gauss, tri;
    // The Gaussian of smGCorrTempl over 180 .. 220 with BLNeighb 6: sigma 3 steps.
    for (double x : wl) {
        gauss.push_back(5 + 2 * Gauss(x, 1, mu, 3));
        tri.push_back(x <= 190   ? 1.0
                      : x <= 195 ? 1 + (x - 190) * 0.8
                      : x <= 210 ? 5 - (x - 195) * 4.0 / 15
                                 : 1.0);
    }
    TTemplateSpectrum t;
    for (int i = 0; i <= 400; ++i) {
        const double x = 90.0 + 0.5 * i;
        t.Wavelengths.push_back(x);
        t.Values.push_back(7 - 3 * Gauss(x, 1, mu, 3));  // anti-correlated with gauss
    }
    const auto corr = Eval({{smGCorrTempl, blNone, 0, 0, 180, 220, 6, ""},
                            {smGCorrInvTempl, blNone, 0, 0, 180, 220, 6, ""},
                            {smCorrTempl, blNone, mu, 0, 180, 220, 4, ""},
                            {smCorrInvTempl, blNone, mu, 0, 180, 220, 4, ""}},
                           wl, gauss, &t);
    EXPECT_NEAR(corr[0], 1.0, 1e-12);
    EXPECT_NEAR(corr[1], -1.0, 1e-12);
    EXPECT_NEAR(corr[2], -1.0, 1e-12);
    EXPECT_NEAR(corr[3], 1.0, 1e-12);
    // A triangle from 190 over its top at 195 down to 210 correlates fully with the
    // triangle of smTriCorrOnly on that range.
    EXPECT_NEAR(Eval({{smTriCorrOnly, blNone, 195, 0, 190, 210, 0, ""}}, wl, tri)[0], 1.0, 1e-12);

    // Variance of the first differences: 0 1 0 1 0 gives differences 1 -1 1 -1, 4 / 3.
    TDoubleArray zigzag(wl.size(), 3.0);
    for (int i = 0; i < 5; ++i) zigzag[static_cast<size_t>(50 + i)] = i % 2;
    EXPECT_NEAR(Eval({{smVarDiff, blNone, 0, 0, 150, 154, 0, ""}}, wl, zigzag)[0], 4.0 / 3, 1e-12);

    // Grid filter 0 2 0 over 190 .. 210 with its baseline through the ends, one neighbour
    // each side: twice the peak of a line of width 1 on a slope, less its level's spread.
    TSpdcSet set;
    Add(set, {smIntGridFilt, blNone, 0, 0, 0, 0, 4, ""});
    ASSERT_EQ(set.GetSpdc(1)->AddGridFilter({0, 2, 0}, 190, 210, 190, 210, 0, 1), 1);
    TDoubleArray peak;
    for (double x : wl) peak.push_back(3 + 0.5 * x + (x == 200 ? 9.0 : 0.0));
    TMetaData md;
    AxisMetaData(wl, md);
    TSpdcEvaluator ev(set, md);
    double v = 0;
    ev.EvaluateSpectrum(peak.data(), &v);
    EXPECT_NEAR(v, 2 * 9.0 / 3, 1e-9);  // the level over 199 .. 201 holds a third of it
}

TEST(DescriptorValues, VirtualDescriptorsUseTheValuesTheyName) {
    TDoubleArray wl, s;
    for (int i = 0; i <= 100; ++i) {
        wl.push_back(i);
        s.push_back(i == 40 ? 12.0 : i == 60 ? 4.0 : 1.0);
    }
    // The virtual ones come first and name each other: the order of evaluation follows the
    // formulas, not the set.
    const auto v = Eval({{smVirtSpdc, blNone, 0, 0, 0, 0, 0, "dc2 * 10"},
                         {smVirtSpdc, blNone, 0, 0, 0, 0, 0, "DC0003 / Dc4 + 1"},
                         {smPeak, blP1Level, 40, 0, 10, 0, 2, ""},
                         {smPeak, blP1Level, 60, 0, 10, 0, 2, ""}},
                        wl, s);
    EXPECT_DOUBLE_EQ(v[2], 11.0);
    EXPECT_DOUBLE_EQ(v[3], 3.0);
    EXPECT_DOUBLE_EQ(v[1], 11.0 / 3 + 1);
    EXPECT_DOUBLE_EQ(v[0], (11.0 / 3 + 1) * 10);
}

TEST(DescriptorValues, NaNRules) {
    TDoubleArray wl, s;
    for (int i = 0; i <= 100; ++i) {
        wl.push_back(i);
        s.push_back(i == 50 ? 8.0 : 2.0);
    }
    TDoubleArray withNaN = s;
    withNaN[30] = std::nan("");
    TDoubleArray lone(s.size(), 0.0);  // nothing but one line at 50
    lone[50] = 6.0;
    struct TRow {
        const char* Name;
        TDesc Desc;
        const TDoubleArray* S;
    };
    const std::vector<TRow> rows{
        {"nan_inside_area", {smArea, blNone, 0, 0, 20, 40, 0, ""}, &withNaN},
        {"nan_in_baseline_level", {smPeak, blP1Level, 50, 0, 32, 0, 2, ""}, &withNaN},
        {"zero_denominator", {smPkRatio, blP1Level, 50, 70, 10, 0, 1, ""}, &s},
        {"negative_denominator", {smPkRatio, blP1Level, 50, 70, 50, 0, 0, ""}, &s},
        {"log_of_zero", {smLogARatio, blNone, 40, 0, 10, 90, 0, ""}, &lone},
        {"flat_correlation", {smTriCorrOnly, blNone, 15, 0, 10, 20, 0, ""}, &s},
        {"virtual_over_nan", {smVirtSpdc, blNone, 0, 0, 0, 0, 0, "dc1 + 1"}, &withNaN},
    };
    for (const TRow& r : rows) {
        // Each row's descriptor after an area that reads layer 30 (NaN in withNaN).
        const auto v = Eval(
            {{smArea, blNone, 0, 0, 25, 35, 0, ""}, {smPeak, blNone, 50, 0, 0, 0, 0, ""}, r.Desc},
            wl, *r.S);
        EXPECT_TRUE(std::isnan(v[2])) << r.Name << " gave " << v[2];
        EXPECT_EQ(v[1], (*r.S)[50]) << r.Name;  // a descriptor beside stays
    }
    // A no-data pixel gives NaN for every descriptor.
    TSpdcSet set;
    Add(set, {smPeak, blNone, 50, 0, 0, 0, 0, ""});
    TMetaData md;
    AxisMetaData(wl, md);
    TSpdcEvaluator ev(set, md);
    TSpectraBlock b;
    b.W = 2;
    b.H = 1;
    b.Layers = ev.Layers();
    ASSERT_EQ(b.Layers, std::vector<int32_t>{51});
    b.Values = {8.0, 8.0};
    b.NoData = {0, 1};
    double out[2];
    ev.EvaluateBlock(b, out);
    EXPECT_EQ(out[0], 8.0);
    EXPECT_TRUE(std::isnan(out[1]));
}

TEST(DescriptorValues, RefusedBeforeAnyWork) {
    TDoubleArray wl, s(101, 1.0);
    for (int i = 0; i <= 100; ++i) wl.push_back(500 + i);
    struct TRow {
        const char* Name;
        TDesc Desc;
        const char* Reason;
    };
    const std::vector<TRow> rows{
        {"position_below_axis", {smPeak, blNone, 499.4, 0, 0, 0, 0, ""}, "outside the axis"},
        {"baseline_beyond_axis", {smPeak, blLinear, 550, 0, 510, 601, 0, ""}, "outside the axis"},
        {"range_beyond_axis", {smArea, blNone, 0, 0, 550, 700, 0, ""}, "outside the axis"},
        {"undefined_mode", {smUndefined, blNone, 550, 0, 0, 0, 0, ""}, "undefined mode"},
        {"template_missing", {smCorrTempl, blNone, 550, 0, 520, 580, 0, ""}, "template"},
        {"unknown_name", {smVirtSpdc, blNone, 0, 0, 0, 0, 0, "dc7 + 1"}, "unknown name"},
        {"itself", {smVirtSpdc, blNone, 0, 0, 0, 0, 0, "dc1 * 2"}, "depends on itself"},
        {"no_filters", {smIntGridFilt, blNone, 0, 0, 0, 0, 0, ""}, "without filters"},
    };
    for (const TRow& r : rows) {
        TSpdcSet set;
        Add(set, r.Desc);
        TMetaData md;
        AxisMetaData(wl, md);
        try {
            TSpdcEvaluator ev(set, md, nullptr, "my.set");
            ADD_FAILURE() << r.Name << " was accepted";
        } catch (const EDescriptorRefused& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("my.set: descriptor DC0001"), std::string::npos)
                << r.Name << ": " << m;
            EXPECT_NE(m.find(r.Reason), std::string::npos) << r.Name << ": " << m;
        }
    }
    // A template that does not reach the range.
    TSpdcSet set;
    Add(set, {smCorrTempl, blNone, 550, 0, 520, 580, 0, ""});
    TMetaData md;
    AxisMetaData(wl, md);
    TTemplateSpectrum t{{500, 560}, {1, 2}};
    EXPECT_THROW(TSpdcEvaluator(set, md, &t), EDescriptorRefused);
}

TEST(DescriptorMaps, CubeMapsEqualPixelByPixelEvaluation) {
    using analysistest::TCubeSpec;
    TCubeSpec c{9, 7, 40, "bsq", 4, false, "wavelength = {"};
    for (int l = 1; l <= c.L; ++l) c.Extra += (l > 1 ? ", " : "") + std::to_string(600 + 2 * l);
    c.Extra += "}\nbbl = {" + std::string("1");
    for (int l = 2; l <= c.L; ++l) c.Extra += l == 30 ? ", 0" : ", 1";
    c.Extra += "}\n";
    auto f = [](int32_t x, int32_t y, int32_t l) {
        return 1.0 + x + 0.5 * y + (l == 10 ? 3.0 * (x + 1) : 0.0) + 0.01 * l * (y + 1);
    };
    analysistest::TTempDir dir;
    TRasterCube cube;
    cube.Open(analysistest::WriteCube(dir / "m", c, f));
    TSpdcSet set;
    Add(set, {smPeak, blLinear, 620, 0, 610, 630, 1, ""});
    Add(set, {smArea, blLinear, 0, 0, 612, 628, 1, ""});
    Add(set, {smCentroid, blNone, 0, 0, 650, 670, 0, ""});  // reads the bad band
    Add(set, {smVirtSpdc, blNone, 0, 0, 0, 0, 0, "dc1 / dc2"});
    TSpdcEvaluator ev(set, cube.MetaData());
    // Only the layers the descriptors read: 4 .. 16 for the first two (their levels reach
    // one layer beyond the points), 25 .. 35 for the third.
    std::vector<int32_t> want;
    for (int32_t l = 4; l <= 16; ++l) want.push_back(l);
    for (int32_t l = 25; l <= 35; ++l) want.push_back(l);
    EXPECT_EQ(ev.Layers(), want);
    TMat4D maps;
    TCubeWalkOptions opt;
    opt.MaxTileBytes = 9 * 2 * 23 * 8;
    DescriptorMaps(cube, ev, opt, maps);
    ASSERT_EQ(maps.SizeL(), 4);
    for (int32_t y = 0; y < c.Y; ++y)
        for (int32_t x = 0; x < c.X; ++x) {
            TDoubleArray s = cube.ReadSpectrum(x, y);
            s[29] = std::nan("");  // bad band
            double v[4];
            ev.EvaluateSpectrum(s.data(), v);
            for (int d = 0; d < 4; ++d) {
                const double m = maps.Elem(x + 1, y + 1, d + 1, 1);
                if (d == 2)
                    EXPECT_TRUE(std::isnan(m));
                else
                    EXPECT_DOUBLE_EQ(m, v[d]) << x << "," << y << " descriptor " << d;
            }
            EXPECT_NEAR(maps.Elem(x + 1, y + 1, 1, 1), 3.0 * (x + 1), 1e-3);
        }
}

}  // namespace
}  // namespace velt
