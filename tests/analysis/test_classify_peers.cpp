// The classifiers against their peers on the same random spectra: Spectral Python's
// spectral_angles, scikit-learn's NearestCentroid, QuadraticDiscriminantAnalysis (equal
// priors), KMeans (Lloyd from the same start) and PCA, and numpy for Mahalanobis.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>

#include "analysis/bm_classify.h"
#include "platform/files.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

constexpr int32_t kBands = 5, kClasses = 3, kTrain = 40, kPixels = 300;

template <typename T>
void WriteArray(const fs::path& p, const std::vector<T>& v) {
    ASSERT_TRUE(WriteFileAtomic(
        p.string(), std::string(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T)),
        nullptr));
}

std::vector<double> ReadArray(const fs::path& p) {
    std::string b;
    if (!ReadFileBytes(p.string(), b)) return {};
    std::vector<double> v(b.size() / sizeof(double));
    std::memcpy(v.data(), b.data(), v.size() * sizeof(double));
    return v;
}

class Peers : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velt_peers_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
               std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Three Gaussian classes on a positive baseline, each with its own spread per band.
        std::mt19937_64 g(11);
        std::normal_distribution<double> z(0.0, 1.0);
        const double centre[kClasses][kBands] = {
            {10, 12, 14, 12, 10}, {12, 10, 9, 11, 13}, {11, 11, 13, 14, 15}};
        auto draw = [&](int32_t k, std::vector<double>& out) {
            for (int32_t b = 0; b < kBands; ++b)
                out.push_back(centre[k][b] + (0.5 + 0.3 * ((b + k) % 3)) * z(g));
        };
        for (int32_t i = 0; i < kClasses * kTrain; ++i) {
            draw(i % kClasses, set.Spectra);
            set.Labels.push_back(i % kClasses + 1);
        }
        for (int32_t i = 0; i < kPixels; ++i) draw((i * 7) % kClasses, pixels);
        set.NBands = kBands;
        set.ClassNames = {"a", "b", "c"};
        WriteArray(dir / "train.f64", set.Spectra);
        WriteArray(dir / "labels.i32", set.Labels);
        WriteArray(dir / "pixels.f64", pixels);
        SetShape(kClasses);
    }
    void TearDown() override { fs::remove_all(dir); }
    void SetShape(int32_t k) {
        WriteArray(dir / "shape.i32", std::vector<int32_t>{kClasses * kTrain, kPixels, kBands, k});
    }
    // Runs the peer; false when it failed.
    bool Peer(const std::string& method) {
        const std::string cmd = "/usr/bin/python3 " + std::string(VELT_SOURCE_DIR) +
                                "/tests/analysis/peers/classify_peers.py " + method + " " +
                                dir.string();
        const int st = std::system(cmd.c_str());
        return WIFEXITED(st) && WEXITSTATUS(st) == 0;
    }
    struct TOurs {
        std::vector<int32_t> Classes;
        std::vector<double> Scores;
    };
    TOurs Classify(TClassifyMethod m) {
        const TClassifier c = TrainClassifier(set, m);
        TOurs r;
        r.Classes.resize(kPixels);
        r.Scores.resize(kPixels * kClasses);
        ClassifySpectra(c, pixels.data(), kPixels, nullptr, 0.0, r.Classes.data(), r.Scores.data());
        return r;
    }
    fs::path dir;
    TTrainingSet set;
    std::vector<double> pixels;
};

void ExpectNear(const std::vector<double>& ours, const std::vector<double>& peer, double tol,
                const char* what) {
    ASSERT_EQ(ours.size(), peer.size()) << what;
    for (size_t i = 0; i < ours.size(); ++i) ASSERT_NEAR(ours[i], peer[i], tol) << what << " " << i;
}

std::vector<double> AsDoubles(const std::vector<int32_t>& v) { return {v.begin(), v.end()}; }

