// Supervised classifiers: training sets from collections and masks, training, and the
// scores of blocks of spectra and whole cubes.
#include "analysis/bm_classify.h"

#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <stdexcept>

#include "core/bm_metadata.h"
#include "platform/exceptions.h"
#include "platform/numbers.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"

namespace velt {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
    throw EInOutError(file + ": " + reason);
}

// Wavelength-sorted copy of a spectrum's axis and values.
struct TSortedAxis {
    std::vector<double> Wl, V;
};

TSortedAxis SortedAxis(const TDoubleArray& wl, const TDoubleArray& v) {
    std::vector<size_t> idx(wl.size());
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = i;
    std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return wl[a] < wl[b]; });
    TSortedAxis s;
    for (size_t i : idx) {
        s.Wl.push_back(wl[i]);
        s.V.push_back(v[i]);
    }
    return s;
}

// Linear interpolation at x inside the axis (checked by the caller).
double Interpolate(const TSortedAxis& a, double x) {
    const auto it = std::lower_bound(a.Wl.begin(), a.Wl.end(), x);
    const size_t hi = static_cast<size_t>(it - a.Wl.begin());
    if (hi < a.Wl.size() && a.Wl[hi] == x) return a.V[hi];
    if (hi == 0) return a.V.front();
    if (hi >= a.Wl.size()) return a.V.back();
    const size_t lo = hi - 1;
    const double t = (x - a.Wl[lo]) / (a.Wl[hi] - a.Wl[lo]);
    return a.V[lo] + t * (a.V[hi] - a.V[lo]);
}

std::string ItemName(const TSpCollItem& it, int32_t i) {
    const std::string n = "item " + std::to_string(i + 1);
    return it.Caption().empty() ? n : "'" + it.Caption() + "' (" + n + ")";
}

}  // namespace

bool FiniteSpectrum(const double* s, int32_t bands) {
    for (int32_t b = 0; b < bands; ++b)
        if (!std::isfinite(s[b])) return false;
    return true;
}

bool ParseClassifyMethod(std::string_view text, TClassifyMethod& method) {
    static constexpr std::pair<std::string_view, TClassifyMethod> kNames[] = {
        {"sam", cmSpectralAngle},
        {"mindist", cmMinDistance},
        {"mahalanobis", cmMahalanobis},
        {"ml", cmMaxLikelihood}};
    for (const auto& [n, m] : kNames)
        if (n == text) {
            method = m;
            return true;
        }
    return false;
}

const char* ClassifyMethodName(TClassifyMethod method) {
    switch (method) {
        case cmSpectralAngle:
            return "sam";
        case cmMinDistance:
            return "mindist";
        case cmMahalanobis:
            return "mahalanobis";
        case cmMaxLikelihood:
            return "ml";
    }
    return "";
}

std::vector<int32_t> UsableLayers(const TRasterCube& cube) {
    const TDoubleArray& bbl = cube.BadBands();
    std::vector<int32_t> layers;
    for (int32_t l = 1; l <= cube.SizeL(); ++l)
        if (bbl.size() != static_cast<size_t>(cube.SizeL()) || bbl[l - 1] != 0.0)
            layers.push_back(l);
    return layers;
}

TDoubleArray LayerWavelengths(const TRasterCube& cube, const std::vector<int32_t>& layers) {
    const TDoubleArray& wl = cube.Wavelengths();
    if (wl.empty() && !cube.VeltFileLoaded())
        Refuse(cube.FileName(), "the cube has no wavelengths");
    TDoubleArray out;
    for (int32_t l : layers)
        out.push_back(wl.empty() ? cube.MetaData().IndexToWorld(dimL, l) : wl[l - 1]);
    return out;
}

