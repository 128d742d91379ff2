// Saving and loading a particle file with one class of 4096 x 4096 pixels and 50,000
// particles (text file and classifier data companion), side by side with numpy's
// savetxt/loadtxt of the same label matrix in the same text layout (one line per image
// column, labels separated by blanks). Prints the times and the ratios.
// velt-bench-libs: velt_particles velt_core
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "numpy_peer.h"
#include "particles/bm_particles.h"
#include "platform/files.h"

namespace {

using Clock = BenchClock;
namespace fs = std::filesystem;

// The peer: numpy writes and reads the label matrix with the particle file's layout.
const char* kPeerScript = R"PY(
import sys, time
import numpy as np
raw, txt, n = sys.argv[1], sys.argv[2], int(sys.argv[3])
a = np.fromfile(raw, dtype='<i4').reshape(n, -1)
t0, c0 = time.perf_counter(), time.process_time()
np.savetxt(txt, a, fmt='%d', delimiter=' ', newline='\r\n')
t1, c1 = time.perf_counter(), time.process_time()
b = np.loadtxt(txt, dtype=np.int32)
t2, c2 = time.perf_counter(), time.process_time()
assert b.shape == a.shape and (b == a).all()
print("numpy %s save %.3f load %.3f cpu %.3f %.3f" % (np.__version__, t1 - t0, t2 - t1,
                                                      c1 - c0, c2 - c1))
)PY";

}  // namespace

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int nPart = argc > 2 ? std::atoi(argv[2]) : 50000;
    fs::path dir = fs::temp_directory_path() / ("velt_bench_pfile_" + std::to_string(::getpid()));
    fs::create_directories(dir);

    // Discs of radius 2 .. 8 in the cells of a square grid, one particle per cell.
    int cells = 1;
    while (cells * cells < nPart) ++cells;
    const int cell = size / cells;
    if (cell < 5) {
        std::fprintf(stderr, "image too small for %d particles\n", nPart);
        return 1;
    }
    velt::TDouble2DArray img(size, size);
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> rad(2, std::min(8, (cell - 1) / 2));
    for (int c = 0; c < nPart; ++c) {
        const int cx = (c % cells) * cell + cell / 2, cy = (c / cells) * cell + cell / 2;
        const int r = rad(rng);
        for (int x = cx - r; x <= cx + r; ++x)
            for (int y = cy - r; y <= cy + r; ++y)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) img[x][y] = 1.0;
    }
    velt::TParticles P;
    int32_t cls = 0;
    const int32_t found =
        P.AnalyseAndAppend(img, velt::TBool2DArray(), 0.5, 1.5, 1, cls, "grains", "G");
    if (found != nPart) {
        std::fprintf(stderr, "analysis found %d of %d particles\n", found, nPart);
        return 1;
    }
    velt::TDouble3DArray cf(size, size, 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y) cf[x][y][0] = u(rng);
    P.LoadCFRawData(cf);

    const std::string file = (dir / "bench.part").string();
    double c0 = CpuSeconds();
    auto t0 = Clock::now();
    if (P.Save(file, "bench cube", "") != 0) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    auto t1 = Clock::now();
    double c1 = CpuSeconds();
    velt::TParticles L;
    std::string id, ref;
    int32_t sx = size, sy = size;
    const int32_t rc = L.Load(file, id, sx, sy, ref);
    auto t2 = Clock::now();
    double c2 = CpuSeconds();
    if (rc != 0 || L.NParticles() != nPart ||
        L.GetCFRawData(size, size, 1) != cf[size - 1][size - 1][0]) {
        std::fprintf(stderr, "load failed (%d, %d particles)\n", rc, L.NParticles());
        return 1;
    }
    const double ourSave = Seconds(t0, t1), ourLoad = Seconds(t1, t2);
    const double ourSaveCpu = c1 - c0, ourLoadCpu = c2 - c1;
    std::printf(
        "particle file: %d x %d pixels, %d particles, text %.1f MB, companion %.1f MB\n", size,
        size, nPart, static_cast<double>(velt::FileSize(file)) / 1e6,
        static_cast<double>(velt::FileSize(velt::TParticles::CFRawDataFileName(file))) / 1e6);
    std::printf("velt        save %8.3f s (cpu %7.3f s)  load %8.3f s (cpu %7.3f s)\n", ourSave,
                ourSaveCpu, ourLoad, ourLoadCpu);

    // The two parts of the load on their own (after the timed run, one thread each): the
    // text with its label images, and the companion.
    {
        velt::TMappedFile textMap, cfMap;
        if (textMap.Open(file) && cfMap.Open(velt::TParticles::CFRawDataFileName(file))) {
            auto p0 = Clock::now();
            velt::TParticles T;
            std::string id2, ref2;
            int32_t sx2 = size, sy2 = size;
            const int32_t rt = T.LoadFromBytes(textMap.View(), nullptr, id2, sx2, sy2, ref2);
            auto p1 = Clock::now();
            velt::TDouble3DArray cfBack;
            const int32_t rc2 =
                velt::TParticles::ParseCFRawDataFile(cfMap.View(), cfBack, size, size, 1);
            auto p2 = Clock::now();
            if (rt == 0 && rc2 == 0)
                std::printf("velt load parts: text %.3f s, companion %.3f s\n", Seconds(p0, p1),
                            Seconds(p1, p2));
        }
    }

    const velt::TInt2DArray& labels = P.GetPartImgData(1);
    fs::path rawPath = dir / "labels.bin", txt = dir / "numpy.txt", py = dir / "peer.py";
    velt::WriteFileAtomic(rawPath, std::string_view(reinterpret_cast<const char*>(labels.Data()),
                                                    labels.Count() * sizeof(int32_t)));
    velt::WriteFileAtomic(py, kPeerScript);
    TNumpyTimes np;
    const bool peerOk = RunNumpyPeer(
        py.string() + " " + rawPath.string() + " " + txt.string() + " " + std::to_string(size), np);
    fs::remove_all(dir);
    if (!peerOk) return 1;
    PrintNumpyComparison(np, ourSave, ourSaveCpu, ourLoad, ourLoadCpu);
    return 0;
}
