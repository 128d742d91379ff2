// Element maps: every pixel's scores equal the detector's on that pixel's spectrum, lines of
// an element raise its map, no-data and bad bands give NaN; the element list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis/bm_elemmap.h"
#include "analysis_fixture.h"
#include "core/bm_defs.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "raster/bm_rastercube.h"

namespace velt {
namespace {

constexpr double kWl0 = 380.0, kStep = 0.05;
constexpr int32_t kLayers = 1600;
const std::vector<double> kFe = {382.04, 385.99, 404.58, 406.36, 432.58, 438.35};
const std::vector<double> kTi = {390.10, 399.86, 430.06, 445.33, 453.32};

std::vector<double> Axis() {
    std::vector<double> wl;
    for (int32_t l = 1; l <= kLayers; ++l) wl.push_back(kWl0 + (l - 1) * kStep);
    return wl;
}

TOESLine Line(double wl, int32_t elem) {
    TOESLine l{};
    l.WaveLength = wl;
    l.Intensity = 100;
    l.Element = elem;
    l.IsCommon = true;
    return l;
}

// Deterministic noise in -0.5 .. 0.5 from the pixel and layer.
double Noise(int32_t x, int32_t y, int32_t l) {
    uint64_t h = static_cast<uint64_t>(x * 7919 + y * 104729 + l * 31) * 6364136223846793005ULL +
                 1442695040888963407ULL;
    h ^= h >> 29;
    return static_cast<double>(h >> 11) / 9007199254740992.0 - 0.5;
}

// Pixels with odd x hold the iron lines; (3, 2) is the no-data pixel (every layer -1).
double Value(int32_t x, int32_t y, int32_t l) {
    if (x == 3 && y == 2) return -1.0;
    double v = 10.0 + 0.5 * Noise(x, y, l);
    if (x % 2 == 1)
        for (double wl : kFe) {
            const double c = (wl - kWl0) / kStep + 1.0;
            v += 40.0 * std::exp(-0.5 * std::pow((l - c) / 1.2, 2));
        }
    return v;
}

TEST(ElementMaps, EveryPixelScoresAsTheDetectorSays) {
    analysistest::TCubeSpec c{
        4,
        3,
        kLayers,
        "bil",
        4,
        false,
        "data ignore value = -1\n" + analysistest::ListItem("wavelength", Axis())};
    analysistest::TTempDir dir;
    TRasterCube cube;
    cube.Open(analysistest::WriteCube(dir / "e", c, Value));
    TLibsDB db;
    for (double wl : kFe) db.AddLine(Line(wl, 26));
    for (double wl : kTi) db.AddLine(Line(wl, 22));
    const TDoubleArray wl = CubeWavelengths(cube);
    TElementMapper m(db, wl, {26, 22});
    ASSERT_EQ(m.NRanges(), 1);
    EXPECT_EQ(m.BandNames(), (std::vector<std::string>{"Fe (range 1)", "Ti (range 1)"}));
    TMat4D maps;
    TCubeWalkOptions opt;
    opt.MaxTileBytes = 4 * kLayers * 8;  // a row a tile
    ElementMaps(cube, m, opt, maps);
    ASSERT_EQ(maps.SizeL(), 2);
    TSpectrumDetector det(db, wl, TDetectParams{});
    for (int32_t y = 0; y < c.Y; ++y)
        for (int32_t x = 0; x < c.X; ++x) {
            const double fe = maps.Elem(x + 1, y + 1, 1, 1), ti = maps.Elem(x + 1, y + 1, 2, 1);
            if (x == 3 && y == 2) {
                EXPECT_TRUE(std::isnan(fe) && std::isnan(ti));
                continue;
            }
            const auto res = det.Detect(cube.ReadSpectrum(x, y));
            ASSERT_EQ(res.size(), 1u);
            EXPECT_EQ(fe, res[0].Scores[25]) << x << "," << y;
            EXPECT_EQ(ti, res[0].Scores[21]) << x << "," << y;
            if (x % 2 == 1)
                EXPECT_GT(fe, 50.0) << x << "," << y;
            else
                EXPECT_LT(fe, 20.0) << x << "," << y;
        }
}

TEST(ElementMaps, ABadBandBlanksItsRange) {
    std::vector<double> bbl(kLayers, 1.0);
    bbl[699] = 0.0;
    analysistest::TCubeSpec c{
        2,
        1,
        kLayers,
        "bsq",
        4,
        false,
        analysistest::ListItem("wavelength", Axis()) + analysistest::ListItem("bbl", bbl)};
    analysistest::TTempDir dir;
    TRasterCube cube;
    cube.Open(analysistest::WriteCube(dir / "b", c, Value));
    TLibsDB db;
    for (double wl : kFe) db.AddLine(Line(wl, 26));
    TElementMapper m(db, CubeWavelengths(cube), {26});
    TMat4D maps;
    ElementMaps(cube, m, {}, maps);
    EXPECT_TRUE(std::isnan(maps.Elem(1, 1, 1, 1)));
    EXPECT_TRUE(std::isnan(maps.Elem(2, 1, 1, 1)));
}

TEST(ElementMaps, ElementLists) {
    EXPECT_EQ(ParseElementList("Fe, Ca,Si"), (std::vector<int32_t>{26, 20, 14}));
    EXPECT_EQ(ParseElementList("fe,CA"), (std::vector<int32_t>{26, 20})) << "any letter case";
    EXPECT_EQ(ParseElementList("").size(), 103u);
    EXPECT_EQ(ParseElementList("").back(), 103);
    for (const char* bad : {"Fe,Xx", "Fex", "Fe;Ca"}) {
        try {
            ParseElementList(bad);
            ADD_FAILURE() << bad << " accepted";
        } catch (const EConvertError& e) {
            EXPECT_NE(std::string(e.what()).find("unknown element symbol"), std::string::npos);
        }
    }
    TLibsDB db;
    EXPECT_THROW(TElementMapper(db, {400, 401, 402}, {0}), EConvertError);
    EXPECT_THROW(TElementMapper(db, {400, 401, 402}, {}), EConvertError);
}

}  // namespace
}  // namespace velt