TTrainingSet TrainingFromCollection(const TSpecCollection& coll, const TDoubleArray& wl,
                                    const std::string& source) {
    const int32_t nl = coll.NLayers();
    if (nl < 1) Refuse(source, "the collection has no wavelength calibration");
    if (coll.NSpectra() < 1) Refuse(source, "the collection has no spectra, so no classes");
    std::vector<int32_t> nrs;
    for (int32_t i = 0; i < coll.NSpectra(); ++i) nrs.push_back(coll.GetItem(i)->ClassNr());
    std::sort(nrs.begin(), nrs.end());
    nrs.erase(std::unique(nrs.begin(), nrs.end()), nrs.end());
    if (nrs.size() < 2)
        Refuse(source, "all spectra are of one class (" + coll.GetClassName(nrs[0]) +
                           "); a classifier needs two classes or more");
    TDoubleArray axis;
    for (int32_t l = 1; l <= nl; ++l) axis.push_back(coll.IndexToWL(l));
    if (nl > 1 &&
        *std::min_element(axis.begin(), axis.end()) == *std::max_element(axis.begin(), axis.end()))
        Refuse(source, "the collection has no wavelength calibration");
    const auto [lo, hi] = std::minmax_element(wl.begin(), wl.end());
    // An item may end a twentieth of a layer short of the cube's ends, where it takes its end
    // value: a collection of the cube's own pixels carries the cube's calibration, a fit that
    // lies a little off the header's list. Beyond that it is refused.
    std::vector<double> sorted(wl.begin(), wl.end());
    std::sort(sorted.begin(), sorted.end());
    const double rel = 1e-9 * std::max(std::abs(*lo), std::abs(*hi));
    const size_t n = sorted.size();
    const double tolLo = std::max(rel, n > 1 ? 0.05 * (sorted[1] - sorted[0]) : 0.0);
    const double tolHi = std::max(rel, n > 1 ? 0.05 * (sorted[n - 1] - sorted[n - 2]) : 0.0);
    TTrainingSet set;
    set.Source = source;
    set.NBands = static_cast<int32_t>(wl.size());
    for (int32_t nr : nrs) set.ClassNames.push_back(coll.GetClassName(nr));
    for (int32_t i = 0; i < coll.NSpectra(); ++i) {
        const TSpCollItem& it = *coll.GetItem(i);
        if (it.SpecLength() != nl)
            Refuse(source, "spectrum " + ItemName(it, i) + " has " +
                               std::to_string(it.SpecLength()) + " values for " +
                               std::to_string(nl) + " layers");
        const TSortedAxis a = SortedAxis(axis, it.SpectrumAsArray());
        if (a.Wl.front() > *lo + tolLo || a.Wl.back() < *hi - tolHi)
            Refuse(source, "spectrum " + ItemName(it, i) + " covers " +
                               FormatShortest(a.Wl.front()) + " .. " + FormatShortest(a.Wl.back()) +
                               ", not the cube's " + FormatShortest(*lo) + " .. " +
                               FormatShortest(*hi));
        for (double x : wl) {
            const double v = Interpolate(a, x);
            if (!std::isfinite(v))
                Refuse(source,
                       "spectrum " + ItemName(it, i) + " holds values that are not numbers");
            set.Spectra.push_back(v);
        }
        const auto k = std::lower_bound(nrs.begin(), nrs.end(), it.ClassNr()) - nrs.begin();
        set.Labels.push_back(static_cast<int32_t>(k) + 1);
    }
    return set;
}

TTrainingSet TrainingFromCollectionFile(const std::string& file, const TRasterCube& cube,
                                        const std::vector<int32_t>& layers) {
    const TDoubleArray wl = LayerWavelengths(cube, layers);
    TSpecCollection coll;
    if (coll.Load(file) < 0) throw EInOutError(file + ": no such file");
    return TrainingFromCollection(coll, wl, file);
}

