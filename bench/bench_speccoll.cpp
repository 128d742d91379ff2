// Saving and loading a collection of 10,000 spectra of 1,024 layers, side by side with
// numpy's savetxt/loadtxt and pandas' to_csv/read_csv (C engine) of the same numbers in the
// same text layout (one line per layer: value and standard deviation), and with the floor:
// plain write() and read() of as many bytes to and from the page cache. Our times are the
// medians of several runs (third argument, default 5), the peers' loads the medians of
// three (their saves take long and run once). Prints the times and the ratios.
// velt-bench-libs: velt_spectra velt_core
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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
#include "platform/numeric.h"
#include "spectra/bm_speccoll.h"

namespace {

using Clock = BenchClock;
namespace fs = std::filesystem;

// What both peer scripts share: one timed save, the median of three timed loads, and the
// line "<name> <version> save <s> load <s> cpu <s> <s>".
const char* kPeerTiming = R"PY(
import sys, time
import numpy as np

def timed(f):
    w, c = time.perf_counter(), time.process_time()
    r = f()
    return r, time.perf_counter() - w, time.process_time() - c

def run(name, version, save, load, rows):
    _, sw, sc = timed(save)
    loads = []
    for i in range(3):
        b, wall, cpu = timed(load)
        assert b.shape == (rows, 2)
        loads.append((wall, cpu))
    lw, lc = sorted(loads)[1]
    print("%s %s save %.3f load %.3f cpu %.3f %.3f" % (name, version, sw, lw, sc, lc))
)PY";

// The peer: numpy writes and reads the same values with the same 12-character fields.
const char* kPeerScript = R"PY(
raw, txt = sys.argv[1], sys.argv[2]
a = np.fromfile(raw, dtype='<f8').reshape(-1, 2)
run("numpy", np.__version__,
    lambda: np.savetxt(txt, a, fmt='%12.5E', delimiter=' ', newline='\r\n'),
    lambda: np.loadtxt(txt, dtype=np.float64), a.shape[0])
)PY";

// The other peer: pandas writes the values with the same six digits (to_csv cannot pad a
// field with a blank, its separator, without quoting it) and reads numpy's file, which has
// the bytes of our spectrum lines, with its C reader.
const char* kPandasScript = R"PY(
import pandas as pd
raw, txt, out = sys.argv[1], sys.argv[2], sys.argv[3]
a = pd.DataFrame(np.fromfile(raw, dtype='<f8').reshape(-1, 2))
run("pandas", pd.__version__,
    lambda: a.to_csv(out, sep=' ', header=False, index=False, float_format='%.5E',
                     lineterminator='\r\n'),
    lambda: pd.read_csv(txt, delim_whitespace=True, header=None, dtype=np.float64,
                        engine='c'), a.shape[0])
)PY";

// The floor of a file of `bytes` bytes: write() in pieces of a megabyte into the page
// cache, the flush to disk that our atomic save adds (fsync), and read() back from the
// page cache.
struct TFloor {
    double Write = 0, Flush = 0, Read = 0;
};

