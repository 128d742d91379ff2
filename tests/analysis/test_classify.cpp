// Classifiers on spectra in memory: scores by their definitions on hand-worked cases,
// class 0 rules, refused training sets, k-means and principal components.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "analysis/bm_classify.h"
#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "platform/exceptions.h"
#include "spectra/bm_speccoll.h"

namespace velt {
namespace {

// A set from rows of spectra and their labels.
TTrainingSet Set(int32_t bands, std::vector<double> spectra, std::vector<int32_t> labels,
                 int32_t classes) {
    TTrainingSet s;
    s.NBands = bands;
    s.Spectra = std::move(spectra);
    s.Labels = std::move(labels);
    for (int32_t k = 1; k <= classes; ++k) s.ClassNames.push_back("c" + std::to_string(k));
    s.Source = "train.spc";
    return s;
}

struct TScored {
    std::vector<int32_t> Classes;
    std::vector<double> Scores;
};

TScored Score(const TClassifier& c, const std::vector<double>& x, double threshold = 0.0,
              const std::vector<uint8_t>& noData = {}) {
    const size_t n = x.size() / static_cast<size_t>(c.NBands());
    TScored r;
    r.Classes.resize(n);
    r.Scores.resize(n * static_cast<size_t>(c.NClasses()));
    ClassifySpectra(c, x.data(), n, noData.empty() ? nullptr : noData.data(), threshold,
                    r.Classes.data(), r.Scores.data());
    return r;
}

TEST(ClassifyMethod, NamesRoundTripAndUnknownRefused) {
    for (TClassifyMethod m : {cmSpectralAngle, cmMinDistance, cmMahalanobis, cmMaxLikelihood}) {
        TClassifyMethod back = cmSpectralAngle;
        ASSERT_TRUE(ParseClassifyMethod(ClassifyMethodName(m), back));
        EXPECT_EQ(back, m);
    }
    TClassifyMethod m = cmMahalanobis;
    EXPECT_FALSE(ParseClassifyMethod("SAM", m));
    EXPECT_FALSE(ParseClassifyMethod("", m));
    EXPECT_EQ(m, cmMahalanobis);
}

// Class means (1, 0, 0) and (0, 1, 0): the angle of a pixel to each is known.
TEST(SpectralAngle, ScoreIsOneMinusAngleOverRightAngle) {
    const TClassifier c = TrainClassifier(Set(3, {2, 0, 0, 0, 3, 0}, {1, 2}, 2), cmSpectralAngle);
    struct TRow {
        const char* Name;
        std::vector<double> X;
        double S1, S2;
        int32_t Class;
    } rows[] = {
        {"along class 1", {5, 0, 0}, 1.0, 0.0, 1},
        {"between both", {1, 1, 0}, 0.5, 0.5, 1},  // ties go to the lower class
        {"30 degrees off class 2", {1, std::sqrt(3.0), 0}, 1.0 / 3, 2.0 / 3, 2},
        {"beyond a right angle", {-1, 0, 0}, 0.0, 0.0, 1},
        {"off the plane", {0, 1, 1}, 0.0, 0.5, 2},
    };
    for (const TRow& r : rows) {
        const TScored s = Score(c, r.X);
        EXPECT_NEAR(s.Scores[0], r.S1, 1e-12) << r.Name;
        EXPECT_NEAR(s.Scores[1], r.S2, 1e-12) << r.Name;
        EXPECT_EQ(s.Classes[0], r.Class) << r.Name;
    }
}

// Random means and spectra of 7 bands: the scores equal the definition, computed here with
// std::acos, for counts of classes and spectra that fill the blocks of four unevenly, and a
// spectrum of finite values whose squares overflow is still classified.
TEST(SpectralAngle, ScoresEqualTheDefinitionForAnyCountOfClassesAndSpectra) {
    constexpr int32_t kBands = 7;
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1.0, 2.0);
    for (const int32_t k : {2, 3, 4, 5, 8, 9, 11})
        for (const size_t n : {1, 3, 4, 5, 9}) {
            std::vector<double> means, x;
            std::vector<int32_t> labels;
            for (int32_t c = 0; c < k * kBands; ++c) means.push_back(u(rng));
            for (int32_t c = 1; c <= k; ++c) labels.push_back(c);
            for (size_t i = 0; i < n * kBands; ++i) x.push_back(u(rng));
            const TClassifier c = TrainClassifier(Set(kBands, means, labels, k), cmSpectralAngle);
            const TScored s = Score(c, x);
            for (size_t p = 0; p < n; ++p) {
                const Eigen::Map<const Eigen::VectorXd> xp(x.data() + p * kBands, kBands);
                int32_t best = 1;
                for (int32_t j = 0; j < k; ++j) {
                    const Eigen::VectorXd m = c.Means.row(j).transpose();
                    const double cosA = std::clamp(xp.dot(m) / (xp.norm() * m.norm()), -1.0, 1.0);
                    const double want =
                        std::max(0.0, 1.0 - std::acos(cosA) / (std::numbers::pi / 2));
                    const double got =
                        s.Scores[p * static_cast<size_t>(k) + static_cast<size_t>(j)];
                    ASSERT_NEAR(got, want, 1e-12) << k << " classes, spectrum " << p << " of " << n;
                    if (got > s.Scores[p * static_cast<size_t>(k) + static_cast<size_t>(best - 1)])
                        best = j + 1;
                }
                EXPECT_EQ(s.Classes[p], best) << k << " classes, spectrum " << p << " of " << n;
            }
            const TScored huge = Score(c, std::vector<double>(kBands, 1e200));
            EXPECT_GE(huge.Classes[0], 1) << k;
            EXPECT_FALSE(std::isnan(huge.Scores[0])) << k;
        }
}

// Class 1: (0, 0), (2, 0), mean (1, 0); class 2: (10, 0), (12, 0), mean (11, 0). The spectra
// lie 1 from their means: s = sqrt(4 / (4 - 2)) = sqrt(2).
TEST(MinimumDistance, ScoreUsesThePooledDistanceScale) {
    const TClassifier c =
        TrainClassifier(Set(2, {0, 0, 2, 0, 10, 0, 12, 0}, {1, 1, 2, 2}, 2), cmMinDistance);
    EXPECT_NEAR(c.Scale, std::sqrt(2.0), 1e-12);
    const TScored s = Score(c, {1, 1, 7, 0});
    EXPECT_NEAR(s.Scores[0], std::exp(-1.0 / 4), 1e-12);    // d^2 = 1 / 2
    EXPECT_NEAR(s.Scores[1], std::exp(-101.0 / 4), 1e-12);  // d^2 = 101 / 2
    EXPECT_EQ(s.Classes[0], 1);
    EXPECT_NEAR(s.Scores[3], std::exp(-16.0 / 4), 1e-12);
    EXPECT_EQ(s.Classes[1], 2);
}

TEST(MinimumDistance, OneSpectrumAClassTakesHalfTheClosestMeans) {
    const TClassifier c = TrainClassifier(Set(1, {0, 4, 10}, {1, 2, 3}, 3), cmMinDistance);
    EXPECT_NEAR(c.Scale, 2.0, 1e-12);
}

// Per class the spectra are the mean +- (1, 0) and +- (0, 2): scatter diag(2, 8) a class.
TEST(Mahalanobis, DistanceInThePooledCovariance) {
    std::vector<double> x;
    std::vector<int32_t> lab;
    for (int32_t k = 0; k < 2; ++k) {
        const double mx = k * 10.0;
        for (const auto& d : {std::pair{1.0, 0.0}, {-1.0, 0.0}, {0.0, 2.0}, {0.0, -2.0}}) {
            x.push_back(mx + d.first);
            x.push_back(d.second);
            lab.push_back(k + 1);
        }
    }
    // Scatter a class: diag(2, 8); pooled over 8 - 2 = 6: diag(2/3, 8/3).
    const TClassifier c = TrainClassifier(Set(2, x, lab, 2), cmMahalanobis);
    const TScored s = Score(c, {1, 2});
    const double d2a = 1.0 / (2.0 / 3) + 4.0 / (8.0 / 3);
    const double d2b = 81.0 / (2.0 / 3) + 4.0 / (8.0 / 3);
    EXPECT_NEAR(s.Scores[0], std::exp(-d2a / 2), 1e-12);
    EXPECT_NEAR(s.Scores[1], std::exp(-d2b / 2), 1e-12);
    EXPECT_EQ(s.Classes[0], 1);
}

// Two one-band classes N(0, 1) and N(0, 4) (samples with exactly those variances): the
// posterior at x with equal priors is the ratio of the two densities.
TEST(MaximumLikelihood, PosteriorOfGaussianClasses) {
    const TClassifier c = TrainClassifier(
        Set(1, {-1, 1, -1, 1, -2, 2, -2, 2}, {1, 1, 1, 1, 2, 2, 2, 2}, 2), cmMaxLikelihood);
    // Sample variances with n - 1: 4/3 and 16/3.
    const double v1 = 4.0 / 3, v2 = 16.0 / 3;
    for (double x : {0.0, 1.5, 4.0}) {
        const double p1 = std::exp(-x * x / (2 * v1)) / std::sqrt(v1);
        const double p2 = std::exp(-x * x / (2 * v2)) / std::sqrt(v2);
        const TScored s = Score(c, {x});
        EXPECT_NEAR(s.Scores[0], p1 / (p1 + p2), 1e-12) << x;
        EXPECT_NEAR(s.Scores[1], p2 / (p1 + p2), 1e-12) << x;
        EXPECT_EQ(s.Classes[0], p1 >= p2 ? 1 : 2) << x;
    }
}

TEST(ClassRules, ThresholdNoDataAndNonFiniteGiveClassZero) {
    const TClassifier c = TrainClassifier(Set(2, {1, 0, 0, 1}, {1, 2}, 2), cmSpectralAngle);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> x = {1, 0, 1, 1, 1, nan, 0, 1, 1, 0.2};
    const TScored s = Score(c, x, 0.8, {0, 0, 0, 1, 0});
    EXPECT_EQ(s.Classes, (std::vector<int32_t>{1, 0, 0, 0, 1}));
    EXPECT_NEAR(s.Scores[2], 0.5, 1e-12);  // kept, below the threshold
    EXPECT_TRUE(std::isnan(s.Scores[4]) && std::isnan(s.Scores[5]));
    EXPECT_TRUE(std::isnan(s.Scores[6]) && std::isnan(s.Scores[7]));
}

TEST(Training, BadSetsRefusedNamingTheSource) {
    struct TRow {
        const char* Name;
        TTrainingSet S;
        TClassifyMethod M;
        const char* Says;
    } rows[] = {
        {"one class", Set(1, {1, 2}, {1, 1}, 1), cmSpectralAngle, "two classes"},
        {"empty class", Set(1, {1, 2}, {1, 1}, 2), cmMinDistance, "class 2 (c2) has no spectra"},
        {"fewer spectra than bands",
         Set(3, {1, 2, 3, 4, 5, 6, 1, 2, 3, 1, 1, 1, 2, 2, 2, 3, 3, 4}, {1, 1, 2, 2, 2, 2}, 2),
         cmMaxLikelihood, "class 1 (c1) has 2 spectra for 3 bands"},
        {"singular pooled covariance",
         Set(2, {0, 0, 1, 1, 2, 2, 5, 5, 6, 6, 7, 7}, {1, 1, 1, 2, 2, 2}, 2), cmMahalanobis,
         "singular"},
        {"mean of zeros", Set(1, {0, 1}, {1, 2}, 2), cmSpectralAngle, "zeros"},
    };
    for (const TRow& r : rows) {
        try {
            TrainClassifier(r.S, r.M);
            ADD_FAILURE() << r.Name << ": accepted";
        } catch (const EInOutError& e) {
            const std::string w = e.what();
            EXPECT_EQ(w.rfind("train.spc: ", 0), 0u) << r.Name << ": " << w;
            EXPECT_NE(w.find(r.Says), std::string::npos) << r.Name << ": " << w;
        }
    }
}

// Metadata of four layers at 400, 410, 420 and 430 nm.
void Calibrate(TMetaData& md) {
    md.ResizeContainers(1, 1, 4, 1);
    EXPECT_EQ(CalibrateLayerAxis(md, {400, 410, 420, 430}, nullptr), 0);
}

TEST(Training, CollectionItemsResampledOntoTheCubeAxis) {
    TSpecCollection coll;
    TMetaData md;
    Calibrate(md);
    coll.InitCalib(md);
    ASSERT_NEAR(coll.IndexToWL(3), 420.0, 1e-9);
    coll.AddSpecOfPixel(0, 0, 1, 3, "a", "", {10, 20, 30, 40});
    coll.AddSpecOfPixel(0, 0, 1, 7, "b", "", {1, 1, 1, 1});
    coll.AddSpecOfPixel(0, 0, 1, 3, "c", "", {0, 0, 2, 4});
    coll.SetClassName(3, "quartz");
    const TTrainingSet s = TrainingFromCollection(coll, {405, 422.5}, "m.spc");
    EXPECT_EQ(s.ClassNames, (std::vector<std::string>{"quartz", "Cl-007"}));
    EXPECT_EQ(s.Labels, (std::vector<int32_t>{1, 2, 1}));
    ASSERT_EQ(s.Spectra.size(), 6u);
    EXPECT_NEAR(s.Spectra[0], 15.0, 1e-9);
    EXPECT_NEAR(s.Spectra[1], 32.5, 1e-9);
    EXPECT_NEAR(s.Spectra[5], 2.5, 1e-9);
    // Ends a little beyond the items' (a twentieth of the cube's step at most) take the
    // items' end values; further out the items are refused (see below).
    const TTrainingSet e = TrainingFromCollection(coll, {399.9, 410, 431}, "m.spc");
    EXPECT_EQ((std::vector<double>(e.Spectra.begin(), e.Spectra.begin() + 3)),
              (std::vector<double>{10, 20, 40}));
    EXPECT_THROW(TrainingFromCollection(coll, {398, 410, 430}, "m.spc"), EInOutError);
}

TEST(Training, CollectionsRefusedNamingFileAndItem) {
    TMetaData md;
    Calibrate(md);
    auto make = [&](std::vector<std::pair<int32_t, TDoubleArray>> items) {
        auto c = std::make_unique<TSpecCollection>();
        c->InitCalib(md);
        for (auto& [cl, v] : items)
            c->AddSpecOfPixel(0, 0, 1, cl, "item" + std::to_string(cl), "", v);
        return c;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct TRow {
        const char* Name;
        std::unique_ptr<TSpecCollection> C;
        TDoubleArray Wl;
        const char* Says;
    };
    std::vector<TRow> rows;
    rows.push_back({"no spectra", make({}), {402}, "no spectra"});
    rows.push_back({"one class", make({{1, {1, 2, 3, 4}}, {1, {1, 2, 3, 5}}}), {402}, "one class"});
    rows.push_back({"not covering",
                    make({{1, {1, 2, 3, 4}}, {2, {1, 2, 3, 5}}}),
                    {395, 420},
                    "'item1' (item 1) covers 400 .. 430, not the cube's 395 .. 420"});
    rows.push_back({"not a number",
                    make({{1, {1, 2, 3, 4}}, {2, {1, nan, 3, 5}}}),
                    {412},
                    "'item2' (item 2) holds values that are not numbers"});
    auto bare = std::make_unique<TSpecCollection>();
    TMetaData none;
    none.ResizeContainers(1, 1, 4, 1);
    bare->InitCalib(none);
    bare->AddSpecOfPixel(0, 0, 1, 1, "x", "", {1, 2, 3, 4});
    bare->AddSpecOfPixel(0, 0, 1, 2, "y", "", {1, 2, 3, 4});
    rows.push_back({"no calibration", std::move(bare), {402}, "no wavelength calibration"});
    for (const TRow& r : rows) {
        try {
            TrainingFromCollection(*r.C, r.Wl, "m.spc");
            ADD_FAILURE() << r.Name << ": accepted";
        } catch (const EInOutError& e) {
            const std::string w = e.what();
            EXPECT_EQ(w.rfind("m.spc: ", 0), 0u) << r.Name << ": " << w;
            EXPECT_NE(w.find(r.Says), std::string::npos) << r.Name << ": " << w;
        }
    }
}

// Three tight groups far apart: k-means++ starts in three of them and Lloyd finds them.
TEST(KMeans, SeparatedGroupsFoundAndRunsRepeat) {
    std::mt19937_64 g(7);
    std::normal_distribution<double> noise(0.0, 0.1);
    const double centres[3][2] = {{0, 0}, {10, 0}, {0, 10}};
    std::vector<double> x;
    std::vector<int32_t> truth;
    for (int32_t i = 0; i < 300; ++i) {
        x.push_back(centres[i % 3][0] + noise(g));
        x.push_back(centres[i % 3][1] + noise(g));
        truth.push_back(i % 3);
    }
    const Eigen::MatrixXd start = KMeansPlusPlus(x.data(), 300, 2, 3, 42);
    EXPECT_TRUE(start.isApprox(KMeansPlusPlus(x.data(), 300, 2, 3, 42)));
    std::vector<int32_t> labels;
    const TKMeansResult r = KMeansLloyd(x.data(), 300, 2, start, 100, labels);
    EXPECT_TRUE(r.Converged);
    // The same group always gets the same cluster, and the three clusters differ.
    for (int32_t i = 3; i < 300; ++i) EXPECT_EQ(labels[i], labels[i % 3]) << i;
    EXPECT_NE(labels[0], labels[1]);
    EXPECT_NE(labels[0], labels[2]);
    EXPECT_NE(labels[1], labels[2]);
    for (int32_t j = 0; j < 3; ++j) {
        const Eigen::RowVectorXd c = r.Centres.row(labels[j] - 1);
        EXPECT_NEAR(c(0), centres[j][0], 0.05);
        EXPECT_NEAR(c(1), centres[j][1], 0.05);
    }
}

TEST(KMeans, TooFewDistinctSpectraRefusedAndNonFiniteNeverDrawn) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<double> x = {1, 1, nan, 0, 1, 1, 2, 2, 5, nan};
    EXPECT_THROW(KMeansPlusPlus(x.data(), 5, 2, 3, 1), EInOutError);
    for (uint64_t seed = 0; seed < 20; ++seed) {
        const Eigen::MatrixXd c = KMeansPlusPlus(x.data(), 5, 2, 2, seed);
        EXPECT_TRUE(c.allFinite()) << seed;
        EXPECT_NE(c(0, 0), c(1, 0)) << seed;
    }
    std::vector<int32_t> labels;
    KMeansLloyd(x.data(), 5, 2, KMeansPlusPlus(x.data(), 5, 2, 2, 3), 100, labels);
    EXPECT_EQ(labels[1], 0);
    EXPECT_EQ(labels[4], 0);
    EXPECT_NE(labels[0], labels[3]);
}

// Points on the line y = 2 x: one component carries all the variance.
TEST(Pca, ComponentsOfPointsOnALine) {
    std::vector<double> x;
    for (int32_t i = 0; i < 5; ++i) {
        x.push_back(i);
        x.push_back(2.0 * i + 1);
    }
    const TPcaModel m = PcaOfSpectra(x.data(), 5, 2, 2);
    EXPECT_NEAR(m.Mean(0), 2.0, 1e-12);
    EXPECT_NEAR(m.Mean(1), 5.0, 1e-12);
    EXPECT_NEAR(m.Components(0, 0), 1 / std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(m.Components(0, 1), 2 / std::sqrt(5.0), 1e-12);
    // Variance along the line: |(1, 2)|^2 * var(0..4) = 5 * 2.5.
    EXPECT_NEAR(m.Variance(0), 12.5, 1e-9);
    EXPECT_NEAR(m.Variance(1), 0.0, 1e-9);
    EXPECT_NEAR(m.VarianceRatio(0), 1.0, 1e-12);
    std::vector<double> y(10);
    PcaProject(m, x.data(), 5, y.data());
    EXPECT_NEAR(y[0], -2 * std::sqrt(5.0), 1e-12);
    EXPECT_NEAR(y[8], 2 * std::sqrt(5.0), 1e-12);
    EXPECT_THROW(PcaOfSpectra(x.data(), 5, 2, 3), EInOutError);
}

}  // namespace
}  // namespace velt