TTrainingSet TrainingFromMasks(const TRasterCube& cube, const std::vector<int32_t>& masks,
                               const std::vector<int32_t>& layers, const TCubeWalkOptions& walk) {
    const TMetaData& md = cube.MetaData();
    const TInt2DArray& words = md.PixMaskArray();
    if (masks.size() < 2) Refuse(cube.FileName(), "a classifier needs two masks or more");
    uint32_t used = 0;
    TTrainingSet set;
    set.Source = cube.FileName();
    set.NBands = static_cast<int32_t>(layers.size());
    for (int32_t m : masks) {
        if (m < 1 || m > kNumPixMasks)
            Refuse(cube.FileName(), "there is no mask " + std::to_string(m) + " (masks 1 .. 32)");
        const uint32_t bit = 1u << (m - 1);
        if (used & bit) Refuse(cube.FileName(), "mask " + std::to_string(m) + " is named twice");
        used |= bit;
        const std::string name = md.PixMaskNames(m);
        set.ClassNames.push_back(name.empty() ? "mask " + std::to_string(m) : name);
        bool any = false;
        for (int32_t x = 0; x < words.SizeX() && !any; ++x)
            for (int32_t y = 0; y < words.SizeY() && !any; ++y)
                any = (static_cast<uint32_t>(words[x][y]) & bit) != 0;
        if (!any)
            Refuse(cube.FileName(),
                   "mask " + std::to_string(m) + " (" + set.ClassNames.back() + ") is empty");
    }
    // Spectra by pixel index, so that the set does not depend on the order of the tiles.
    struct TPicked {
        int64_t Pixel;
        int32_t Label;
        std::vector<double> S;
    };
    std::vector<TPicked> picked;
    std::mutex lock;
    WalkCube(cube, layers, walk, [&](const TSpectraBlock& b) {
        std::vector<TPicked> local;
        for (int32_t dy = 0; dy < b.H; ++dy)
            for (int32_t dx = 0; dx < b.W; ++dx) {
                const size_t p = static_cast<size_t>(dy) * b.W + dx;
                const auto w = static_cast<uint32_t>(words[b.X0 + dx][b.Y0 + dy]) & used;
                const double* s = b.Spectrum(p);
                if (w == 0 || b.NoData[p] || !FiniteSpectrum(s, set.NBands)) continue;
                for (size_t k = 0; k < masks.size(); ++k)
                    if (w & (1u << (masks[k] - 1)))
                        local.push_back({int64_t{b.Y0 + dy} * cube.SizeX() + b.X0 + dx,
                                         static_cast<int32_t>(k) + 1,
                                         std::vector<double>(s, s + set.NBands)});
            }
        std::lock_guard g(lock);
        for (auto& t : local) picked.push_back(std::move(t));
    });
    std::sort(picked.begin(), picked.end(), [](const TPicked& a, const TPicked& b) {
        return a.Pixel != b.Pixel ? a.Pixel < b.Pixel : a.Label < b.Label;
    });
    for (const TPicked& t : picked) {
        set.Spectra.insert(set.Spectra.end(), t.S.begin(), t.S.end());
        set.Labels.push_back(t.Label);
    }
    return set;
}

// ---- training ----

namespace {

using TRowMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;
using TConstRowMap = Eigen::Map<const TRowMatrix>;

// The inverse of the Cholesky factor of cov; false when cov is not clearly positive definite.
bool WhitenOf(const Eigen::MatrixXd& cov, Eigen::MatrixXd& w, double& logDet) {
    const Eigen::LLT<Eigen::MatrixXd> llt(cov);
    if (llt.info() != Eigen::Success) return false;
    const Eigen::MatrixXd l = llt.matrixL();
    const Eigen::VectorXd d = l.diagonal();
    if (!(d.minCoeff() > 1e-7 * d.maxCoeff())) return false;
    w = l.triangularView<Eigen::Lower>().solve(Eigen::MatrixXd::Identity(cov.rows(), cov.cols()));
    logDet = 2.0 * d.array().log().sum();
    return true;
}

// Scatter of class k's spectra around its mean.
Eigen::MatrixXd ScatterOf(const TTrainingSet& set, int32_t k, const Eigen::VectorXd& mean) {
    const int32_t nb = set.NBands;
    Eigen::MatrixXd s = Eigen::MatrixXd::Zero(nb, nb);
    const TConstRowMap x(set.Spectra.data(), static_cast<Eigen::Index>(set.NSpectra()), nb);
    for (size_t i = 0; i < set.NSpectra(); ++i)
        if (set.Labels[i] == k + 1) {
            const Eigen::VectorXd d = x.row(static_cast<Eigen::Index>(i)).transpose() - mean;
            s.selfadjointView<Eigen::Lower>().rankUpdate(d);
        }
    return s.selfadjointView<Eigen::Lower>();
}

// Root mean square distance of the spectra from the means of their classes per degree of
// freedom; half the smallest distance between two means when that is 0.
double DistanceScale(const Eigen::MatrixXd& means, const double* spectra, size_t n,
                     const std::vector<int32_t>& labels) {
    const auto nb = means.cols();
    double ss = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const Eigen::Map<const Eigen::RowVectorXd> x(spectra + i * static_cast<size_t>(nb), nb);
        ss += (x - means.row(labels[i] - 1)).squaredNorm();
    }
    const auto dof = static_cast<double>(n) - static_cast<double>(means.rows());
    if (dof > 0 && ss > 0) return std::sqrt(ss / dof);
    double best = std::numeric_limits<double>::infinity();
    for (Eigen::Index a = 0; a < means.rows(); ++a)
        for (Eigen::Index b = a + 1; b < means.rows(); ++b)
            best = std::min(best, (means.row(a) - means.row(b)).norm());
    return std::isfinite(best) && best > 0 ? best / 2 : 1.0;
}

}  // namespace

