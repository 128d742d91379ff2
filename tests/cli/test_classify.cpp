// velt classify, velt pca and velt particles on a class file: the library's numbers in the
// written files and JSON summaries, exit codes, refusals that write nothing.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "analysis/bm_classfiles.h"
#include "analysis/bm_classify.h"
#include "particles/bm_particles.h"
#include "platform/files.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "tests/analysis/analysis_fixture.h"
#include "velt_run.h"

namespace velt {
namespace {

namespace fs = std::filesystem;
using analysistest::TCubeSpec;
using analysistest::WriteCube;

constexpr int32_t kW = 8, kH = 6;

// Two regions (x < 4 and the rest) of different spectral shape, a no-data pixel at (5, 2).
double Value(int32_t x, int32_t y, int32_t l) {
    if (x == 5 && y == 2) return -1;
    const double a[4] = {1, 2, 3, 4}, b[4] = {4, 3, 2, 1};
    return (x < 4 ? a[l - 1] : b[l - 1]) * (1 + 0.1 * std::sin(x * 3.1 + y * 1.7 + l));
}

class VeltClassify : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velt_classify_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
               std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        TCubeSpec s;
        s.X = kW;
        s.Y = kH;
        s.L = 4;
        s.Extra = "wavelength = {500, 520, 540, 560}\ndata ignore value = -1\n";
        cube = WriteCube(P("cube"), s, Value);
        s.Extra = "";
        bare = WriteCube(P("bare"), s, Value);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }

    // A collection of pixel spectra of the cube with the given classes.
    std::string Collection(const std::string& name, const std::vector<int32_t>& classes) {
        TRasterCube c;
        c.Open(cube);
        TSpecCollection coll;
        coll.InitCalib(c.MetaData());
        for (size_t i = 0; i < classes.size(); ++i) {
            const auto x = static_cast<int32_t>(classes[i] == 1 ? i % 4 : 4 + i % 4);
            coll.AddSpecOfPixel(x, 0, 1, classes[i], "px" + std::to_string(i), "",
                                c.ReadSpectrum(x, 0));
        }
        coll.SetClassName(1, "rising");
        coll.SetClassName(2, "falling");
        EXPECT_EQ(coll.Save(P(name)), 0);
        return P(name);
    }
    fs::path dir;
    std::string cube, bare;
};

