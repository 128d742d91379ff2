// Classifiers over whole cubes: the same numbers as on the spectra in memory whatever the
// interleave and tiling, bad bands and no-data honoured, masks as training, k-means runs
// that repeat, component maps, cancel.
#include <gtest/gtest.h>

#include <cmath>

#include "analysis/bm_classify.h"
#include "core/bm_metadata.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "tests/analysis/analysis_fixture.h"

namespace velt {
namespace {

using analysistest::TCubeSpec;
using analysistest::TTempDir;
using analysistest::WriteCube;

constexpr int32_t kW = 9, kH = 7, kL = 5;
constexpr double kNoData = -999;

// Three kinds of pixel by region, with a little texture that differs pixel by pixel; layer 3 is a
// bad band holding garbage, pixel (4, 3) is no-data and pixel (8, 6) has a non-finite value.
double Value(int32_t x, int32_t y, int32_t l) {
    if (x == 4 && y == 3) return kNoData;
    if (l == 3) return 1e6 * ((x + y) % 2);
    if (x == 8 && y == 6 && l == 2) return std::numeric_limits<double>::infinity();
    const int32_t kind = x < 3 ? 0 : y < 3 ? 1 : 2;
    const double base[3][kL] = {{5, 6, 0, 7, 8}, {9, 4, 0, 3, 2}, {2, 2, 0, 9, 9}};
    const uint32_t h = (static_cast<uint32_t>(x) * 73856093u) ^
                       (static_cast<uint32_t>(y) * 19349663u) ^
                       (static_cast<uint32_t>(l) * 83492791u);
    return base[kind][l - 1] + 0.1 * (h % 1000) / 1000.0;
}

std::string Cube(const TTempDir& dir, const std::string& interleave) {
    TCubeSpec s;
    s.X = kW;
    s.Y = kH;
    s.L = kL;
    s.Interleave = interleave;
    s.Extra =
        "wavelength = {400, 410, 420, 430, 440}\nbbl = {1, 1, 0, 1, 1}\n"
        "data ignore value = -999\n";
    return WriteCube(dir / ("c_" + interleave), s, Value);
}

// The good layers of every pixel, row by row, NaN for the no-data pixel.
std::vector<double> GoodSpectra() {
    std::vector<double> v;
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x)
            for (int32_t l : {1, 2, 4, 5})
                v.push_back(x == 4 && y == 3 ? std::nan("") : static_cast<float>(Value(x, y, l)));
    return v;
}

TTrainingSet Training() {
    TTrainingSet set;
    set.NBands = 4;
    set.ClassNames = {"left", "top", "rest"};
    const std::pair<int32_t, int32_t> px[] = {{0, 0}, {1, 5}, {2, 2}, {0, 6}, {2, 4},
                                              {5, 0}, {8, 1}, {4, 2}, {6, 1}, {7, 0},
                                              {5, 5}, {8, 4}, {3, 6}, {6, 3}, {7, 5}};
    for (size_t i = 0; i < std::size(px); ++i) {
        for (int32_t l : {1, 2, 4, 5}) set.Spectra.push_back(Value(px[i].first, px[i].second, l));
        set.Labels.push_back(static_cast<int32_t>(i / 5) + 1);
    }
    return set;
}

TEST(ClassifyCube, EqualsSpectraInMemoryForEveryInterleaveAndTiling) {
    TTempDir dir;
    const std::vector<double> good = GoodSpectra();
    for (TClassifyMethod m : {cmSpectralAngle, cmMinDistance, cmMahalanobis, cmMaxLikelihood}) {
        const TClassifier c = TrainClassifier(Training(), m);
        std::vector<int32_t> cls(kW * kH);
        std::vector<double> sc(kW * kH * 3);
        ClassifySpectra(c, good.data(), kW * kH, nullptr, 0.0, cls.data(), sc.data());
        for (const char* il : {"bsq", "bil", "bip"})
            for (size_t tile : {size_t{96}, size_t{32} << 20}) {
                TRasterCube cube;
                cube.Open(Cube(dir, il));
                const std::vector<int32_t> layers = UsableLayers(cube);
                ASSERT_EQ(layers, (std::vector<int32_t>{1, 2, 4, 5}));
                TCubeWalkOptions w;
                w.MaxTileBytes = tile;
                const TClassImage img = ClassifyCube(cube, layers, c, 0.0, w);
                const std::string at =
                    std::string(ClassifyMethodName(m)) + " " + il + " " + std::to_string(tile);
                EXPECT_EQ(img.Classes, cls) << at;
                for (size_t p = 0; p < cls.size(); ++p)
                    for (size_t k = 0; k < 3; ++k) {
                        const double want = sc[p * 3 + k];
                        const float got = img.Scores[k * cls.size() + p];
                        if (std::isnan(want))
                            EXPECT_TRUE(std::isnan(got)) << at << " pixel " << p;
                        else
                            EXPECT_FLOAT_EQ(got, static_cast<float>(want)) << at << " pixel " << p;
                    }
                // The regions come out, no-data and the non-finite pixel unclassified.
                EXPECT_EQ(img.Classes[0], 1) << at;
                EXPECT_EQ(img.Classes[6], 2) << at;
                EXPECT_EQ(img.Classes[5 * kW + 6], 3) << at;
                EXPECT_EQ(img.Classes[3 * kW + 4], 0) << at;
                EXPECT_EQ(img.Classes[6 * kW + 8], 0) << at;
            }
    }
}

TEST(ClassifyCube, MasksTrainOneClassEach) {
    TTempDir dir;
    TRasterCube cube;
    cube.Open(Cube(dir, "bil"));
    TMetaData& md = cube.MetaData();
    md.SetPixMaskNames(2, "left");
    md.SetPixMaskNames(5, "top");
    md.SetPixMask(1, 1, 0x2);  // (0, 0): mask 2
    md.SetPixMask(2, 5, 0x2);
    md.SetPixMask(7, 1, 0x10);  // (6, 0): mask 5
    md.SetPixMask(5, 4, 0x12);  // (4, 3) is no-data: in both masks, left out
    const std::vector<int32_t> layers = UsableLayers(cube);
    const TTrainingSet set = TrainingFromMasks(cube, {2, 5}, layers);
    EXPECT_EQ(set.ClassNames, (std::vector<std::string>{"left", "top"}));
    EXPECT_EQ(set.Labels, (std::vector<int32_t>{1, 2, 1}));  // pixel order: rows first
    ASSERT_EQ(set.Spectra.size(), 12u);
    EXPECT_DOUBLE_EQ(set.Spectra[4], static_cast<float>(Value(6, 0, 1)));
    EXPECT_DOUBLE_EQ(set.Spectra[11], static_cast<float>(Value(1, 4, 5)));

    struct TRow {
        std::vector<int32_t> Masks;
        const char* Says;
    } rows[] = {{{2, 3}, "mask 3 (mask 3) is empty"},
                {{2, 2}, "mask 2 is named twice"},
                {{2, 33}, "no mask 33"},
                {{2}, "two masks"}};
    for (const TRow& r : rows) {
        try {
            TrainingFromMasks(cube, r.Masks, layers);
            ADD_FAILURE() << r.Says;
        } catch (const EInOutError& e) {
            const std::string w = e.what();
            EXPECT_EQ(w.rfind(cube.FileName() + ": ", 0), 0u) << w;
            EXPECT_NE(w.find(r.Says), std::string::npos) << w;
        }
    }
}

TEST(ClassifyCube, CubeWithoutWavelengthsRefused) {
    TTempDir dir;
    TCubeSpec s;
    s.X = 2;
    s.Y = 2;
    s.L = 3;
    TRasterCube cube;
    cube.Open(WriteCube(dir / "nowl", s, [](int32_t, int32_t, int32_t l) { return l; }));
    try {
        LayerWavelengths(cube, UsableLayers(cube));
        ADD_FAILURE() << "accepted";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), cube.FileName() + ": the cube has no wavelengths");
    }
}