TClassifier TrainClassifier(const TTrainingSet& set, TClassifyMethod method) {
    const auto nk = static_cast<int32_t>(set.ClassNames.size());
    const int32_t nb = set.NBands;
    if (nk < 2) Refuse(set.Source, "a classifier needs two classes or more");
    if (nb < 1) Refuse(set.Source, "the training spectra have no bands");
    std::vector<int64_t> count(static_cast<size_t>(nk), 0);
    TClassifier c;
    c.Method = method;
    c.ClassNames = set.ClassNames;
    c.Means = Eigen::MatrixXd::Zero(nk, nb);
    const TConstRowMap x(set.Spectra.data(), static_cast<Eigen::Index>(set.NSpectra()), nb);
    for (size_t i = 0; i < set.NSpectra(); ++i) {
        const int32_t k = set.Labels[i] - 1;
        c.Means.row(k) += x.row(static_cast<Eigen::Index>(i));
        ++count[static_cast<size_t>(k)];
    }
    for (int32_t k = 0; k < nk; ++k) {
        const std::string name = "class " + std::to_string(k + 1) + " (" + set.ClassNames[k] + ")";
        const int64_t n = count[static_cast<size_t>(k)];
        if (n == 0) Refuse(set.Source, name + " has no spectra");
        if ((method == cmMahalanobis || method == cmMaxLikelihood) && n < nb)
            Refuse(set.Source, name + " has " + std::to_string(n) + " spectra for " +
                                   std::to_string(nb) + " bands; " + ClassifyMethodName(method) +
                                   " needs at least as many spectra as bands");
        c.Means.row(k) /= static_cast<double>(n);
        if (method == cmSpectralAngle && c.Means.row(k).norm() == 0.0)
            Refuse(set.Source, name + " has a mean spectrum of zeros, which has no angle");
    }
    if (method == cmMinDistance)
        c.Scale = DistanceScale(c.Means, set.Spectra.data(), set.NSpectra(), set.Labels);
    if (method == cmMahalanobis) {
        Eigen::MatrixXd pooled = Eigen::MatrixXd::Zero(nb, nb);
        for (int32_t k = 0; k < nk; ++k) pooled += ScatterOf(set, k, c.Means.row(k).transpose());
        pooled /= static_cast<double>(set.NSpectra()) - nk;
        c.Whiten.emplace_back();
        c.LogDet.push_back(0.0);
        if (!WhitenOf(pooled, c.Whiten[0], c.LogDet[0]))
            Refuse(set.Source, "the pooled covariance of the classes is singular");
    }
    if (method == cmMaxLikelihood)
        for (int32_t k = 0; k < nk; ++k) {
            const Eigen::MatrixXd cov = ScatterOf(set, k, c.Means.row(k).transpose()) /
                                        static_cast<double>(count[static_cast<size_t>(k)] - 1);
            c.Whiten.emplace_back();
            c.LogDet.push_back(0.0);
            if (!WhitenOf(cov, c.Whiten.back(), c.LogDet.back()))
                Refuse(set.Source, "the covariance of class " + std::to_string(k + 1) + " (" +
                                       set.ClassNames[k] + ") is singular");
        }
    return c;
}

