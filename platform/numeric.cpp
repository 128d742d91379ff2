// Least-squares fits, regression by SVD, correlation and Student's t.
#include "platform/numeric.h"

#include <Eigen/Dense>
#include <Eigen/SVD>
#include <algorithm>
#include <array>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace velt {

namespace {

bool AllFinite(std::span<const double> v) {
    return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
}

double Mean(std::span<const double> v) {
    double s = 0.0;
    for (double d : v) s += d;
    return v.empty() ? 0.0 : s / static_cast<double>(v.size());
}

// The order statistics k and k + 1 (0-based; k + 1 only when both) of v by a full
// selection in the order less; v is reordered.
template <typename Less>
void SelectFull(std::span<double> v, size_t k, bool both, Less less, double& a, double& b) {
    const size_t h = both ? k + 1 : k;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), v.end(), less);
    b = v[h];
    a = both ? *std::max_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(h), less) : b;
}

// Sampling: a sample of 64 values, margins of about two standard errors of a sampled rank
// around the wanted one, and below kSmallSelect values a full selection.
constexpr size_t kSample = 64, kMargin = 9, kSmallSelect = 120;

// The sample sorted: each value lands at its rank, the values below it plus the equal
// ones before it, counted two at a time without branches.
void SortSample(const double* s, double* sorted) {
    using TTwo = double __attribute__((vector_size(2 * sizeof(double))));
    using TTwoMask = int64_t __attribute__((vector_size(2 * sizeof(int64_t))));
    auto two = [s](size_t j) {
        TTwo t;
        std::memcpy(&t, s + j, sizeof t);
        return t;
    };
    for (size_t i = 0; i < kSample; ++i) {
        const double x = s[i];
        TTwoMask count{};  // -1 a lane for each value counted
        int64_t extra = 0;
        size_t j = 0;
        for (; j + 2 <= i; j += 2) count += two(j) <= x;
        if (i % 2) {
            extra = s[i - 1] <= x;
            j = i + 1;
        }
        for (; j < kSample; j += 2) count += two(j) < x;
        sorted[static_cast<size_t>(extra - count[0] - count[1])] = x;
    }
}

// Gathers the values of v in lo .. hi into out (in their order) and counts those below lo,
// without branches; the count gathered.
size_t GatherBetween(std::span<const double> v, double lo, double hi, double* out, size_t& below) {
    const size_t n = v.size();
    size_t i = 0, m = 0;
    below = 0;
#if defined(__SSE2__)
    // Two values at a time: the comparisons in one go, each value stored and kept or not.
    const __m128d vlo = _mm_set1_pd(lo), vhi = _mm_set1_pd(hi);
    __m128i under2 = _mm_setzero_si128();  // -1 a lane for each value below
    for (; i + 2 <= n; i += 2) {
        const __m128d x = _mm_loadu_pd(v.data() + i);
        const __m128d under = _mm_cmplt_pd(x, vlo);
        const int keep = _mm_movemask_pd(_mm_andnot_pd(under, _mm_cmple_pd(x, vhi)));
        under2 = _mm_sub_epi64(under2, _mm_castpd_si128(under));
        _mm_storel_pd(out + m, x);
        m += static_cast<size_t>(keep & 1);
        _mm_storeh_pd(out + m, x);
        m += static_cast<size_t>(keep >> 1);
    }
    int64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), under2);
    below = static_cast<size_t>(lanes[0] + lanes[1]);
#endif
    for (; i < n; ++i) {
        const double x = v[i];
        const bool under = x < lo;
        out[m] = x;
        m += (x <= hi) & !under;
        below += under;
    }
    return m;
}