TFloor MeasureFloor(const fs::path& file, uint64_t bytes) {
    constexpr size_t kPiece = size_t{1} << 20;
    std::string buf(kPiece, 'x');
    TFloor f;
    auto t0 = Clock::now();
    const int w = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (uint64_t done = 0; w >= 0 && done < bytes; done += kPiece)
        if (::write(w, buf.data(), std::min<uint64_t>(kPiece, bytes - done)) < 0) break;
    auto t1 = Clock::now();
    if (w >= 0) ::fsync(w);
    auto t2 = Clock::now();
    if (w >= 0) ::close(w);
    const int r = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    while (r >= 0 && ::read(r, buf.data(), kPiece) > 0) {
    }
    auto t3 = Clock::now();
    if (r >= 0) ::close(r);
    fs::remove(file);
    f.Write = Seconds(t0, t1);
    f.Flush = Seconds(t1, t2);
    f.Read = Seconds(t2, t3);
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const int nSpec = argc > 1 ? std::atoi(argv[1]) : 10000;
    const int nLayers = argc > 2 ? std::atoi(argv[2]) : 1024;
    const int runs = std::max(argc > 3 ? std::atoi(argv[3]) : 5, 1);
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
    std::vector<double> save, saveCpu, load, loadCpu, fillFresh, fWrite, fFlush, fRead;
    for (int r = 0; r < runs; ++r) {
        double c0 = CpuSeconds();
        auto t0 = Clock::now();
        c.Save(scl.string());
        auto t1 = Clock::now();
        double c1 = CpuSeconds();
        int32_t n = 0;
        {
            velt::TSpecCollection l;
            n = l.Load(scl.string());
        }
        auto t2 = Clock::now();
        double c2 = CpuSeconds();
        if (n != nSpec) {
            std::fprintf(stderr, "loaded %d of %d spectra\n", n, nSpec);
            return 1;
        }
        // What any reader must at least do here: put the values into fresh vectors of the
        // same sizes. On machines where first touching a page is dear, this is much of a
        // load.
        auto t3 = Clock::now();
        {
            std::vector<velt::TDoubleArray> fresh(2 * static_cast<size_t>(nSpec));
            for (velt::TDoubleArray& v : fresh) v.assign(static_cast<size_t>(nLayers), 1.0);
        }
        fillFresh.push_back(Seconds(t3, Clock::now()));
        save.push_back(Seconds(t0, t1));
        load.push_back(Seconds(t1, t2));
        saveCpu.push_back(c1 - c0);
        loadCpu.push_back(c2 - c1);
        const TFloor f = MeasureFloor(dir / "floor.bin", velt::FileSize(scl));
        fWrite.push_back(f.Write);
        fFlush.push_back(f.Flush);
        fRead.push_back(f.Read);
    }
    const double ourSave = velt::MedianInPlace(save), ourLoad = velt::MedianInPlace(load);
    const double ourSaveCpu = velt::MedianInPlace(saveCpu),
                 ourLoadCpu = velt::MedianInPlace(loadCpu);
    const double floorWrite = velt::MedianInPlace(fWrite), floorFlush = velt::MedianInPlace(fFlush);
    const double floorRead = velt::MedianInPlace(fRead);
    std::printf("collection: %d spectra x %d layers, file %.1f MB; velt: median of %d runs\n",
                nSpec, nLayers, static_cast<double>(velt::FileSize(scl)) / 1e6, runs);
    std::printf("velt        save %8.3f s (cpu %7.3f s)  load %8.3f s (cpu %7.3f s)\n", ourSave,
                ourSaveCpu, ourLoad, ourLoadCpu);
    std::printf("floor       write %7.3f s + flush %.3f s   read %8.3f s (page cache)\n",
                floorWrite, floorFlush, floorRead);
    std::printf("            (filling fresh vectors of the loaded size alone: %.3f s)\n",
                velt::MedianInPlace(fillFresh));
    std::printf(
        "ratio to the floor (velt / floor): save %.1fx write, %.1fx write + flush;"
        " load %.1fx read\n",
        ourSave / floorWrite, ourSave / (floorWrite + floorFlush), ourLoad / floorRead);

    fs::path rawPath = dir / "values.bin", txt = dir / "numpy.txt", py = dir / "peer.py";
    fs::path pdPy = dir / "pandas_peer.py", pdOut = dir / "pandas.txt";
    velt::WriteFileAtomic(rawPath, raw);
    velt::WriteFileAtomic(py, std::string(kPeerTiming) + kPeerScript);
    velt::WriteFileAtomic(pdPy, std::string(kPeerTiming) + kPandasScript);
    if (std::getenv("VELT_BENCH_NO_PEER")) {  // our side only, for profiling
        fs::remove_all(dir);
        return 0;
    }
    TNumpyTimes np, pd;
    const bool peerOk =
        RunPeer("numpy", py.string() + " " + rawPath.string() + " " + txt.string(), np);
    const bool pandasOk = peerOk && RunPeer("pandas",
                                            pdPy.string() + " " + rawPath.string() + " " +
                                                txt.string() + " " + pdOut.string(),
                                            pd);
    fs::remove_all(dir);
    if (!peerOk) return 1;
    PrintPeerComparison("numpy", np, ourSave, ourSaveCpu, ourLoad, ourLoadCpu);
    if (!pandasOk) return 1;
    PrintPeerComparison("pandas", pd, ourSave, ourSaveCpu, ourLoad, ourLoadCpu);
    return 0;
}