TEST(KMeansCube, RegionsFoundAndRunsRepeatWhateverTheTiling) {
    TTempDir dir;
    TRasterCube cube;
    cube.Open(Cube(dir, "bsq"));
    const std::vector<int32_t> layers = UsableLayers(cube);
    TKMeansOptions o;
    o.K = 3;
    o.Seed = 5;
    TKMeansResult first;
    TCubeWalkOptions big;
    const TClassImage a = KMeansCube(cube, layers, o, &first, big);
    EXPECT_TRUE(first.Converged);
    TCubeWalkOptions small;
    small.MaxTileBytes = 64;
    small.Threads = 2;
    TKMeansResult second;
    const TClassImage b = KMeansCube(cube, layers, o, &second, small);
    EXPECT_EQ(a.Classes, b.Classes);
    EXPECT_TRUE(first.Centres.isApprox(second.Centres, 1e-12));
    // The three regions are three clusters; no-data and the non-finite pixel stay 0.
    const int32_t left = a.Classes[0], top = a.Classes[6], rest = a.Classes[5 * kW + 6];
    EXPECT_NE(left, top);
    EXPECT_NE(left, rest);
    EXPECT_NE(top, rest);
    for (int32_t y = 0; y < kH; ++y)
        for (int32_t x = 0; x < kW; ++x) {
            const int32_t want = (x == 4 && y == 3) || (x == 8 && y == 6) ? 0
                                 : x < 3                                  ? left
                                 : y < 3                                  ? top
                                                                          : rest;
            EXPECT_EQ(a.Classes[y * kW + x], want) << x << " " << y;
        }
    o.K = 70;
    EXPECT_THROW(KMeansCube(cube, layers, o), EInOutError);
}

