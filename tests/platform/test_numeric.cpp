// Fits, regression and Student's t against independently computed reference values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "platform/numeric.h"

namespace velt {
namespace {

// Produced by tests/data/core/numeric_reference.py (exact rational least squares, scipy
// for Student's t). The inputs below are built with the same formulas as in the script.
constexpr double kLineDK[] = {-0.9918568181579114, 2.4975898872948377};
constexpr double kLineR[] = {0.9999859651161829};
constexpr double kCubCenter[] = {455.0};
constexpr double kCubK[] = {0.9639719835064753, 0.4984623652942857, 0.0020507495397295993,
                            7.990127973829827e-07};
constexpr double kCubSe[] = {0.10763532115449509, 0.005298575393115768, 6.763911990253001e-05,
                             2.2960102732854654e-06};
constexpr double kCubAlpha[] = {1.9212223723147577e-05, 1.8197818036961405e-13,
                                1.5203794129379962e-09, 0.7368193655070154};
constexpr double kSixCenter[] = {20.5};
constexpr double kSixK[] = {157.47589150818757,    2.6245478880364974,     -0.00759746316804167,
                            8.049364113772134e-05, 2.0671186080723817e-06, 4.606926163882931e-09,
                            -2.240626328146203e-09};
constexpr double kSixSe[] = {0.0052739052703819535, 0.0009163399872162336,  0.0001608538325436426,
                             9.056916164643157e-06, 1.1085179341120835e-06, 1.9964161204027527e-08,
                             2.0122385165811576e-09};
constexpr double kSixAlpha[] = {
    3.28984513632848e-124, 1.2999181913411265e-90, 6.963496007253528e-32, 2.846341334195606e-10,
    0.07112954532318529,   0.8189260941317169,     0.27353913924431295};
constexpr double kCentK[] = {-1.4855606154439076, 0.4796527720914286, 0.0020507495397295993};
constexpr double kCentAlpha[] = {1.3988315069483304e-07, 2.5898336691601645e-18,
                                 1.4288522212061105e-10};
constexpr double kMlr[] = {10.007963019370216, 0.09996306325289019, -0.03012136791558255};
constexpr double kTQuant[] = {2.3646242510102993, -2.2224334936496013};

constexpr double kRel = 1e-9;

void ExpectRel(double actual, double expected, const char* what, size_t j) {
    EXPECT_NEAR(actual, expected, kRel * std::abs(expected)) << what << "[" << j << "]";
}

std::vector<double> Range(double first, double step, int n) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(first + step * i);
    return v;
}

TEST(StraightLine, MatchesReference) {
    auto x = Range(1.0, 1.0, 8);
    std::vector<double> y;
    for (double v : x) y.push_back(2.5 * v - 1.0 + 0.05 * std::sin(3.0 * v));
    TLineFitResult r = FitStraightLine(x, y);
    ASSERT_TRUE(r.Success);
    EXPECT_FALSE(r.NearSingular);
    ExpectRel(r.D, kLineDK[0], "d", 0);
    ExpectRel(r.K, kLineDK[1], "k", 0);
    ExpectRel(r.Rsqr, kLineR[0] * kLineR[0], "rsqr", 0);
}

TEST(StraightLine, LargeOffsetKeepsDigits) {
    // x around 1e8: an uncentred sum of squares would cancel catastrophically.
    std::vector<double> x = {1e8 + 1, 1e8 + 2, 1e8 + 3, 1e8 + 4};
    std::vector<double> y = {3.0, 5.0, 7.0, 9.0};
    TLineFitResult r = FitStraightLine(x, y);
    ASSERT_TRUE(r.Success);
    EXPECT_NEAR(r.K, 2.0, 1e-9);
    EXPECT_NEAR(r.K * (1e8 + 1) + r.D, 3.0, 1e-6);
}

TEST(StraightLine, DegenerateInputs) {
    struct Row {
        const char* name;
        std::vector<double> x, y;
    };
    const Row rows[] = {
        {"no points", {}, {}},
        {"one point", {1.0}, {2.0}},
        {"equal x", {3.0, 3.0, 3.0}, {1.0, 2.0, 6.0}},
        {"sizes differ", {1.0, 2.0}, {1.0}},
        {"nan", {1.0, std::nan("")}, {1.0, 2.0}},
    };
    for (const Row& row : rows) {
        TLineFitResult r = FitStraightLine(row.x, row.y);
        EXPECT_FALSE(r.Success) << row.name;
        EXPECT_EQ(r.K, 0.0) << row.name;
    }
    // All x equal: the intercept is the mean, so a caller still gets a usable level.
    TLineFitResult r = FitStraightLine(std::vector<double>{3, 3, 3}, std::vector<double>{1, 2, 6});
    EXPECT_DOUBLE_EQ(r.D, 3.0);
    EXPECT_TRUE(r.NearSingular);
}

struct PolyCase {
    const char* name;
    std::vector<double> x, y;
    int order;
    double center;
    double expCenter;
    const double* k;
    const double* se;  // may be null
    const double* alpha;
};

TEST(CentredPolynomial, MatchesReference) {
    auto cx = Range(400.0, 10.0, 12);
    std::vector<double> cy;
    for (double x : cx)
        cy.push_back(1.0 + 0.5 * (x - 455) + 0.002 * std::pow(x - 455, 2) +
                     0.3 * std::cos(1.7 * x));
    auto sx = Range(1.0, 1.0, 40);
    std::vector<double> sy;
    for (double x : sx)
        sy.push_back(100.0 + 3.0 * x - 0.01 * std::pow(x, 2) + 1e-6 * std::pow(x, 4) +
                     0.02 * std::sin(5.0 * x));
    const PolyCase cases[] = {
        {"cubic, mean centre", cx, cy, 3, 0.0, kCubCenter[0], kCubK, kCubSe, kCubAlpha},
        {"order 6 on 40 points", sx, sy, 6, 0.0, kSixCenter[0], kSixK, kSixSe, kSixAlpha},
        {"quadratic, given centre", cx, cy, 2, 450.0, 450.0, kCentK, nullptr, kCentAlpha},
    };
    for (const PolyCase& c : cases) {
        SCOPED_TRACE(c.name);
        TPolyFitResult r = FitCentredPolynomial(c.x, c.y, c.order, c.center);
        ASSERT_TRUE(r.Success);
        EXPECT_FALSE(r.NearSingular);
        EXPECT_EQ(r.Center, c.expCenter);
        ASSERT_EQ(r.Coeffs.size(), static_cast<size_t>(c.order) + 1);
        for (size_t j = 0; j <= static_cast<size_t>(c.order); ++j) {
            ExpectRel(r.Coeffs[j], c.k[j], "k", j);
            if (c.se) ExpectRel(r.StdErr[j], c.se[j], "se", j);
            ExpectRel(r.Alpha[j], c.alpha[j], "alpha", j);
        }
    }
}

TEST(CentredPolynomial, ExactFitHasZeroSignificance) {
    // q = n - 1 interpolates: no residual, so every alpha is 0 (all coefficients kept).
    std::vector<double> x = {1, 2, 3, 4}, y = {1, 8, 27, 64};
    TPolyFitResult r = FitCentredPolynomial(x, y, 3);
    ASSERT_TRUE(r.Success);
    EXPECT_EQ(r.ResidStdDev, 0.0);
    for (double a : r.Alpha) EXPECT_EQ(a, 0.0);
    // y = x^3 around centre 2.5: k3 = 1, k2 = 3*2.5, k1 = 3*2.5^2, k0 = 2.5^3.
    EXPECT_NEAR(r.Coeffs[0], 15.625, 1e-12);
    EXPECT_NEAR(r.Coeffs[1], 18.75, 1e-12);
    EXPECT_NEAR(r.Coeffs[2], 7.5, 1e-12);
    EXPECT_NEAR(r.Coeffs[3], 1.0, 1e-12);
}

TEST(CentredPolynomial, WideRangeHighOrderStaysAccurate) {
    // 640 indices with order 6: the powers span 1 .. 3e16, hopeless for normal equations.
    std::vector<double> x, y;
    for (int i = 1; i <= 640; ++i) {
        x.push_back(i);
        const double u = i - 320.5;
        y.push_back(5.0 + 0.25 * u + 1e-4 * u * u + 1e-12 * u * u * u * u * u * u);
    }
    TPolyFitResult r = FitCentredPolynomial(x, y, 6);
    ASSERT_TRUE(r.Success);
    EXPECT_FALSE(r.NearSingular);
    const double expect[] = {5.0, 0.25, 1e-4, 0.0, 0.0, 0.0, 1e-12};
    for (size_t j = 0; j < 7; ++j) {
        // Absolute tolerance of each term scaled to its contribution at the range end.
        const double tol =
            1e-9 * std::pow(320.0, -static_cast<double>(j)) + 1e-9 * std::abs(expect[j]);
        EXPECT_NEAR(r.Coeffs[j], expect[j], tol) << j;
    }
}

TEST(CentredPolynomial, Failures) {
    std::vector<double> x = {1, 2, 3}, y = {1, 2, 3};
    struct Row {
        const char* name;
        int order;
    };
    for (const Row& row :
         {Row{"order equals points", 3}, Row{"order above points", 5}, Row{"negative order", -1}}) {
        TPolyFitResult r = FitCentredPolynomial(x, y, row.order);
        EXPECT_FALSE(r.Success) << row.name;
        for (double k : r.Coeffs) EXPECT_EQ(k, 0.0) << row.name;
    }
    // All x equal: rank-deficient; the level is still the mean and the slopes are not
    // significant, so a caller that keeps only significant terms gets a constant.
    std::vector<double> ex = {2, 2, 2, 2}, ey = {1, 2, 3, 6};
    TPolyFitResult r = FitCentredPolynomial(ex, ey, 2);
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(r.NearSingular);
    EXPECT_NEAR(r.Coeffs[0], 3.0, 1e-12);
    EXPECT_EQ(r.Alpha[1], 1.0);
    EXPECT_EQ(r.Alpha[2], 1.0);
}

TEST(MultipleRegression, MatchesReference) {
    std::vector<double> x1 = {0.0, 100.0, 0.0, 100.0, 50.0, 20.0};
    std::vector<double> x2 = {0.0, 0.0, 100.0, 100.0, 50.0, 70.0};
    std::vector<double> y;
    for (size_t i = 0; i < x1.size(); ++i)
        y.push_back(10.0 + 0.1 * x1[i] - 0.03 * x2[i] +
                    0.01 * std::sin(static_cast<double>(i) + 1.0));
    TMultiRegResult r = MultipleLinearRegression({x1, x2}, y);
    ASSERT_TRUE(r.Success);
    EXPECT_EQ(r.Rank, 3);
    ExpectRel(r.Constant, kMlr[0], "const", 0);
    ExpectRel(r.Coeffs[0], kMlr[1], "b", 1);
    ExpectRel(r.Coeffs[1], kMlr[2], "b", 2);
}

TEST(MultipleRegression, RankDeficientGivesMinimumNorm) {
    // Collinear predictors (x2 = 2*x1): the SVD drops the null direction instead of
    // blowing up, and the fitted values are still exact.
    std::vector<double> x1 = {1, 2, 3, 4}, x2 = {2, 4, 6, 8}, y = {3, 8, 13, 18};
    TMultiRegResult r = MultipleLinearRegression({x1, x2}, y);
    ASSERT_TRUE(r.Success);
    EXPECT_EQ(r.Rank, 2);
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_NEAR(r.Constant + r.Coeffs[0] * x1[i] + r.Coeffs[1] * x2[i], y[i], 1e-9);
    // Minimum norm: the slope is split 1 : 2 between the two predictors.
    EXPECT_NEAR(r.Coeffs[1], 2.0 * r.Coeffs[0], 1e-9);
}

TEST(MultipleRegression, CannotBeComputed) {
    std::vector<double> x1 = {1, 2}, y = {1, std::numeric_limits<double>::infinity()};
    EXPECT_FALSE(MultipleLinearRegression({x1}, y).Success);
    EXPECT_FALSE(MultipleLinearRegression({x1}, std::vector<double>{}).Success);
    EXPECT_FALSE(MultipleLinearRegression({x1}, std::vector<double>{1, 2, 3}).Success);
}

TEST(Correlation, MatchesReferenceAndRejectsNoSpread) {
    auto x = Range(1.0, 1.0, 8);
    std::vector<double> y;
    for (double v : x) y.push_back(2.5 * v - 1.0 + 0.05 * std::sin(3.0 * v));
    bool ok = false;
    ExpectRel(Correlation(x, y, &ok), kLineR[0], "r", 0);
    EXPECT_TRUE(ok);
    std::vector<double> neg = {3, 2, 1}, inc = {1, 2, 3};
    EXPECT_DOUBLE_EQ(Correlation(inc, neg), -1.0);
    std::vector<double> flat = {4, 4, 4};
    EXPECT_EQ(Correlation(inc, flat, &ok), 0.0);
    EXPECT_FALSE(ok);
}

TEST(StudentT, QuantileAndSignificance) {
    ExpectRel(StudentTQuantile(0.975, 7), kTQuant[0], "q", 0);
    ExpectRel(StudentTQuantile(0.05, 3.5), kTQuant[1], "q", 1);
    EXPECT_NEAR(StudentTTwoSided(StudentTQuantile(0.975, 7), 7), 0.05, 1e-12);
    EXPECT_EQ(StudentTTwoSided(0.0, 7), 1.0);
    EXPECT_TRUE(std::isnan(StudentTQuantile(1.5, 7)));
}

// Numbers in their order, NaN after every number.
bool SortKey(double a, double b) { return a < b || (!std::isnan(a) && std::isnan(b)); }

// The median by sorting a copy.
double SortedMedian(std::vector<double> v) {
    std::sort(v.begin(), v.end(), SortKey);
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

TEST(Median, SmallCases) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::vector<double> v;
        double median;
    };
    const Case cases[] = {
        {{}, 0.0},           {{7}, 7.0},         {{3, 1}, 2.0},        {{5, 1, 3}, 3.0},
        {{4, 4, 1, 9}, 4.0}, {{1, nan, 2}, 2.0}, {{nan, nan, 1}, nan}, {{-0.5, 2, -7, 8}, 0.75}};
    for (const Case& c : cases) {
        std::vector<double> v = c.v;
        const double m = MedianInPlace(v);
        if (std::isnan(c.median))
            EXPECT_TRUE(std::isnan(m)) << c.v.size();
        else
            EXPECT_EQ(m, c.median) << c.v.size();
    }
}

