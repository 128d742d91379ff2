// Element detection on a 2,048-layer emission spectrum with the factory line database
// (P = 3, a tolerance of two steps), side by side with a direct line-by-line computation
// of the same scores that prepares nothing. Prints spectra per second and the ratio.
// velt-bench-libs: velt_emission velt_core velt_platform
#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "emission/bm_libsdb.h"
#include "platform/numeric.h"
#include "tests/emission/line_scores.h"

using namespace velt;
namespace fs = std::filesystem;

namespace {

// ---- The direct computation: every call does everything the definition says ----

double RefCorrelation(const std::vector<double>& x, const std::vector<double>& y) {
    const size_t n = x.size();
    if (n <= 2) return 0.0;
    double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (size_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += x[i] * x[i];
        syy += y[i] * y[i];
        sxy += x[i] * y[i];
    }
    if (sxx <= 0 || syy <= 0) return 0.0;
    const double dn = static_cast<double>(n);
    const double a = sxx - sx * sx / dn, b = syy - sy * sy / dn;
    if (a == 0 || b == 0) return 0.0;
    return (sxy - sx * sy / dn) / std::sqrt(std::fabs(a * b));
}

double RefSignificance(double r, int n, double sig) {
    const double crit = n - 2 < 1 ? 0.0 : std::fabs(StudentTQuantile(sig, n - 2.0));
    const double v = 1.0 - r * r;
    if (v <= 0) {
        r = r > 0 ? 1.0 : 0.0;
    } else {
        const double t = std::fabs(r) / std::sqrt(v) * std::sqrt(n - 2.0);
        if (t < crit || r < 0) r = 0.0;
    }
    return std::isfinite(r) ? r : 0.0;
}

double RefLineTriCorr(const TLibsDB& db, const TMetaData& md, const TDoubleArray& spec, int elix,
                      int grp, int P, int s, double minHgt, double sig) {
    int first = 0, last = 0;
    md.ObtainGroupLayerLimits(grp, first, last);
    const TOESLine me = db.GetLibsLine(elix);
    const int c = md.WorldToIndexRounded(dimL, me.WaveLength, grp);
    const double wlLow = md.IndexToWorld(dimL, c - 2.5 * P);
    const double wlHigh = md.IndexToWorld(dimL, c + 2.5 * P);
    std::vector<int> coll;
    for (int i = elix; i >= 1 && db.GetLibsLine(i).WaveLength > wlLow && coll.size() < 20; --i)
        if (db.GetLibsLine(i).IsCommon && db.GetLibsLine(i).Element == me.Element)
            coll.push_back(i);
    for (int i = elix + 1;
         i <= db.NLines() && db.GetLibsLine(i).WaveLength < wlHigh && coll.size() < 20; ++i)
        if (db.GetLibsLine(i).IsCommon && db.GetLibsLine(i).Element == me.Element)
            coll.push_back(i);
    if (coll.empty()) return 0.0;
    std::sort(coll.begin(), coll.end());
    std::vector<double> data, tmpl;
    const int sizeL = md.SizeL();
    if (coll.size() == 1) {
        const int a = c - P, b = c + P;
        for (int p : {a, c, b})
            if (p + s < first || p + s > last || p + s < 1 || p + s > sizeL) return 0.0;
        for (int l = a; l <= c; ++l) {
            tmpl.push_back(1.0 - static_cast<double>(c - l) / (P + 1));
            data.push_back(spec[l + s - 1]);
        }
        for (int l = c; l <= b; ++l) {
            tmpl.push_back(1.0 - static_cast<double>(l - c) / (P + 1));
            data.push_back(spec[l + s - 1]);
        }
        double hi = 0, lo = DBL_MAX;
        for (double v : data) {
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        const int n = static_cast<int>(data.size());
        const double r = (n > 2 && minHgt < hi - lo) ? RefCorrelation(data, tmpl) : 0.0;
        return RefSignificance(r, n, sig);
    }
    std::vector<int> layers;
    for (int i : coll)
        layers.push_back(md.WorldToIndexRounded(dimL, db.GetLibsLine(i).WaveLength, grp));
    const int l1 = layers.front(), lk = layers.back();
    const int w0 = l1 - P, n = lk - l1 + 2 * P + 1;
    if (w0 + s < 1 || w0 + n - 1 + s > sizeL) return 0.0;  // never read outside the spectrum
    tmpl.assign(static_cast<size_t>(n), 0.0);
    for (int L : layers)
        for (int k = 0; k <= P - 1; ++k) {
            const double w = static_cast<double>(P - k) / P;
            tmpl[L - k - w0] = std::max(tmpl[L - k - w0], w);
            tmpl[L + k - w0] = std::max(tmpl[L + k - w0], w);
        }
    for (int k = 0; k < n; ++k) data.push_back(spec[w0 + k + s - 1]);
    return RefSignificance(RefCorrelation(data, tmpl), n, sig);
}

// The scores from the direct correlation of every line, summed as the detection defines.
TDoubleArray RefDetect(const TLibsDB& db, const TMetaData& md, const TDoubleArray& spec, int grp,
                       int P, double tol, double minHgt, double sig) {
    return test::LineByLineScores(db, md, grp, tol, [&](int32_t i, int32_t s) {
        return RefLineTriCorr(db, md, spec, i, grp, P, s, minHgt, sig);
    });
}

// ---- The test case ----

constexpr int kLayers = 2048;

// Wavelength of layer l: a slightly curved UV spectrometer axis, 240 .. 342 nm.
double AxisWl(int l) {
    const double x = (l - 1) / (kLayers - 1.0);
    return 240.0 + 102.0 * x - 1.5 * x * x;
}

// Peaks at the common lines of the major rock elements, on a noisy baseline.
TDoubleArray MakeSpectrum(const TLibsDB& db, uint64_t seed) {
    TDoubleArray s(kLayers, 50.0);
    uint64_t st = seed;
    for (double& v : s) {
        st = st * 6364136223846793005ULL + 1442695040888963407ULL;
        v += 4.0 * (static_cast<double>(st >> 11) / 9007199254740992.0 - 0.5);
    }
    const int majors[] = {14, 26, 20, 13, 12, 11, 22};
    for (int i = 1; i <= db.NLines(); ++i) {
        const TOESLine l = db.GetLibsLine(i);
        const int elem = l.Element, intensity = l.Intensity;  // by value: the record is packed
        if (!l.IsCommon ||
            std::find(std::begin(majors), std::end(majors), elem) == std::end(majors))
            continue;
        if (l.WaveLength < AxisWl(1) || l.WaveLength > AxisWl(kLayers)) continue;
        // Layer position by bisection on the axis.
        double lo = 1, hi = kLayers;
        for (int k = 0; k < 40; ++k) {
            const double mid = 0.5 * (lo + hi);
            const double x = (mid - 1) / (kLayers - 1.0);
            (240.0 + 102.0 * x - 1.5 * x * x < l.WaveLength ? lo : hi) = mid;
        }
        const double h = 20.0 + 2.0 * std::sqrt(std::max(0, intensity));
        for (int k = static_cast<int>(lo) - 8; k <= static_cast<int>(lo) + 8; ++k)
            if (k >= 1 && k <= kLayers)
                s[k - 1] += h * std::exp(-0.5 * std::pow((k - lo) / 1.3, 2));
    }
    return s;
}

std::string FactoryDB() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return (exe.parent_path().parent_path() / "data" / "veltdb_libs_orig.bin").string();
}

template <typename F>
double SpectraPerSecond(F&& f, double minSeconds, int& runs) {
    using clock = std::chrono::steady_clock;
    runs = 0;
    const auto t0 = clock::now();
    double el = 0;
    do {
        f(runs);
        ++runs;
        el = std::chrono::duration<double>(clock::now() - t0).count();
    } while (el < minSeconds);
    return runs / el;
}

}  // namespace

