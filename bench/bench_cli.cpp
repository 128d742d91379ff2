// Element detection throughput of `velt detect`: 10,000 spectra (the measured BHVO-2
// ChemCam spectrum with different noise added), each thread with its own prepared
// detector as the program keeps one per worker. Prints spectra per second on 1 and 2
// threads; the floors are 10,000 spectra/s and a 1.7x gain from the second thread.
// The whole program as well: `velt detect` on an ENVI spectral library of the same 10,000
// spectra with 1 and 2 threads (reading, detecting, writing CSV), beside the plain read of
// the library's bytes and the fixed cost of a run (the program on 10 spectra, and loading
// the program alone). Also the summary of `velt info` on a 1 GiB ENVI cube (a sparse data
// file), in the library and as the whole program: it reads headers, not data, so its
// target is 0.15 s with the program's start.
// The start of the program: `velt --version`, `velt info` on a small spectra collection
// (neither maps GDAL) and on the cube (which loads the raster module and GDAL), each run in
// turn with the floor, a C++ program that prints one line (bench/floor_print_line.cpp);
// targets 2x the floor. Ten repetitions of ten runs each: min, median and max.
// Identification after the detection (what `velt detect` does for its summary line) on one
// thread: detection alone, detection and identification, and identification alone on the
// same spectra; its goal is at most 20 % on top of the detection. The floor is a pass over
// the same values.
// velt-bench-libs: velt_formats velt_emission velt_spectra
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/spawn_program.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_identify.h"
#include "emission/bm_libsdb_spectrum.h"
#include "formats/bm_formats.h"
#include "spectra/bm_speccoll_csv.h"