// Ranks k (and k + 1) of v from the values between two bounds that a sample puts around
// them: one branch-free pass counts what lies below and gathers what lies between into
// scratch (v.size() values and room for the further rounds), and only that part (about a
// third) is selected further. v is not changed. False when a sampled value is not a number
// or the bounds missed the ranks (rare).
bool SelectBySample(std::span<const double> v, size_t k, bool both, double* scratch, double& a,
                    double& b) {
    const size_t n = v.size();
    double s[kSample], sorted[kSample];
    for (size_t i = 0; i < kSample; ++i) s[i] = v[(i * n) / kSample];
    // A sample must be ordered; beyond it a value that is not a number is neither below
    // nor between the bounds, and as the largest of all it moves no rank of a number.
    if (std::any_of(s, s + kSample, [](double x) { return std::isnan(x); })) return false;
    SortSample(s, sorted);
    const size_t j = k * kSample / n;
    const size_t jl = j >= kMargin ? j - kMargin : 0, jh = std::min(j + kMargin + 1, kSample - 1);
    const double lo = sorted[jl], hi = sorted[jh];
    size_t below = 0;
    const size_t m = GatherBetween(v, lo, hi, scratch, below);
    const size_t h = both ? k + 1 : k;
    if (below > k || h >= below + m) return false;
    const std::span<double> part(scratch, m);
    // Ties or a sample that narrows nothing: no further round.
    if (m < kSmallSelect || 2 * m > n || !SelectBySample(part, k - below, both, scratch + m, a, b))
        SelectFull(part, k - below, both, std::less<double>(), a, b);
    return true;
}

// Singular values at or below this fraction of the largest count as zero.
constexpr double kSvdZero = 1e-14;
// A scaled design whose condition number exceeds this is reported as near-singular.
constexpr double kNearSingularCond = 1e10;

}  // namespace

double MedianInPlace(std::span<double> v) {
    const size_t n = v.size();
    if (n == 0) return 0.0;
    const bool even = n % 2 == 0;
    const size_t k = even ? n / 2 - 1 : n / 2;
    double a = 0.0, b = 0.0;
    // Beyond a hundred values samples narrow the selection step by step, each round into
    // scratch after the last (together less than 2n; the thread keeps it for its next
    // median, our callers' inputs being spectra and axes). NaN after every number keeps
    // the order valid when values are not numbers.
    auto numbersFirst = [](double x, double y) {
        return x < y || (!std::isnan(x) && std::isnan(y));
    };
    thread_local std::vector<double> scratch;
    bool done = false;
    if (n >= kSmallSelect) {
        if (scratch.size() < 2 * n) scratch.resize(2 * n);
        done = SelectBySample(v, k, even, scratch.data(), a, b);
    }
    if (!done) SelectFull(v, k, even, numbersFirst, a, b);
    return even ? 0.5 * (a + b) : b;
}

TLineFitResult FitStraightLine(std::span<const double> x, std::span<const double> y) {
    TLineFitResult r;
    if (x.size() != y.size() || x.empty() || !AllFinite(x) || !AllFinite(y)) return r;
    const double mx = Mean(x), my = Mean(y);
    // Centred sums: the uncentred form loses everything when x carries a large offset.
    double sxx = 0.0, sxy = 0.0, syy = 0.0, sx2 = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double dx = x[i] - mx, dy = y[i] - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
        sx2 += x[i] * x[i];
    }
    r.D = my;
    if (x.size() < 2 || sxx == 0.0) {
        r.NearSingular = true;
        return r;
    }
    r.K = sxy / sxx;
    r.D = my - r.K * mx;
    r.Rsqr = syy > 0.0 ? (sxy * sxy) / (sxx * syy) : 0.0;
    r.NearSingular = sxx <= 1e-20 * sx2;
    r.Success = true;
    return r;
}