TEST_F(Peers, SpectralAnglesEqualSpectralPython) {
    const TOurs ours = Classify(cmSpectralAngle);
    ASSERT_TRUE(Peer("sam"));
    ExpectNear(ours.Scores, ReadArray(dir / "scores.f64"), 1e-9, "scores");
    EXPECT_EQ(AsDoubles(ours.Classes), ReadArray(dir / "classes.f64"));
}

TEST_F(Peers, MinimumDistanceClassesEqualNearestCentroid) {
    const TOurs ours = Classify(cmMinDistance);
    ASSERT_TRUE(Peer("mindist"));
    EXPECT_EQ(AsDoubles(ours.Classes), ReadArray(dir / "classes.f64"));
    // The classes are not all one: the comparison means something.
    EXPECT_NE(std::count(ours.Classes.begin(), ours.Classes.end(), 1), kPixels);
}

TEST_F(Peers, MahalanobisEqualsPooledCovarianceInNumpy) {
    const TOurs ours = Classify(cmMahalanobis);
    ASSERT_TRUE(Peer("mahalanobis"));
    ExpectNear(ours.Scores, ReadArray(dir / "scores.f64"), 1e-9, "scores");
}

TEST_F(Peers, MaximumLikelihoodEqualsQdaWithEqualPriors) {
    const TOurs ours = Classify(cmMaxLikelihood);
    ASSERT_TRUE(Peer("ml"));
    ExpectNear(ours.Scores, ReadArray(dir / "scores.f64"), 1e-9, "posteriors");
    EXPECT_EQ(AsDoubles(ours.Classes), ReadArray(dir / "classes.f64"));
}

TEST_F(Peers, KMeansFromTheSameStartEqualsScikitLearnLloyd) {
    const Eigen::MatrixXd start = KMeansPlusPlus(pixels.data(), kPixels, kBands, kClasses, 3);
    std::vector<double> s;
    for (int32_t k = 0; k < kClasses; ++k)
        for (int32_t b = 0; b < kBands; ++b) s.push_back(start(k, b));
    WriteArray(dir / "start.f64", s);
    std::vector<int32_t> labels;
    const TKMeansResult r = KMeansLloyd(pixels.data(), kPixels, kBands, start, 100, labels);
    ASSERT_TRUE(Peer("kmeans"));
    EXPECT_TRUE(r.Converged);
    EXPECT_EQ(AsDoubles(labels), ReadArray(dir / "classes.f64"));
    std::vector<double> c;
    for (int32_t k = 0; k < kClasses; ++k)
        for (int32_t b = 0; b < kBands; ++b) c.push_back(r.Centres(k, b));
    ExpectNear(c, ReadArray(dir / "centres.f64"), 1e-9, "centres");
}

TEST_F(Peers, ComponentsEqualScikitLearnPcaUpToSign) {
    constexpr int32_t n = 3;
    SetShape(n);
    const TPcaModel m = PcaOfSpectra(pixels.data(), kPixels, kBands, n);
    std::vector<double> y(kPixels * n);
    PcaProject(m, pixels.data(), kPixels, y.data());
    ASSERT_TRUE(Peer("pca"));
    const std::vector<double> comp = ReadArray(dir / "components.f64");
    const std::vector<double> var = ReadArray(dir / "variance.f64");
    const std::vector<double> proj = ReadArray(dir / "projected.f64");
    ASSERT_EQ(comp.size(), static_cast<size_t>(n * kBands));
    ASSERT_EQ(proj.size(), y.size());
    for (int32_t j = 0; j < n; ++j) {
        const double sign = comp[j * kBands] * m.Components(j, 0) < 0 ? -1.0 : 1.0;
        for (int32_t b = 0; b < kBands; ++b)
            EXPECT_NEAR(sign * m.Components(j, b), comp[j * kBands + b], 1e-9) << j << " " << b;
        EXPECT_NEAR(m.Variance(j), var[j], 1e-9 * var[0]) << j;
        for (int32_t p = 0; p < kPixels; ++p)
            ASSERT_NEAR(sign * y[p * n + j], proj[p * n + j], 1e-9) << j << " " << p;
    }
}

}  // namespace
}  // namespace velt