// Large inputs take the sampled path: every shape of data must give the exact median,
// including data that defeat a sample (ties, sorted runs, outliers, NaN beyond the sample).
TEST(Median, LargeInputsAreExact) {
    std::mt19937 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    for (size_t n : {119u, 120u, 121u, 255u, 256u, 1023u, 1024u, 2047u, 2048u, 10001u}) {
        std::vector<std::vector<double>> shapes(7, std::vector<double>(n));
        for (size_t i = 0; i < n; ++i) {
            shapes[0][i] = g(rng);                                   // noise
            shapes[1][i] = static_cast<double>(i);                   // sorted
            shapes[2][i] = static_cast<double>(n - i);               // reversed
            shapes[3][i] = static_cast<double>(rng() % 3);           // few distinct values
            shapes[4][i] = g(rng) * (rng() % 50 == 0 ? 1e12 : 1.0);  // rare huge outliers
            shapes[5][i] = g(rng);
            shapes[6][i] = i % 2 ? g(rng) : std::numeric_limits<double>::quiet_NaN();
        }
        for (size_t i : {size_t{1}, n / 2 + 1, n - 2})  // mostly between sampled places
            shapes[5][i] = std::numeric_limits<double>::quiet_NaN();
        for (size_t k = 0; k < shapes.size(); ++k) {
            std::vector<double> v = shapes[k];
            const double want = SortedMedian(shapes[k]);
            const double got = MedianInPlace(v);
            // Callers go on with the values: only their order may change.
            std::vector<double> before = shapes[k], after = v;
            std::sort(before.begin(), before.end(), SortKey);
            std::sort(after.begin(), after.end(), SortKey);
            EXPECT_EQ(std::memcmp(before.data(), after.data(), n * sizeof(double)), 0)
                << "n " << n << " shape " << k;
            if (std::isnan(want))
                EXPECT_TRUE(std::isnan(got)) << "n " << n << " shape " << k;
            else
                EXPECT_EQ(got, want) << "n " << n << " shape " << k;
        }
    }
}

}  // namespace
}  // namespace velt