TClassifier ClassifierFromMeans(const Eigen::MatrixXd& means, std::vector<std::string> names,
                                const double* spectra, const std::vector<int32_t>& labels) {
    TClassifier c;
    c.Method = cmMinDistance;
    c.ClassNames = std::move(names);
    c.Means = means;
    c.Scale = DistanceScale(means, spectra, labels.size(), labels);
    return c;
}

// ---- scores ----

namespace {

// Squared distances of the rows of x to the rows of means, d2 (n x K).
void SquaredDistances(const TConstRowMap& x, const Eigen::MatrixXd& means, TRowMatrix& d2) {
    // Centred on the mean of the means, so that |x|^2 - 2 x.m + |m|^2 loses no digits to a
    // large common offset of the spectra.
    const Eigen::RowVectorXd c0 = means.colwise().mean();
    const TRowMatrix xc = x.rowwise() - c0;
    const Eigen::MatrixXd mc = means.rowwise() - c0;
    d2 = (-2.0 * xc * mc.transpose()).rowwise() + mc.rowwise().squaredNorm().transpose();
    d2.colwise() += xc.rowwise().squaredNorm();
    d2 = d2.cwiseMax(0.0);
}

}  // namespace

void NearestMeans(const Eigen::MatrixXd& means, const double* spectra, size_t n, int32_t* labels,
                  double* d2) {
    const auto nb = means.cols();
    const TConstRowMap x(spectra, static_cast<Eigen::Index>(n), nb);
    TRowMatrix d;
    SquaredDistances(x, means, d);
    for (size_t p = 0; p < n; ++p) {
        const auto r = static_cast<Eigen::Index>(p);
        Eigen::Index best = 0;
        const bool valid =
            FiniteSpectrum(spectra + p * static_cast<size_t>(nb), static_cast<int32_t>(nb));
        for (Eigen::Index k = 1; k < d.cols(); ++k)
            if (d(r, k) < d(r, best)) best = k;
        labels[p] = valid ? static_cast<int32_t>(best) + 1 : 0;
        if (d2) d2[p] = valid ? d(r, best) : kNaN;
    }
}