TEST(PcaCube, MapsEqualTheComponentsOfTheValidPixels) {
    TTempDir dir;
    TRasterCube cube;
    cube.Open(Cube(dir, "bip"));
    const std::vector<int32_t> layers = UsableLayers(cube);
    std::vector<float> maps;
    TCubeWalkOptions w;
    w.MaxTileBytes = 100;
    const TPcaModel m = PcaCube(cube, layers, 2, maps, w);
    const std::vector<double> good = GoodSpectra();
    std::vector<double> valid;
    for (size_t p = 0; p < good.size() / 4; ++p)
        if (p != 6 * kW + 8 && p != 3 * kW + 4)
            valid.insert(valid.end(), good.begin() + 4 * p, good.begin() + 4 * p + 4);
    const TPcaModel ref = PcaOfSpectra(valid.data(), valid.size() / 4, 4, 2);
    EXPECT_EQ(m.NSpectra, kW * kH - 2);
    EXPECT_TRUE(m.Components.isApprox(ref.Components, 1e-9));
    EXPECT_TRUE(m.Variance.isApprox(ref.Variance, 1e-9));
    std::vector<double> y(2);
    PcaProject(ref, good.data() + 4 * (2 * kW + 5), 1, y.data());
    const size_t np = kW * kH;
    EXPECT_FLOAT_EQ(maps[2 * kW + 5], static_cast<float>(y[0]));
    EXPECT_FLOAT_EQ(maps[np + 2 * kW + 5], static_cast<float>(y[1]));
    EXPECT_TRUE(std::isnan(maps[3 * kW + 4]));
}

TEST(ClassifyCube, CancelStopsTheWalk) {
    TTempDir dir;
    TRasterCube cube;
    cube.Open(Cube(dir, "bsq"));
    TCubeWalkOptions w;
    w.MaxTileBytes = 64;
    w.Progress = [](double) { return false; };
    const TClassifier c = TrainClassifier(Training(), cmSpectralAngle);
    EXPECT_THROW(ClassifyCube(cube, UsableLayers(cube), c, 0.0, w), EWalkCancelled);
}

}  // namespace
}  // namespace velt
