// velt map: descriptor maps from strings and set files equal the library's values, element
// maps equal velt detect's scores, and bad input is refused before anything is written.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analysis/bm_descmap.h"
#include "descriptors/bm_specdesc.h"
#include "platform/files.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll_csv.h"
#include "tests/analysis/analysis_fixture.h"
#include "velt_run.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

// A cube of 6 x 4 pixels over 30 layers at 500, 502, ... nm; layer 12 (522 nm) carries a
// peak that grows with x.
double Value(int32_t x, int32_t y, int32_t l) {
    return 2.0 + 0.1 * l + 0.3 * y + (l == 12 ? 5.0 * (x + 1) : 0.0) + (l == 13 ? 1.0 * x : 0.0);
}

class VeltMap : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<double> wl;
        for (int l = 1; l <= 30; ++l) wl.push_back(498.0 + 2 * l);
        analysistest::TCubeSpec c{
            6, 4, 30, "bil", 4, false, analysistest::ListItem("wavelength", wl)};
        Cube = analysistest::WriteCube(Dir / "cube", c, Value);
        analysistest::TCubeSpec bare{6, 4, 30, "bil", 4, false, ""};
        Bare = analysistest::WriteCube(Dir / "bare", bare, Value);
    }
    analysistest::TTempDir Dir;
    std::string Cube, Bare;
};

// Two descriptors in the suite's text form, and the same as a set.
void TwoDescriptors(TSpdcSet& set) {
    set.AddSpdc(smPeak, ctUndefined, 0, 0, "peak 522", "", "", 522, 0, 510, 540, blLinear, 1);
    set.AddSpdc(smArea, ctUndefined, 0, 0, "area", "", "", 0, 0, 516, 530, blLinear, 1);
}

TEST_F(VeltMap, DescriptorMapsEqualTheLibrarysValues) {
    TSpdcSet set;
    TwoDescriptors(set);
    const std::string a = set.GetSpdc(1)->AsString(), b = set.GetSpdc(2)->AsString();
    set.Save(Dir / "two.spdc");
    const TRun bySet = Velt("map " + Cube + " --set " + (Dir / "two.spdc") + " -o " +
                            (Dir / "set.img") + " --json");
    ASSERT_EQ(bySet.Status, 0) << bySet.Err;
    const auto j = nlohmann::json::parse(bySet.Out);
    EXPECT_EQ(j["bands"], (std::vector<std::string>{"peak 522", "area"}));
    EXPECT_EQ(j["size"]["columns"], 6);
    EXPECT_EQ(j["size"]["rows"], 4);
    const TRun byStrings = Velt("map " + Cube + " --spdc '" + a + "' --spdc '" + b + "' -o " +
                                (Dir / "str.hdr") + " --threads 1");
    ASSERT_EQ(byStrings.Status, 0) << byStrings.Err;

    TRasterCube cube;
    cube.Open(Cube);
    const TSpdcEvaluator ev(set, cube.MetaData());
    for (const std::string& out : {Dir / "set.img", Dir / "str.img"}) {
        TRasterCube maps;
        maps.Open(out);
        ASSERT_EQ(maps.SizeL(), 2) << out;
        EXPECT_EQ(maps.BandNames(), (std::vector<std::string>{"peak 522", "area"}));
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                double want[2];
                ev.EvaluateSpectrum(cube.ReadSpectrum(x, y).data(), want);
                const TDoubleArray got = maps.ReadSpectrum(x, y);
                EXPECT_EQ(got[0], static_cast<float>(want[0])) << out << " " << x << "," << y;
                EXPECT_EQ(got[1], static_cast<float>(want[1])) << out << " " << x << "," << y;
            }
    }
}