TEST_F(VeltClassify, ClassFileHoldsTheLibrarysNumbers) {
    const std::string train = Collection("train.spc", {1, 1, 1, 2, 2, 2});
    const TRun r = Velt("classify " + cube + " --train " + train + " --method mindist --json -o " +
                        P("out.img"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const nlohmann::json j = nlohmann::json::parse(r.Out);
    // The library on the same input.
    TRasterCube c;
    c.Open(cube);
    TSpecCollection coll;
    ASSERT_GT(coll.Load(train), 0);
    const std::vector<int32_t> layers = UsableLayers(c);
    const TClassImage lib = ClassifyCube(
        c, layers,
        TrainClassifier(TrainingFromCollection(coll, LayerWavelengths(c, layers), train),
                        cmMinDistance),
        0.0);
    const TClassImage file = ReadClassFiles(P("out.img"));
    EXPECT_EQ(file.Classes, lib.Classes);
    ASSERT_EQ(file.Scores.size(), lib.Scores.size());
    for (size_t i = 0; i < lib.Scores.size(); ++i)
        if (std::isnan(lib.Scores[i]))
            EXPECT_TRUE(std::isnan(file.Scores[i])) << i;
        else
            EXPECT_EQ(file.Scores[i], lib.Scores[i]) << i;
    EXPECT_EQ(file.ClassNames, (std::vector<std::string>{"rising", "falling"}));
    const std::vector<int64_t> n = lib.Counts();
    EXPECT_EQ(j["method"], "mindist");
    EXPECT_EQ(j["scores"], P("out_scores.img"));
    EXPECT_EQ(j["unclassified"], n[0]);
    ASSERT_EQ(j["classes"].size(), 2u);
    EXPECT_EQ(j["classes"][1]["name"], "falling");
    EXPECT_EQ(j["classes"][1]["pixels"], n[2]);
    EXPECT_EQ(n[0], 1);  // the no-data pixel
    EXPECT_EQ(n[1], 4 * kH);
}

TEST_F(VeltClassify, BadInputRefusedAndNothingWritten) {
    const std::string one = Collection("one.spc", {1, 1, 1});
    const std::string two = Collection("two.spc", {1, 2});
    std::ofstream(P("taken.img")) << "x";
    struct TRow {
        const char* Name;
        std::string Args;
        int Status;
        std::string Says;
    } rows[] = {
        {"one class", cube + " --train " + one + " -o " + P("a.img"), 1, one + ": all spectra"},
        {"too few for ml", cube + " --train " + two + " --method ml -o " + P("a.img"), 1,
         "has 1 spectra for 4 bands"},
        {"no wavelengths", bare + " --train " + two + " -o " + P("a.img"), 1, "has no wavelengths"},
        {"empty mask", cube + " --masks 1,2 -o " + P("a.img"), 1, "mask 1 (mask 1) is empty"},
        {"two modes", cube + " --train " + two + " --kmeans 2 -o " + P("a.img"), 2,
         "one of --train"},
        {"unknown method", cube + " --train " + two + " --method svm -o " + P("a.img"), 2,
         "--method"},
        {"output exists", cube + " --kmeans 2 -o " + P("taken.img"), 1, "use --force"},
    };
    for (const TRow& r : rows) {
        const TRun run = Velt("classify " + r.Args);
        EXPECT_EQ(run.Status, r.Status) << r.Name << ": " << run.Err;
        EXPECT_NE(run.Err.find(r.Says), std::string::npos) << r.Name << ": " << run.Err;
        EXPECT_FALSE(fs::exists(P("a.img"))) << r.Name;
        EXPECT_FALSE(fs::exists(P("a_scores.img"))) << r.Name;
    }
}

TEST_F(VeltClassify, KMeansThenParticlesOfEveryClass) {
    const TRun k = Velt("classify " + cube + " --kmeans 2 --seed 4 --json -o " + P("k.img"));
    ASSERT_EQ(k.Status, 0) << k.Err;
    const nlohmann::json jk = nlohmann::json::parse(k.Out);
    EXPECT_EQ(jk["method"], "kmeans");
    EXPECT_TRUE(jk["converged"].get<bool>());
    const TRun p = Velt("particles " + P("k.img") + " --json -o " + P("p.txt"));
    ASSERT_EQ(p.Status, 0) << p.Err;
    const nlohmann::json jp = nlohmann::json::parse(p.Out);
    TParticles lib;
    ParticlesFromClasses(ReadClassFiles(P("k.img")), {}, 1, lib, "k.img");
    EXPECT_EQ(jp["particles"], lib.NParticles());
    ASSERT_EQ(jp["classes"].size(), 2u);
    EXPECT_EQ(jp["classes"][0]["class"], 1);
    // The two regions, each one particle (the no-data pixel is a hole, not a cut).
    EXPECT_EQ(jp["particles"], 2);
    const TRun one = Velt("particles " + P("k.img") + " --classes 2 --json -o " + P("q.txt"));
    ASSERT_EQ(one.Status, 0) << one.Err;
    EXPECT_EQ(nlohmann::json::parse(one.Out)["classes"].size(), 1u);
    TParticles back;
    std::string id, ref;
    int32_t w = kW, h = kH;
    ASSERT_EQ(back.Load(P("p.txt"), id, w, h, ref), 0);
    EXPECT_GT(back.GetPartParam(1, ppRelevance), 0.0);
    EXPECT_EQ(back.CFRawDataClasses(), 2);
}

TEST_F(VeltClassify, PcaMapsAndVariances) {
    const TRun r = Velt("pca " + cube + " -n 2 --json -o " + P("pc.img"));
    ASSERT_EQ(r.Status, 0) << r.Err;
    const nlohmann::json j = nlohmann::json::parse(r.Out);
    TRasterCube c;
    c.Open(cube);
    std::vector<float> maps;
    const TPcaModel m = PcaCube(c, UsableLayers(c), 2, maps);
    EXPECT_EQ(j["spectra"], kW * kH - 1);
    EXPECT_DOUBLE_EQ(j["variance"][0].get<double>(), m.Variance(0));
    TRasterCube out;
    out.Open(P("pc.img"));
    EXPECT_EQ(out.BandNames(), (std::vector<std::string>{"PC1", "PC2"}));
    EXPECT_FLOAT_EQ(static_cast<float>(out.ReadBand(2)[3][4]), maps[kW * kH + 4 * kW + 3]);
    EXPECT_EQ(Velt("pca " + cube + " -n 5 -o " + P("pc5.img")).Status, 1);
    EXPECT_FALSE(fs::exists(P("pc5.img")));
}

}  // namespace
}  // namespace velt