namespace {

// The distance methods give the logarithm of their scores, so that the best class of a
// pixel far from every mean is still the nearest one when every score underflows to 0.
bool LogScores(TClassifyMethod m) { return m == cmMinDistance || m == cmMahalanobis; }

// ---- the spectral-angle kernel ----

// Four doubles, one vector register where the target has 256-bit vectors (GCC's and Clang's
// vector extension; two SSE2 registers on the x86-64 baseline).
typedef double TV4 __attribute__((vector_size(32)));

// The dot products are compiled twice on x86-64 with GCC, for the baseline and for AVX2 with
// FMA, and the machine picks one when the library loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define VELT_VECTOR_CLONES __attribute__((target_clones("arch=x86-64-v3", "default")))
#else
#define VELT_VECTOR_CLONES
#endif

// The class means scaled to unit length, band by band in groups of four classes:
// Unit[(g * bands + b) * 4 + j] is band b of class 4 g + j (0 past the last class).
struct TUnitMeans {
    size_t Bands = 0, Groups = 0;
    std::vector<double> Unit;
};

TUnitMeans UnitMeansOf(const Eigen::MatrixXd& means) {
    TUnitMeans u;
    u.Bands = static_cast<size_t>(means.cols());
    u.Groups = (static_cast<size_t>(means.rows()) + 3) / 4;
    u.Unit.assign(u.Groups * u.Bands * 4, 0.0);
    for (Eigen::Index k = 0; k < means.rows(); ++k) {
        const Eigen::RowVectorXd m = means.row(k) / means.row(k).norm();
        const auto g = static_cast<size_t>(k) / 4;
        for (size_t b = 0; b < u.Bands; ++b)
            u.Unit[(g * u.Bands + b) * 4 + static_cast<size_t>(k) % 4] =
                m(static_cast<Eigen::Index>(b));
    }
    return u;
}

// The dot products of four spectra r[i] with NG groups of unit means from m into
// dots[i * stride + 4 * g + j] for the first count spectra.
template <size_t NG>
[[gnu::always_inline]] inline void DotsOfFour(const double* const* r, const double* m, size_t nb,
                                              double* dots, size_t stride, size_t count) {
    TV4 a[4][NG];
    for (auto& ai : a)
        for (auto& v : ai) v = TV4{0, 0, 0, 0};
    for (size_t b = 0; b < nb; ++b)
        for (size_t g = 0; g < NG; ++g) {
            TV4 mb;
            std::memcpy(&mb, m + (g * nb + b) * 4, sizeof mb);
            for (size_t i = 0; i < 4; ++i) a[i][g] += r[i][b] * mb;
        }
    for (size_t i = 0; i < count; ++i)
        for (size_t g = 0; g < NG; ++g)
            for (size_t j = 0; j < 4; ++j) dots[i * stride + 4 * g + j] = a[i][g][j];
}

// The dot products of n spectra x (x[p * bands + b]) with the unit means into
// dots[p * 4 * groups + k] and their squared lengths into norm2[p], four spectra at a time
// and up to two groups of means in one pass over their bands (eight accumulators, which
// leave registers for the loads).
VELT_VECTOR_CLONES
void UnitDots(const TUnitMeans& u, const double* x, size_t n, double* dots, double* norm2) {
    const size_t nb = u.Bands, stride = 4 * u.Groups;
    for (size_t p = 0; p < n; p += 4) {
        // The last four repeat the last spectrum where fewer are left.
        const double* r[4];
        for (size_t i = 0; i < 4; ++i) r[i] = x + std::min(p + i, n - 1) * nb;
        const size_t count = std::min<size_t>(4, n - p);
        double* d = dots + p * stride;
        for (size_t g = 0; g < u.Groups;) {
            const double* m = u.Unit.data() + g * nb * 4;
            const size_t left = u.Groups - g;
            if (left >= 2) {
                DotsOfFour<2>(r, m, nb, d + 4 * g, stride, count);
                g += 2;
            } else {
                DotsOfFour<1>(r, m, nb, d + 4 * g, stride, count);
                g += 1;
            }
        }
        for (size_t i = 0; i < count; ++i) {
            TV4 q = {0, 0, 0, 0};
            size_t b = 0;
            for (; b + 4 <= nb; b += 4) {
                TV4 v;
                std::memcpy(&v, r[i] + b, sizeof v);
                q += v * v;
            }
            for (; b < nb; ++b) q[0] += r[i][b] * r[i][b];
            norm2[p + i] = (q[0] + q[1]) + (q[2] + q[3]);
        }
    }
}

// Scores 1 - acos(clamp(dots[k] / norm)) / (pi/2), at least 0, of one spectrum, four
// classes at a time (dots padded to whole groups of four), the first n into out. acos(c)
// for c in -1 .. 1 (NaN for NaN) within a unit or two in the last place, without a call into
// libm: from asin(u) = u + u t P(t) / Q(t) (t = u^2, |u| <= 1/2, the rational minimax of
// fdlibm's asin), acos(c) = pi/2 - asin(c) for |c| <= 1/2, and else 2 asin(sqrt((1 - |c|)
// / 2)), from pi where c < 0. The selections keep NaN as std::clamp does and turn it into 0
// as std::max(0.0, NaN) does.
VELT_VECTOR_CLONES
void AngleScores(const double* dots, size_t groups, size_t n, double norm, double* out) {
    constexpr double p0 = 1.66666666666666657415e-01, p1 = -3.25565818622400915405e-01,
                     p2 = 2.01212532134862925881e-01, p3 = -4.00555345006794114027e-02,
                     p4 = 7.91534994289814532176e-04, p5 = 3.47933107596021167570e-05,
                     q1 = -2.40339491173441421878e+00, q2 = 2.02094576023350569471e+00,
                     q3 = -6.88283971605453293030e-01, q4 = 7.70381505559019352791e-02;
    constexpr double pi = std::numbers::pi;
    const TV4 zero = {0, 0, 0, 0}, one = zero + 1.0, half = zero + 0.5;
    for (size_t g = 0; g < groups; ++g) {
        TV4 c;
        std::memcpy(&c, dots + 4 * g, sizeof c);
        c /= norm;
        c = c < -one ? -one : c;
        c = c > one ? one : c;
        const TV4 a = c < zero ? -c : c;
        const auto outer = a > half;
        const TV4 t = outer ? (one - a) * 0.5 : a * a;
        const TV4 root = {std::sqrt(t[0]), std::sqrt(t[1]), std::sqrt(t[2]), std::sqrt(t[3])};
        const TV4 u = outer ? root : a;
        const TV4 pt = t * (p0 + t * (p1 + t * (p2 + t * (p3 + t * (p4 + t * p5)))));
        const TV4 qt = one + t * (q1 + t * (q2 + t * (q3 + t * q4)));
        const TV4 asinU = u + u * (pt / qt);
        const TV4 inner = pi / 2 - (c < zero ? -asinU : asinU);
        const TV4 far = c < zero ? pi - 2.0 * asinU : 2.0 * asinU;
        const TV4 score = one - (outer ? far : inner) / (pi / 2);
        const TV4 r = score > zero ? score : zero;
        for (size_t j = 0; j < 4 && 4 * g + j < n; ++j) out[4 * g + j] = r[j];
    }
}

// Spectral-angle scores of n spectra into s (n x K); valid[p] 0 for a spectrum with a value
// that is not finite.
void SpectralAngleScores(const TClassifier& c, const double* x, size_t n, TRowMatrix& s,
                         std::vector<uint8_t>& valid) {
    const TUnitMeans u = UnitMeansOf(c.Means);
    const auto nk = static_cast<size_t>(c.NClasses());
    const size_t stride = 4 * u.Groups;
    std::vector<double> dots(n * stride), norm2(n);
    UnitDots(u, x, n, dots.data(), norm2.data());
    s.resize(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(nk));
    valid.resize(n);
    for (size_t p = 0; p < n; ++p) {
        // A finite sum of squares has only finite terms.
        valid[p] = std::isfinite(norm2[p]) || FiniteSpectrum(x + p * u.Bands, c.NBands());
        AngleScores(dots.data() + p * stride, u.Groups, nk, std::sqrt(norm2[p]), s.data() + p * nk);
    }
}

void RawScores(const TClassifier& c, const TConstRowMap& x, TRowMatrix& s) {
    const auto nk = c.Means.rows();
    switch (c.Method) {
        case cmSpectralAngle:
            throw std::logic_error("spectral angles are scored by SpectralAngleScores");
        case cmMinDistance:
            SquaredDistances(x, c.Means, s);
            s /= -2.0 * c.Scale * c.Scale;
            break;
        case cmMahalanobis: {
            const Eigen::MatrixXd& w = c.Whiten[0];
            const TRowMatrix y = x * w.transpose();
            const Eigen::MatrixXd my = c.Means * w.transpose();
            SquaredDistances(TConstRowMap(y.data(), y.rows(), y.cols()), my, s);
            s *= -0.5;
            break;
        }
        case cmMaxLikelihood: {
            s.resize(x.rows(), nk);
            for (Eigen::Index k = 0; k < nk; ++k) {
                const Eigen::MatrixXd& w = c.Whiten[static_cast<size_t>(k)];
                const TRowMatrix y = (x.rowwise() - c.Means.row(k)) * w.transpose();
                s.col(k) = -0.5 * (y.rowwise().squaredNorm().array() + c.LogDet[k]);
            }
            // Posteriors with equal priors: a softmax of the log likelihoods.
            const Eigen::VectorXd top = s.rowwise().maxCoeff();
            s = (s.colwise() - top).array().exp();
            const Eigen::VectorXd sum = s.rowwise().sum();
            s = s.array().colwise() / sum.array();
            break;
        }
    }
}

void ClassifyChunk(const TClassifier& c, const double* spectra, size_t n, const uint8_t* noData,
                   double threshold, int32_t* classes, double* scores) {
    const int32_t nb = c.NBands(), nk = c.NClasses();
    TRowMatrix s;
    std::vector<uint8_t> finite;
    if (c.Method == cmSpectralAngle) {
        SpectralAngleScores(c, spectra, n, s, finite);
    } else {
        RawScores(c, TConstRowMap(spectra, static_cast<Eigen::Index>(n), nb), s);
        finite.resize(n);
        for (size_t p = 0; p < n; ++p) finite[p] = FiniteSpectrum(spectra + p * nb, nb);
    }
    for (size_t p = 0; p < n; ++p) {
        double* out = scores + p * static_cast<size_t>(nk);
        const bool valid = !(noData && noData[p]) && finite[p];
        int32_t best = 0;
        for (int32_t k = 0; k < nk; ++k) {
            out[k] = valid ? s(static_cast<Eigen::Index>(p), k) : kNaN;
            if (valid && (best == 0 || out[k] > out[best - 1])) best = k + 1;
        }
        if (LogScores(c.Method))
            for (int32_t k = 0; k < nk; ++k) out[k] = std::exp(out[k]);
        classes[p] = best > 0 && out[best - 1] >= threshold ? best : 0;
    }
}

}  // namespace