TEST_F(VeltMap, ElementMapsEqualDetectScores) {
    TSpectraCsv csv;
    std::string err;
    ASSERT_EQ(LoadSpectraCsv(kBhvo, csv, &err), csvOk) << err;
    const TDoubleArray& s = csv.Spectra[0];
    analysistest::TCubeSpec c{2,
                              1,
                              static_cast<int32_t>(s.size()),
                              "bsq",
                              5,
                              false,
                              analysistest::ListItem("wavelength", csv.Wl)};
    const std::string cube =
        analysistest::WriteCube(Dir / "libs", c, [&](int32_t x, int32_t, int32_t l) {
            return s[static_cast<size_t>(l - 1)] * (x == 0 ? 1.0 : 0.25);
        });
    const TRun r =
        Velt("map " + cube + " --elements Fe,Si --vacuum -o " + (Dir / "el.img") + " --json");
    ASSERT_EQ(r.Status, 0) << r.Err;
    TRasterCube maps;
    maps.Open(Dir / "el.img");
    const std::vector<std::string> names = maps.BandNames();
    ASSERT_EQ(names.size() % 2, 0u);
    const size_t ranges = names.size() / 2;
    ASSERT_GE(ranges, 3u);
    EXPECT_EQ(names[0], "Fe (range 1)");
    EXPECT_EQ(names[ranges], "Si (range 1)");
    for (int x = 0; x < 2; ++x) {
        const TRun d =
            Velt("detect --vacuum --json --top 103 " + cube + " --at " + std::to_string(x) + ",0");
        ASSERT_EQ(d.Status, 0) << d.Err;
        const auto j = nlohmann::json::parse(d.Out);
        ASSERT_EQ(j["ranges"].size(), ranges);
        const TDoubleArray got = maps.ReadSpectrum(x, 0);
        for (size_t rg = 0; rg < ranges; ++rg)
            for (const auto& e : j["ranges"][rg]["ranking"]) {
                const std::string el = e["element"];
                if (el != "Fe" && el != "Si") continue;
                const size_t band = (el == "Fe" ? 0 : ranges) + rg;
                EXPECT_EQ(got[band], static_cast<float>(e["score"].get<double>()))
                    << el << " range " << rg + 1 << " pixel " << x;
            }
    }
    EXPECT_GT(maps.ReadSpectrum(0, 0)[0], 0.0);
}

TEST_F(VeltMap, BadInputIsRefusedAndNothingIsWritten) {
    TSpdcSet outside;
    outside.AddSpdc(smPeak, ctUndefined, 0, 0, "far", "", "", 900, 0, 0, 0, blNone, 0);
    outside.Save(Dir / "far.spdc");
    ASSERT_TRUE(WriteFileAtomic(Dir / "kept.img", "keep"));
    struct TRow {
        const char* Name;
        std::string Args;
        int Status;
        std::string Message;
    };
    const std::vector<TRow> rows{
        {"position_outside", "--set " + (Dir / "far.spdc"), 1, "far.spdc: descriptor DC0001 (far)"},
        {"missing_set", "--set " + (Dir / "none.spdc"), 1, "none.spdc: missing"},
        {"not_a_descriptor", "--spdc 'x|18|smNothing|blNone|1|2'", 1, "not a descriptor"},
        {"unknown_element", "--elements Fe,Qq", 1, "unknown element symbol \"Qq\""},
        {"no_wavelengths_set", "--set " + (Dir / "far.spdc") + " --force", 1, "no wavelengths"},
        {"nothing_asked", "", 2, "--set, --spdc or --elements"},
        {"two_kinds", "--set a --elements Fe", 2, "excludes"},
    };
    for (const TRow& r : rows) {
        const std::string cube = std::string(r.Name).find("no_wave") == 0 ? Bare : Cube;
        const TRun run = Velt("map " + cube + " " + r.Args + " -o " + (Dir / "out.img"));
        EXPECT_EQ(run.Status, r.Status) << r.Name << ": " << run.Err;
        EXPECT_NE(run.Err.find(r.Message), std::string::npos) << r.Name << ": " << run.Err;
        EXPECT_FALSE(fs::exists(Dir / "out.img")) << r.Name;
        EXPECT_FALSE(fs::exists(Dir / "out.hdr")) << r.Name;
    }
    const std::string spdc = "'" + [] {
        TSpdcSet s;
        TwoDescriptors(s);
        return s.GetSpdc(1)->AsString();
    }() + "'";
    const TRun kept = Velt("map " + Cube + " --spdc " + spdc + " -o " + (Dir / "kept.img"));
    EXPECT_EQ(kept.Status, 1);
    EXPECT_NE(kept.Err.find("kept.img: exists; use --force"), std::string::npos) << kept.Err;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(Dir / "kept.img", bytes));
    EXPECT_EQ(bytes, "keep");
    EXPECT_EQ(
        Velt("map " + Cube + " --spdc " + spdc + " -o " + (Dir / "kept.img") + " --force").Status,
        0);
    TRasterCube replaced;
    replaced.Open(Dir / "kept.img");
    EXPECT_EQ(replaced.SizeL(), 1);
}

}  // namespace
}  // namespace velt
