// Element detection throughput of `velt detect`: 10,000 spectra (the measured BHVO-2
// ChemCam spectrum with different noise added), each thread with its own prepared
// detector as the program keeps one per worker. Prints spectra per second on 1 and 2
// threads; the floors are 10,000 spectra/s and a 1.7x gain from the second thread.
// velt-bench-libs: velt_emission velt_spectra
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "spectra/bm_speccoll_csv.h"

namespace {

constexpr int kSpectra = 10000;

struct TInput {
    velt::TLibsDB Db;
    velt::TSpectraCsv Csv;
    std::vector<velt::TDoubleArray> Spectra;
};

const TInput& Input() {
    static const TInput in = [] {
        TInput t;
        const std::string src = VELT_BENCH_SOURCE_DIR;
        if (t.Db.Load(std::string(VELT_BENCH_BINARY_DIR) + "/data/veltdb_libs_orig.bin") != 0)
            throw std::runtime_error("factory database missing");
        if (velt::LoadSpectraCsv(src + "/tests/data/emission/bhvo2/chemcam_bhvo2_loc1_spectrum.csv",
                                 t.Csv) != velt::csvOk)
            throw std::runtime_error("BHVO-2 spectrum missing");
        std::mt19937 rng(1);
        const velt::TDoubleArray& base = t.Csv.Spectra[0];
        const double noise = velt::SpectrumNoise(base, 1, static_cast<int32_t>(base.size()));
        for (int k = 0; k < kSpectra; ++k) {
            std::normal_distribution<double> g(0.0, noise * (0.5 + k % 7));
            velt::TDoubleArray s = base;
            for (double& v : s) v += g(rng);
            t.Spectra.push_back(std::move(s));
        }
        return t;
    }();
    return in;
}

void BM_DetectSpectra(benchmark::State& state) {
    const TInput& in = Input();
    velt::TDetectParams p;
    p.VacuumWavelengths = true;
    velt::TSpectrumDetector det(in.Db, in.Csv.Wl, p);
    const int threads = state.threads();
    for (auto _ : state) {
        for (int k = state.thread_index(); k < kSpectra; k += threads)
            benchmark::DoNotOptimize(det.Detect(in.Spectra[static_cast<size_t>(k)]));
    }
    if (state.thread_index() == 0)
        state.counters["spectra/s"] = benchmark::Counter(
            static_cast<double>(kSpectra) * static_cast<double>(state.iterations()),
            benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectSpectra)->Threads(1)->Threads(2)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