void ClassifySpectra(const TClassifier& c, const double* spectra, size_t n, const uint8_t* noData,
                     double threshold, int32_t* classes, double* scores) {
    constexpr size_t kChunk = 2048;
    const size_t nb = static_cast<size_t>(c.NBands()), nk = static_cast<size_t>(c.NClasses());
    tbb::parallel_for(size_t{0}, (n + kChunk - 1) / kChunk, [&](size_t i) {
        const size_t p0 = i * kChunk, m = std::min(kChunk, n - p0);
        ClassifyChunk(c, spectra + p0 * nb, m, noData ? noData + p0 : nullptr, threshold,
                      classes + p0, scores + p0 * nk);
    });
}

std::vector<int64_t> TClassImage::Counts() const {
    std::vector<int64_t> n(ClassNames.size() + 1, 0);
    for (int32_t c : Classes)
        if (c >= 0 && static_cast<size_t>(c) < n.size()) ++n[static_cast<size_t>(c)];
    return n;
}

TClassImage ClassifyCube(const TRasterCube& cube, const std::vector<int32_t>& layers,
                         const TClassifier& c, double threshold, const TCubeWalkOptions& walk) {
    if (static_cast<int32_t>(layers.size()) != c.NBands())
        Refuse(cube.FileName(), "the classifier was trained on " + std::to_string(c.NBands()) +
                                    " bands, not " + std::to_string(layers.size()));
    TClassImage img;
    img.W = cube.SizeX();
    img.H = cube.SizeY();
    img.ClassNames = c.ClassNames;
    const size_t np = img.NPixels(), nk = static_cast<size_t>(c.NClasses());
    img.Classes.assign(np, 0);
    img.Scores.assign(np * nk, 0.0f);
    // Small tiles, classified in one go each: a tile's values stay in the cache from their
    // read to their scores.
    TCubeWalkOptions small = walk;
    small.MaxTileBytes = std::min(walk.MaxTileBytes, size_t{1} << 20);
    const auto nb = static_cast<size_t>(c.NBands());
    WalkCube(cube, layers, small, [&](const TSpectraBlock& b) {
        constexpr size_t kPart = 1024;
        std::vector<int32_t> cls(std::min(kPart, b.NPixels()));
        std::vector<double> sc(cls.size() * nk);
        for (size_t p0 = 0; p0 < b.NPixels(); p0 += kPart) {
            const size_t m = std::min(kPart, b.NPixels() - p0);
            ClassifyChunk(c, b.Values.data() + p0 * nb, m, b.NoData.data() + p0, threshold,
                          cls.data(), sc.data());
            for (size_t i = 0; i < m; ++i) {
                const size_t p = p0 + i, w = static_cast<size_t>(b.W);
                const size_t o = (static_cast<size_t>(b.Y0) + p / w) * static_cast<size_t>(img.W) +
                                 static_cast<size_t>(b.X0) + p % w;
                img.Classes[o] = cls[i];
                for (size_t k = 0; k < nk; ++k)
                    img.Scores[k * np + o] = static_cast<float>(sc[i * nk + k]);
            }
        }
    });
    return img;
}

}  // namespace velt