TPolyFitResult FitCentredPolynomial(std::span<const double> x, std::span<const double> y, int order,
                                    double center) {
    TPolyFitResult r;
    const int q = std::max(order, 0);
    r.Coeffs.assign(static_cast<size_t>(q) + 1, 0.0);
    r.Alpha.assign(static_cast<size_t>(q) + 1, 1.0);
    r.StdErr.assign(static_cast<size_t>(q) + 1, 0.0);
    const auto n = static_cast<Eigen::Index>(x.size());
    if (order < 0 || x.size() != y.size() || order >= n || !AllFinite(x) || !AllFinite(y) ||
        !std::isfinite(center))
        return r;
    r.Center = center == 0.0 ? Mean(x) : center;

    // Design matrix of centred powers, each column scaled to a largest magnitude of 1 so
    // the singular values measure the conditioning of the problem, not of its units.
    const Eigen::Index p = q + 1;
    Eigen::MatrixXd a(n, p);
    Eigen::VectorXd scale(p);
    for (Eigen::Index i = 0; i < n; ++i) {
        const double u = x[static_cast<size_t>(i)] - r.Center;
        double pw = 1.0;
        for (Eigen::Index j = 0; j < p; ++j) {
            a(i, j) = pw;
            pw *= u;
        }
    }
    for (Eigen::Index j = 0; j < p; ++j) {
        const double m = a.col(j).cwiseAbs().maxCoeff();
        scale(j) = (m > 0.0 && std::isfinite(m)) ? m : 1.0;
        a.col(j) /= scale(j);
    }
    Eigen::Map<const Eigen::VectorXd> yv(y.data(), n);

    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    const Eigen::VectorXd& sv = svd.singularValues();
    const double smax = sv.size() > 0 ? sv(0) : 0.0;
    if (!(smax > 0.0) || !std::isfinite(smax)) return r;
    Eigen::VectorXd inv(sv.size());
    bool full = true;
    for (Eigen::Index m = 0; m < sv.size(); ++m) {
        if (sv(m) <= kSvdZero * smax) {
            inv(m) = 0.0;
            full = false;
        } else {
            inv(m) = 1.0 / sv(m);
        }
    }
    const double smin = sv(sv.size() - 1);
    r.NearSingular = !(smin > 0.0) || smax / smin > kNearSingularCond;

    const Eigen::VectorXd bs = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose() * yv;
    Eigen::VectorXd k(p);
    for (Eigen::Index j = 0; j < p; ++j) k(j) = bs(j) / scale(j);

    // Residuals with the unscaled coefficients (what a caller evaluates).
    const double my = Mean(y);
    double rss = 0.0, tss = 0.0;
    for (Eigen::Index i = 0; i < n; ++i) {
        const double u = x[static_cast<size_t>(i)] - r.Center;
        double f = 0.0, pw = 1.0;
        for (Eigen::Index j = 0; j < p; ++j) {
            f += k(j) * pw;
            pw *= u;
        }
        const double e = y[static_cast<size_t>(i)] - f;
        rss += e * e;
        const double dy = y[static_cast<size_t>(i)] - my;
        tss += dy * dy;
    }
    const Eigen::Index df = n - p;
    const double s2 = df > 0 ? rss / static_cast<double>(df) : 0.0;
    r.ResidStdDev = std::sqrt(s2);
    r.Rsqr = tss > 0.0 ? std::max(0.0, 1.0 - rss / tss) : 0.0;

    // Covariance of the coefficients: s2 * (A'A)^-1 = s2 * S^-1 V diag(1/sv^2) V' S^-1.
    const Eigen::MatrixXd& v = svd.matrixV();
    for (Eigen::Index j = 0; j < p; ++j) {
        const auto ju = static_cast<size_t>(j);
        r.Coeffs[ju] = k(j);
        double var = 0.0;
        bool determined = true;
        for (Eigen::Index m = 0; m < sv.size(); ++m) {
            if (inv(m) == 0.0) {
                if (std::abs(v(j, m)) > 1e-12) determined = false;
                continue;
            }
            var += v(j, m) * v(j, m) * inv(m) * inv(m);
        }
        const double se = std::sqrt(s2 * var) / scale(j);
        r.StdErr[ju] = determined ? se : std::numeric_limits<double>::infinity();
        if (!determined)
            r.Alpha[ju] = 1.0;
        else if (s2 == 0.0 || se == 0.0)
            r.Alpha[ju] = 0.0;
        else
            r.Alpha[ju] = StudentTTwoSided(k(j) / se, static_cast<double>(df));
    }
    r.Success = full;
    return r;
}

