// Unsupervised classification and components: k-means++ with Lloyd rounds, principal
// components; on spectra in memory and on whole cubes.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <utility>

#include "analysis/bm_classify.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

namespace velt {

namespace {

using TConstVecMap = Eigen::Map<const Eigen::RowVectorXd>;

[[noreturn]] void Refuse(const std::string& file, const std::string& reason) {
    throw EInOutError(file + ": " + reason);
}

// A uniform number in [0, 1) from the generator's bits, the same on every platform.
double Uniform01(std::mt19937_64& g) { return static_cast<double>(g() >> 11) * 0x1.0p-53; }

// Labels of n spectra by their nearest centres, in parallel chunks.
void AssignAll(const Eigen::MatrixXd& centres, const double* spectra, size_t n, int32_t bands,
               int32_t* labels, double* d2) {
    constexpr size_t kChunk = 4096;
    tbb::parallel_for(size_t{0}, (n + kChunk - 1) / kChunk, [&](size_t i) {
        const size_t p0 = i * kChunk, m = std::min(kChunk, n - p0);
        NearestMeans(centres, spectra + p0 * static_cast<size_t>(bands), m, labels + p0,
                     d2 ? d2 + p0 : nullptr);
    });
}

// Sums and counts of spectra per label (1 .. K), in a fixed order so that runs repeat.
struct TClusterSums {
    Eigen::MatrixXd Sum;
    std::vector<int64_t> Count;
    double SumD2 = 0.0;
    explicit TClusterSums(Eigen::Index k = 0, Eigen::Index bands = 0)
        : Sum(Eigen::MatrixXd::Zero(k, bands)), Count(static_cast<size_t>(k), 0) {}
    void Add(const double* s, int32_t label, double d2) {
        Sum.row(label - 1) += TConstVecMap(s, Sum.cols());
        ++Count[static_cast<size_t>(label - 1)];
        SumD2 += d2;
    }
    void Merge(const TClusterSums& o) {
        Sum += o.Sum;
        for (size_t k = 0; k < Count.size(); ++k) Count[k] += o.Count[k];
        SumD2 += o.SumD2;
    }
    // Centres moved to the means; a centre without spectra stays.
    void MoveCentres(Eigen::MatrixXd& centres) const {
        for (Eigen::Index k = 0; k < centres.rows(); ++k)
            if (Count[static_cast<size_t>(k)] > 0)
                centres.row(k) = Sum.row(k) / static_cast<double>(Count[static_cast<size_t>(k)]);
    }
};

std::vector<std::string> ClusterNames(int32_t k) {
    std::vector<std::string> n;
    for (int32_t i = 1; i <= k; ++i) n.push_back("cluster " + std::to_string(i));
    return n;
}

}  // namespace

Eigen::MatrixXd KMeansPlusPlus(const double* spectra, size_t n, int32_t bands, int32_t k,
                               uint64_t seed) {
    if (k < 1) throw EInOutError("k-means needs at least one cluster");
    // Spectra with values that are not finite take no part.
    std::vector<size_t> valid;
    for (size_t p = 0; p < n; ++p)
        if (FiniteSpectrum(spectra + p * static_cast<size_t>(bands), bands)) valid.push_back(p);
    const size_t m = valid.size();
    if (m == 0) throw EInOutError("k-means of no valid spectra");
    std::mt19937_64 g(seed);
    Eigen::MatrixXd c(k, bands);
    std::vector<double> d2(m, std::numeric_limits<double>::infinity());
    auto at = [&](size_t i) { return spectra + valid[i] * static_cast<size_t>(bands); };
    size_t pick = static_cast<size_t>(Uniform01(g) * static_cast<double>(m));
    for (int32_t j = 0; j < k; ++j) {
        c.row(j) = TConstVecMap(at(pick), bands);
        double total = 0.0;
        for (size_t i = 0; i < m; ++i) {
            d2[i] = std::min(d2[i], (TConstVecMap(at(i), bands) - c.row(j)).squaredNorm());
            total += d2[i];
        }
        if (j + 1 == k) break;
        if (!(total > 0.0))
            throw EInOutError("only " + std::to_string(j + 1) + " distinct spectra for " +
                              std::to_string(k) + " clusters");
        // The next centre with probability proportional to the squared distance.
        double r = Uniform01(g) * total;
        pick = 0;
        while (pick + 1 < m && (r >= d2[pick] || d2[pick] == 0.0)) r -= d2[pick++];
    }
    return c;
}

TKMeansResult KMeansLloyd(const double* spectra, size_t n, int32_t bands, Eigen::MatrixXd centres,
                          int32_t maxRounds, std::vector<int32_t>& labels) {
    TKMeansResult r;
    labels.assign(n, 0);
    std::vector<int32_t> next(n);
    while (r.Rounds < maxRounds) {
        ++r.Rounds;
        AssignAll(centres, spectra, n, bands, next.data(), nullptr);
        if (next == labels) {
            r.Converged = true;
            break;
        }
        labels.swap(next);
        TClusterSums sums(centres.rows(), bands);
        for (size_t p = 0; p < n; ++p)
            if (labels[p] > 0) sums.Add(spectra + p * static_cast<size_t>(bands), labels[p], 0.0);
        sums.MoveCentres(centres);
    }
    r.Centres = std::move(centres);
    return r;
}

// ---- k-means of a cube ----

namespace {

// Valid spectra of a seeded random choice of at most m pixels, in pixel order.
std::vector<double> SampleCube(const TRasterCube& cube, const std::vector<int32_t>& layers,
                               size_t m, uint64_t seed, const TCubeWalkOptions& walk) {
    const size_t np = static_cast<size_t>(cube.SizeX()) * static_cast<size_t>(cube.SizeY());
    std::vector<uint8_t> chosen(np, m >= np ? 1 : 0);
    if (m < np) {
        // Floyd's algorithm: m distinct pixels in m draws.
        std::mt19937_64 g(seed ^ 0x5eedf00dULL);
        for (size_t j = np - m; j < np; ++j) {
            const auto t = static_cast<size_t>(Uniform01(g) * static_cast<double>(j + 1));
            chosen[chosen[t] ? j : t] = 1;
        }
    }
    const auto nb = static_cast<int32_t>(layers.size());
    std::map<int64_t, std::vector<double>> picked;
    std::mutex lock;
    WalkCube(cube, layers, walk, [&](const TSpectraBlock& b) {
        std::map<int64_t, std::vector<double>> local;
        for (int32_t dy = 0; dy < b.H; ++dy)
            for (int32_t dx = 0; dx < b.W; ++dx) {
                const size_t p = static_cast<size_t>(dy) * b.W + dx;
                const int64_t o = int64_t{b.Y0 + dy} * cube.SizeX() + b.X0 + dx;
                if (!chosen[static_cast<size_t>(o)] || b.NoData[p] ||
                    !FiniteSpectrum(b.Spectrum(p), nb))
                    continue;
                local.emplace(o, std::vector<double>(b.Spectrum(p), b.Spectrum(p) + nb));
            }
        std::lock_guard g(lock);
        picked.merge(local);
    });
    std::vector<double> out;
    for (const auto& [o, s] : picked) out.insert(out.end(), s.begin(), s.end());
    return out;
}

// One Lloyd round over the cube: labels (row-major image) updated, sums per tile kept by
// tile position and merged in that order. Number of pixels whose label changed.
int64_t LloydRoundOnCube(const TRasterCube& cube, const std::vector<int32_t>& layers,
                         const Eigen::MatrixXd& centres, std::vector<int32_t>& labels,
                         TClusterSums& sums, const TCubeWalkOptions& walk) {
    std::map<std::pair<int32_t, int32_t>, TClusterSums> tiles;
    std::mutex lock;
    int64_t changed = 0;
    const auto nb = static_cast<int32_t>(layers.size());
    WalkCube(cube, layers, walk, [&](const TSpectraBlock& b) {
        std::vector<int32_t> lab(b.NPixels());
        std::vector<double> d2(b.NPixels());
        NearestMeans(centres, b.Values.data(), b.NPixels(), lab.data(), d2.data());
        TClusterSums local(centres.rows(), nb);
        int64_t ch = 0;
        for (int32_t dy = 0; dy < b.H; ++dy)
            for (int32_t dx = 0; dx < b.W; ++dx) {
                const size_t p = static_cast<size_t>(dy) * b.W + dx;
                const size_t o = static_cast<size_t>(b.Y0 + dy) * cube.SizeX() + b.X0 + dx;
                const int32_t l = b.NoData[p] ? 0 : lab[p];
                ch += labels[o] != l;
                labels[o] = l;
                if (l > 0) local.Add(b.Spectrum(p), l, d2[p]);
            }
        std::lock_guard g(lock);
        changed += ch;
        tiles.emplace(std::make_pair(b.Y0, b.X0), std::move(local));
    });
    sums = TClusterSums(centres.rows(), nb);
    for (const auto& [pos, t] : tiles) sums.Merge(t);
    return changed;
}

}  // namespace

TClassImage KMeansCube(const TRasterCube& cube, const std::vector<int32_t>& layers,
                       const TKMeansOptions& opt, TKMeansResult* info,
                       const TCubeWalkOptions& walk) {
    if (opt.K < 2) Refuse(cube.FileName(), "k-means needs two clusters or more");
    const auto nb = static_cast<int32_t>(layers.size());
    const std::vector<double> sample = SampleCube(cube, layers, opt.SampleSize, opt.Seed, walk);
    Eigen::MatrixXd centres;
    try {
        centres = KMeansPlusPlus(sample.data(), sample.size() / static_cast<size_t>(nb), nb, opt.K,
                                 opt.Seed);
    } catch (const EInOutError& e) {
        Refuse(cube.FileName(), e.what());
    }
    TKMeansResult r;
    std::vector<int32_t> labels(static_cast<size_t>(cube.SizeX()) * cube.SizeY(), -1);
    TClusterSums sums;
    while (r.Rounds < opt.MaxRounds) {
        ++r.Rounds;
        const int64_t changed = LloydRoundOnCube(cube, layers, centres, labels, sums, walk);
        if (changed == 0 && r.Rounds > 1) {
            r.Converged = true;
            break;
        }
        sums.MoveCentres(centres);
    }
    r.Centres = centres;
    TClassifier c;
    c.Method = cmMinDistance;
    c.ClassNames = ClusterNames(opt.K);
    c.Means = centres;
    int64_t n = 0;
    for (int64_t v : sums.Count) n += v;
    const double dof = static_cast<double>(n) - opt.K;
    c.Scale = dof > 0 && sums.SumD2 > 0 ? std::sqrt(sums.SumD2 / dof) : 1.0;
    if (info) *info = r;
    return ClassifyCube(cube, layers, c, 0.0, walk);
}

// ---- principal components ----

namespace {

// Count, mean and scatter of a set of spectra; merged pairwise (Chan et al.).
struct TMoments {
    int64_t N = 0;
    Eigen::VectorXd Mean;
    Eigen::MatrixXd Scatter;
    explicit TMoments(Eigen::Index bands = 0)
        : Mean(Eigen::VectorXd::Zero(bands)), Scatter(Eigen::MatrixXd::Zero(bands, bands)) {}
    static TMoments Of(const double* spectra, const std::vector<size_t>& rows, int32_t bands) {
        TMoments m(bands);
        m.N = static_cast<int64_t>(rows.size());
        if (m.N == 0) return m;
        Eigen::MatrixXd x(static_cast<Eigen::Index>(rows.size()), bands);
        for (size_t i = 0; i < rows.size(); ++i)
            x.row(static_cast<Eigen::Index>(i)) =
                TConstVecMap(spectra + rows[i] * static_cast<size_t>(bands), bands);
        m.Mean = x.colwise().mean().transpose();
        x.rowwise() -= m.Mean.transpose();
        m.Scatter = x.transpose() * x;
        return m;
    }
    void Merge(const TMoments& o) {
        if (o.N == 0) return;
        if (N == 0) {
            *this = o;
            return;
        }
        const double n = static_cast<double>(N + o.N);
        const Eigen::VectorXd d = o.Mean - Mean;
        Scatter += o.Scatter + d * d.transpose() * (static_cast<double>(N) * o.N / n);
        Mean += d * (static_cast<double>(o.N) / n);
        N += o.N;
    }
};

TPcaModel ModelOf(const TMoments& m, int32_t N) {
    const auto nb = static_cast<int32_t>(m.Mean.size());
    if (N < 1 || N > nb)
        throw EInOutError("components 1 .. " + std::to_string(nb) + ", not " + std::to_string(N));
    if (m.N < 2) throw EInOutError("principal components need two spectra or more");
    const Eigen::MatrixXd cov = m.Scatter / static_cast<double>(m.N - 1);
    const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(cov);
    TPcaModel r;
    r.Mean = m.Mean;
    r.NSpectra = m.N;
    r.Components.resize(N, nb);
    r.Variance.resize(N);
    const double total = cov.trace();
    for (int32_t j = 0; j < N; ++j) {
        // Eigen sorts the eigenvalues ascending.
        const Eigen::Index e = nb - 1 - j;
        Eigen::RowVectorXd v = es.eigenvectors().col(e).transpose();
        Eigen::Index big = 0;
        v.cwiseAbs().maxCoeff(&big);
        if (v(big) < 0) v = -v;  // the largest loading positive, so runs agree in sign
        r.Components.row(j) = v;
        r.Variance(j) = std::max(0.0, es.eigenvalues()(e));
    }
    r.VarianceRatio =
        total > 0 ? Eigen::VectorXd(r.Variance / total) : Eigen::VectorXd(Eigen::VectorXd::Zero(N));
    return r;
}

}  // namespace

TPcaModel PcaOfSpectra(const double* spectra, size_t n, int32_t bands, int32_t N) {
    std::vector<size_t> rows;
    for (size_t p = 0; p < n; ++p)
        if (FiniteSpectrum(spectra + p * static_cast<size_t>(bands), bands)) rows.push_back(p);
    return ModelOf(TMoments::Of(spectra, rows, bands), N);
}

void PcaProject(const TPcaModel& m, const double* spectra, size_t n, double* out) {
    const auto nb = m.Mean.size();
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>>
        x(spectra, static_cast<Eigen::Index>(n), nb);
    Eigen::Map<Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> y(
        out, static_cast<Eigen::Index>(n), m.Components.rows());
    y.noalias() = (x.rowwise() - m.Mean.transpose()) * m.Components.transpose();
}

TPcaModel PcaCube(const TRasterCube& cube, const std::vector<int32_t>& layers, int32_t N,
                  std::vector<float>& maps, const TCubeWalkOptions& walk) {
    const auto nb = static_cast<int32_t>(layers.size());
    if (N < 1 || N > nb)
        Refuse(cube.FileName(),
               "components 1 .. " + std::to_string(nb) + ", not " + std::to_string(N));
    std::map<std::pair<int32_t, int32_t>, TMoments> tiles;
    std::mutex lock;
    WalkCube(cube, layers, walk, [&](const TSpectraBlock& b) {
        std::vector<size_t> rows;
        for (size_t p = 0; p < b.NPixels(); ++p)
            if (!b.NoData[p] && FiniteSpectrum(b.Spectrum(p), nb)) rows.push_back(p);
        TMoments m = TMoments::Of(b.Values.data(), rows, nb);
        std::lock_guard g(lock);
        tiles.emplace(std::make_pair(b.Y0, b.X0), std::move(m));
    });
    TMoments all(nb);
    for (const auto& [pos, t] : tiles) all.Merge(t);
    TPcaModel model;
    try {
        model = ModelOf(all, N);
    } catch (const EInOutError& e) {
        Refuse(cube.FileName(), e.what());
    }
    const size_t np = static_cast<size_t>(cube.SizeX()) * cube.SizeY();
    maps.assign(np * static_cast<size_t>(N), std::numeric_limits<float>::quiet_NaN());
    WalkCube(cube, layers, walk, [&](const TSpectraBlock& b) {
        std::vector<double> y(b.NPixels() * static_cast<size_t>(N));
        PcaProject(model, b.Values.data(), b.NPixels(), y.data());
        for (int32_t dy = 0; dy < b.H; ++dy)
            for (int32_t dx = 0; dx < b.W; ++dx) {
                const size_t p = static_cast<size_t>(dy) * b.W + dx;
                if (b.NoData[p] || !FiniteSpectrum(b.Spectrum(p), nb)) continue;
                const size_t o = static_cast<size_t>(b.Y0 + dy) * cube.SizeX() + b.X0 + dx;
                for (int32_t j = 0; j < N; ++j)
                    maps[static_cast<size_t>(j) * np + o] =
                        static_cast<float>(y[p * static_cast<size_t>(N) + static_cast<size_t>(j)]);
            }
    });
    return model;
}

}  // namespace velt
