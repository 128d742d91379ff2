// Saving and loading a collection of 10,000 spectra of 1,024 layers, side by side with
// numpy's savetxt/loadtxt of the same numbers in the same text layout (one line per
// layer: value and standard deviation). Prints the times and the ratios.
// velt-bench-libs: velt_spectra velt_core
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "numpy_peer.h"
#include "platform/files.h"
#include "spectra/bm_speccoll.h"

namespace {

using Clock = BenchClock;
namespace fs = std::filesystem;

// The peer: numpy writes and reads the same values with the same 12-character fields.
const char* kPeerScript = R"PY(
import sys, time
import numpy as np
raw, txt = sys.argv[1], sys.argv[2]
a = np.fromfile(raw, dtype='<f8').reshape(-1, 2)
t0, c0 = time.perf_counter(), time.process_time()
np.savetxt(txt, a, fmt='%12.5E', delimiter=' ', newline='\r\n')
t1, c1 = time.perf_counter(), time.process_time()
b = np.loadtxt(txt, dtype=np.float64)
t2, c2 = time.perf_counter(), time.process_time()
assert b.shape == a.shape
print("numpy %s save %.3f load %.3f cpu %.3f %.3f" % (np.__version__, t1 - t0, t2 - t1,
                                                      c1 - c0, c2 - c1))
)PY";

}  // namespace

int main(int argc, char** argv) {
    const int nSpec = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int nLayers = argc > 2 ? std::atoi(argv[2]) : 1024;
    fs::path dir =
        fs::temp_directory_path() / ("velt_bench_speccoll_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    velt::TMetaData md;
    md.ResizeContainers(1, 1, nLayers, 1);
    md.Clear();
    velt::TSpecCollection c;
    c.InitCalib(md);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mant(1.0, 10.0);
    std::uniform_int_distribution<int> ex(-3, 5);
    std::string raw;
    raw.reserve(static_cast<size_t>(nSpec) * nLayers * 16);
    velt::TDoubleArray spec(static_cast<size_t>(nLayers)), sdev(static_cast<size_t>(nLayers));
    for (int i = 0; i < nSpec; ++i) {
        for (int l = 0; l < nLayers; ++l) {
            spec[static_cast<size_t>(l)] =
                (l % 3 == 0 ? -1 : 1) * mant(rng) * std::pow(10.0, ex(rng));
            sdev[static_cast<size_t>(l)] = mant(rng) * std::pow(10.0, ex(rng) - 2);
            raw.append(reinterpret_cast<const char*>(&spec[static_cast<size_t>(l)]), 8);
            raw.append(reinterpret_cast<const char*>(&sdev[static_cast<size_t>(l)]), 8);
        }
        c.AddSpecOfCircArea(i % 100, i / 100, 1, i % 128, 3, "spectrum " + std::to_string(i),
                            "<1=bench>", spec, sdev);
    }

    fs::path scl = dir / "bench.scl";
    double c0 = CpuSeconds();
    auto t0 = Clock::now();
    c.Save(scl.string());
    auto t1 = Clock::now();
    double c1 = CpuSeconds();
    velt::TSpecCollection l;
    int32_t n = l.Load(scl.string());
    auto t2 = Clock::now();
    double c2 = CpuSeconds();
    if (n != nSpec) {
        std::fprintf(stderr, "loaded %d of %d spectra\n", n, nSpec);
        return 1;
    }
    // What any reader must at least do here: put the values into fresh vectors of the
    // same sizes. On machines where first touching a page is dear, this is most of a load.
    auto t3 = Clock::now();
    {
        std::vector<velt::TDoubleArray> fresh(2 * static_cast<size_t>(nSpec));
        for (velt::TDoubleArray& v : fresh) v.assign(static_cast<size_t>(nLayers), 1.0);
    }
    const double fillFresh = Seconds(t3, Clock::now());
    double ourSave = Seconds(t0, t1), ourLoad = Seconds(t1, t2);
    double ourSaveCpu = c1 - c0, ourLoadCpu = c2 - c1;
    std::printf("collection: %d spectra x %d layers, file %.1f MB\n", nSpec, nLayers,
                static_cast<double>(velt::FileSize(scl)) / 1e6);
    std::printf("velt        save %8.3f s (cpu %7.3f s)  load %8.3f s (cpu %7.3f s)\n", ourSave,
                ourSaveCpu, ourLoad, ourLoadCpu);
    std::printf("            (filling fresh vectors of the loaded size alone: %.3f s)\n",
                fillFresh);

    fs::path rawPath = dir / "values.bin", txt = dir / "numpy.txt", py = dir / "peer.py";
    velt::WriteFileAtomic(rawPath, raw);
    velt::WriteFileAtomic(py, kPeerScript);
    if (std::getenv("VELT_BENCH_NO_PEER")) {  // our side only, for profiling
        fs::remove_all(dir);
        return 0;
    }
    TNumpyTimes np;
    const bool peerOk = RunNumpyPeer(py.string() + " " + rawPath.string() + " " + txt.string(), np);
    fs::remove_all(dir);
    if (!peerOk) return 1;
    PrintNumpyComparison(np, ourSave, ourSaveCpu, ourLoad, ourLoadCpu);
    return 0;
}