TMultiRegResult MultipleLinearRegression(const std::vector<std::vector<double>>& predictors,
                                         std::span<const double> y, bool withConstant) {
    TMultiRegResult r;
    r.Coeffs.assign(predictors.size(), 0.0);
    const auto n = static_cast<Eigen::Index>(y.size());
    if (n == 0 || !AllFinite(y)) return r;
    for (const auto& col : predictors)
        if (static_cast<Eigen::Index>(col.size()) != n || !AllFinite(col)) return r;
    const Eigen::Index off = withConstant ? 1 : 0;
    const Eigen::Index p = static_cast<Eigen::Index>(predictors.size()) + off;
    if (p == 0) return r;
    Eigen::MatrixXd a(n, p);
    if (withConstant) a.col(0).setOnes();
    for (Eigen::Index m = off; m < p; ++m)
        for (Eigen::Index i = 0; i < n; ++i)
            a(i, m) = predictors[static_cast<size_t>(m - off)][static_cast<size_t>(i)];
    Eigen::Map<const Eigen::VectorXd> yv(y.data(), n);

    Eigen::JacobiSVD<Eigen::MatrixXd> svd(a, Eigen::ComputeThinU | Eigen::ComputeThinV);
    if (svd.info() != Eigen::Success) return r;
    const Eigen::VectorXd& sv = svd.singularValues();
    const double smax = sv.size() > 0 ? sv(0) : 0.0;
    Eigen::VectorXd inv = Eigen::VectorXd::Zero(sv.size());
    for (Eigen::Index m = 0; m < sv.size(); ++m) {
        if (smax > 0.0 && sv(m) >= kSvdZero * smax) {
            inv(m) = 1.0 / sv(m);
            ++r.Rank;
        }
    }
    const Eigen::VectorXd b = svd.matrixV() * inv.asDiagonal() * svd.matrixU().transpose() * yv;
    if (!b.allFinite()) return r;
    if (withConstant) r.Constant = b(0);
    for (Eigen::Index m = off; m < p; ++m) r.Coeffs[static_cast<size_t>(m - off)] = b(m);
    r.Success = true;
    return r;
}

double Correlation(std::span<const double> a, std::span<const double> b, bool* ok) {
    if (ok) *ok = false;
    if (a.size() != b.size() || a.size() < 2 || !AllFinite(a) || !AllFinite(b)) return 0.0;
    const double ma = Mean(a), mb = Mean(b);
    double saa = 0.0, sbb = 0.0, sab = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double da = a[i] - ma, db = b[i] - mb;
        saa += da * da;
        sbb += db * db;
        sab += da * db;
    }
    if (saa == 0.0 || sbb == 0.0) return 0.0;
    if (ok) *ok = true;
    // Rounding can push |r| a hair above 1 for perfectly correlated data.
    return std::clamp(sab / std::sqrt(saa * sbb), -1.0, 1.0);
}

double StudentTTwoSided(double t, double df) {
    if (!(df > 0.0) || std::isnan(t)) return 1.0;
    if (std::isinf(t)) return 0.0;
    boost::math::students_t dist(df);
    return 2.0 * boost::math::cdf(boost::math::complement(dist, std::abs(t)));
}

double StudentTQuantile(double p, double df) {
    if (!(df > 0.0) || !(p > 0.0 && p < 1.0)) return std::numeric_limits<double>::quiet_NaN();
    boost::math::students_t dist(df);
    return boost::math::quantile(dist, p);
}

void PrincipalAxis2x2(double sxx, double syy, double sxy, double& vx, double& vy) {
    if (sxy == 0.0) {
        vx = sxx >= syy ? 1.0 : 0.0;
        vy = sxx >= syy ? 0.0 : 1.0;
        return;
    }
    // lambda1 = (sxx + syy) / 2 + r; of the two equivalent eigenvector forms the one whose
    // leading component is a sum of non-negative terms is taken, so no digits cancel.
    const double h = (sxx - syy) / 2.0, r = std::hypot(h, sxy);
    double x, y;
    if (sxx >= syy) {
        x = h + r;
        y = sxy;
    } else {
        x = sxy;
        y = r - h;
    }
    const double len = std::hypot(x, y);
    vx = x / len;
    vy = y / len;
}

}  // namespace velt