int main() {
    TLibsDB db;
    const std::string dbFile = FactoryDB();
    if (db.Load(dbFile) != 0) {
        std::fprintf(stderr, "bench_elements: cannot load %s (build the data target)\n",
                     dbFile.c_str());
        return 1;
    }
    TMetaData md;
    md.ResizeContainers(1, 1, kLayers, 1);
    md.Clear();
    TDoubleArray axis(kLayers);
    for (int l = 1; l <= kLayers; ++l) axis[l - 1] = AxisWl(l);
    if (md.CalibrateFromData(dimL, 1, kLayers, 5, 5, axis) != 0) return 1;
    md.RecalcCalibPieces(dimL);

    const int P = 3;
    const double tol = 2 * md.UnitSize(dimL, kLayers / 2);
    const double minHgt = 10.0, sig = 0.05;
    std::vector<TDoubleArray> spectra;
    for (uint64_t k = 0; k < 16; ++k) spectra.push_back(MakeSpectrum(db, 1000 + k));

    // Both computations must give identical scores.
    int lines = 0;
    for (int i = 1; i <= db.NLines(); ++i) {
        const TOESLine l = db.GetLibsLine(i);
        lines += l.IsCommon && l.WaveLength >= AxisWl(1) && l.WaveLength <= AxisWl(kLayers);
    }
    for (const TDoubleArray& s : spectra) {
        TDoubleArray lib;
        if (db.DetectElementsInSpectrum(md, s, 1, P, tol, minHgt, sig, lib) != 0) return 1;
        const TDoubleArray ref = RefDetect(db, md, s, 1, P, tol, minHgt, sig);
        if (lib != ref) {
            std::fprintf(stderr, "bench_elements: scores differ from the direct computation\n");
            return 1;
        }
    }
    std::printf(
        "spectrum: %d layers, %d common lines in range, P = %d, tolerance %.4f nm "
        "(2 steps), scores identical to the direct computation\n",
        kLayers, lines, P, tol);

    double sink = 0;
    int runsRef = 0, runsLib = 0;
    const double ref = SpectraPerSecond(
        [&](int i) { sink += RefDetect(db, md, spectra[i % 16], 1, P, tol, minHgt, sig)[25]; }, 2.0,
        runsRef);
    TDoubleArray scores;
    const double lib = SpectraPerSecond(
        [&](int i) {
            db.DetectElementsInSpectrum(md, spectra[i % 16], 1, P, tol, minHgt, sig, scores);
            sink += scores[25];
        },
        2.0, runsLib);
    std::printf("direct line-by-line computation: %10.1f spectra/s (%d runs)\n", ref, runsRef);
    std::printf("TLibsDB::DetectElementsInSpectrum: %8.1f spectra/s (%d runs)\n", lib, runsLib);
    std::printf("ratio: %.1fx faster  (checksum %.3f)\n", lib / ref, sink);
    return 0;
}