namespace {

constexpr int kSpectra = 10000;

struct TInput {
    velt::TLibsDB Db;
    velt::TSpectraCsv Csv;
    std::vector<velt::TDoubleArray> Spectra;
};

const TInput& Input() {
    // The database cannot be copied or moved: the input is built where it stays.
    static const std::unique_ptr<TInput> in = [] {
        auto p = std::make_unique<TInput>();
        TInput& t = *p;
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
        return p;
    }();
    return *in;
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

// One thread over the first 1,000 spectra: detection alone (Arg 0), detection and
// identification (1), identification alone (2); the counters give spectra per second.
void BM_DetectIdentify(benchmark::State& state) {
    const TInput& in = Input();
    velt::TDetectParams p;
    p.VacuumWavelengths = true;
    velt::TSpectrumDetector det(in.Db, in.Csv.Wl, p);
    velt::TElementIdentifier id(in.Db, in.Csv.Wl, p);
    const auto mode = state.range(0);
    constexpr int n = 1000;
    for (auto _ : state) {
        for (int k = 0; k < n; ++k) {
            const velt::TDoubleArray& s = in.Spectra[static_cast<size_t>(k)];
            if (mode == 2) {
                benchmark::DoNotOptimize(id.Identify(s));
                continue;
            }
            const auto r = det.Detect(s);
            if (mode == 1) benchmark::DoNotOptimize(id.Identify(s, &r));
            benchmark::DoNotOptimize(r);
        }
    }
    state.counters["spectra/s"] =
        benchmark::Counter(static_cast<double>(n) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DetectIdentify)->Arg(0)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor beside it: one pass over the same spectra's values.
void BM_SpectraPassFloor(benchmark::State& state) {
    const TInput& in = Input();
    for (auto _ : state) {
        double sum = 0;
        for (int k = 0; k < 1000; ++k)
            for (const double v : in.Spectra[static_cast<size_t>(k)]) sum += v;
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_SpectraPassFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// The first n of the spectra as an ENVI spectral library of doubles (one line per
// spectrum), written once.
std::string SpectralLibrary(int n = kSpectra) {
    static std::map<int, std::string> written;
    std::string& path = written[n];
    if (!path.empty()) return path;
    const TInput& in = Input();
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velt_bench_cli";
    std::filesystem::create_directories(dir);
    const std::string base = n == kSpectra ? "bhvo2_noisy" : "bhvo2_noisy_" + std::to_string(n);
    const std::filesystem::path sli = dir / (base + ".sli");
    std::ofstream hdr(dir / (base + ".hdr"));
    hdr << "ENVI\nsamples = " << in.Csv.Wl.size() << "\nlines = " << n
        << "\nbands = 1\nheader offset = 0\nfile type = ENVI Spectral Library\n"
           "data type = 5\ninterleave = bsq\nbyte order = 0\nwavelength units = Nanometers\n"
           "wavelength = {";
    for (size_t l = 0; l < in.Csv.Wl.size(); ++l) {
        hdr << (l ? "," : "") << (l % 8 ? " " : "\n") << in.Csv.Wl[l];
    }
    hdr << "}\n";
    std::ofstream data(sli, std::ios::binary);
    for (int k = 0; k < n; ++k) {
        const velt::TDoubleArray& s = in.Spectra[static_cast<size_t>(k)];
        data.write(reinterpret_cast<const char*>(s.data()),
                   static_cast<std::streamsize>(s.size() * sizeof(double)));
    }
    path = sli.string();
    return path;
}

void RunCommand(benchmark::State& state, const std::string& cmd) {
    for (auto _ : state) {
        if (std::system(cmd.c_str()) != 0) state.SkipWithError(("failed: " + cmd).c_str());
    }
}

std::string DetectCommand(int threads, const std::string& lib) {
    return std::string(VELT_BENCH_BINARY_DIR) + "/cli/velt detect --quiet --vacuum --threads " +
           std::to_string(threads) + " --top 3 --csv " + lib + " > /dev/null";
}

// The program on the library: the wall time of the whole run, in spectra per second. This
// machine's timings wander by a fifth from run to run: five runs, their median counts.
void BM_VeltDetectProgram(benchmark::State& state) {
    RunCommand(state, DetectCommand(static_cast<int>(state.range(0)), SpectralLibrary()));
    state.counters["spectra/s"] =
        benchmark::Counter(static_cast<double>(kSpectra) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VeltDetectProgram)
    ->Arg(1)
    ->Arg(2)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// What every run pays before and after its spectra, which a second thread cannot share: the
// program on a library of 10 spectra (loading, database, calibration, detectors, and the
// raster module with GDAL for the library); the start alone is BM_Start below.
void BM_VeltDetectStart(benchmark::State& state) {
    RunCommand(state, DetectCommand(1, SpectralLibrary(10)));
}
BENCHMARK(BM_VeltDetectStart)->UseRealTime()->Unit(benchmark::kMillisecond);

// The floor of the program: reading the library's bytes from the page cache.
void BM_ReadLibraryFloor(benchmark::State& state) {
    const std::string lib = SpectralLibrary();
    std::vector<char> buf(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(lib.c_str(), O_RDONLY);
        while (::read(fd, buf.data(), buf.size()) > 0) {
        }
        ::close(fd);
    }
}
BENCHMARK(BM_ReadLibraryFloor)->UseRealTime()->Unit(benchmark::kMillisecond);

// A 1 GiB cube: 1024 x 1024 pixels x 512 bands of uint16, the data file sparse.
std::string LargeCube() {
    static const std::string path = [] {
        const std::filesystem::path dir = std::filesystem::temp_directory_path() / "velt_bench_cli";
        std::filesystem::create_directories(dir);
        std::ofstream hdr(dir / "large.hdr");
        hdr << "ENVI\nsamples = 1024\nlines = 1024\nbands = 512\nheader offset = 0\n"
               "file type = ENVI Standard\ndata type = 12\ninterleave = bsq\nbyte order = 0\n"
               "wavelength units = Nanometers\nwavelength = {";
        for (int l = 0; l < 512; ++l) hdr << (l ? ", " : "") << 400.0 + 0.5 * l;
        hdr << "}\n";
        const std::filesystem::path data = dir / "large.img";
        std::ofstream(data, std::ios::binary).close();
        std::filesystem::resize_file(data, uint64_t{1024} * 1024 * 512 * 2);
        return data.string();
    }();
    return path;
}

void BM_InfoLargeCube(benchmark::State& state) {
    const std::string cube = LargeCube();
    for (auto _ : state) {
        const velt::TFileSummary s = velt::SummariseDataFile(cube, false);
        if (s.Kind != velt::dfRasterCube || !s.Error.empty()) state.SkipWithError(s.Error.c_str());
        benchmark::DoNotOptimize(s);
    }
    state.counters["target_s"] = 0.2;
}
BENCHMARK(BM_InfoLargeCube)->Unit(benchmark::kMillisecond)->UseRealTime();

// Milliseconds of one run of a program (no shell), its output to /dev/null; -1 when it
// could not be started or failed.
double RunMs(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = SpawnProgram(args, &fa);
    posix_spawn_file_actions_destroy(&fa);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return -1;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

std::string Velt() { return std::string(VELT_BENCH_BINARY_DIR) + "/cli/velt"; }

// A run of the floor, then one of the program, in turn: the program's time, and the
// floor's time and the ratio of the two sums as counters.
void Start(benchmark::State& state, const std::vector<std::string>& args, double target) {
    const std::vector<std::string> floor = {std::string(VELT_BENCH_BINARY_DIR) +
                                            "/bench/floor_print_line"};
    double floorMs = 0, ms = 0;
    for (auto _ : state) {
        const double f = RunMs(floor), t = RunMs(args);
        if (f < 0 || t < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        floorMs += f;
        ms += t;
        state.SetIterationTime(t / 1000);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs / n;
    state.counters["ratio"] = ms / floorMs;
    state.counters["target"] = target;
}

double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

void BM_Start(benchmark::State& state) {
    const std::string coll =
        std::string(VELT_BENCH_SOURCE_DIR) + "/tests/data/spectra/version2.scl";
    switch (state.range(0)) {
        case 0:
            state.SetLabel("velt --version (target: ratio 2)");
            return Start(state, {Velt(), "--version"}, 2);
        case 1:
            state.SetLabel("velt info on a collection (target: ratio 2)");
            return Start(state, {Velt(), "info", coll}, 2);
        default:
            // The same as the user sees BM_InfoLargeCube: the whole program, its start included.
            state.SetLabel("velt info on the 1 GiB cube (target: 150 ms)");
            return Start(state, {Velt(), "info", LargeCube()}, 150);
    }
}
BENCHMARK(BM_Start)
    ->DenseRange(0, 2)
    ->Iterations(10)
    ->Repetitions(10)
    ->ComputeStatistics("min", Min)
    ->ComputeStatistics("max", Max)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
