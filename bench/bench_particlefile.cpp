// Saving and loading a particle file with one class of 4096 x 4096 pixels and 50,000
// particles (text file and classifier data companion), side by side with the fair peer:
// numpy's savetxt/loadtxt of the same label matrix in the same text layout (one line per
// image column, labels separated by blanks) plus the companion's values turned between our
// [x][y] layout and the file's y-outer order and written with tofile / read with fromfile.
// The text alone is printed too. The floor is plain write() / read() of the same number of
// bytes to and from the page cache. Times are medians of several runs.
// velt-bench-libs: velt_particles velt_core
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "numpy_peer.h"
#include "particles/bm_particles.h"
#include "platform/files.h"
#include "platform/numeric.h"

namespace {

using Clock = BenchClock;
namespace fs = std::filesystem;

// The peer: numpy writes and reads the label matrix with the particle file's layout.
const char* kPeerScript = R"PY(
import sys, time
import numpy as np
raw, txt, cfraw, cfout, n = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
a = np.fromfile(raw, dtype='<i4').reshape(n, -1)
cf = np.fromfile(cfraw, dtype='<f8').reshape(n, -1)  # [x][y], as the list holds it
header = np.zeros(4096, dtype=np.uint8)
def save_text():
    np.savetxt(txt, a, fmt='%d', delimiter=' ', newline='\r\n')
def save_companion():  # the file holds y outer, x inner
    with open(cfout, 'wb') as f:
        header.tofile(f)
        np.ascontiguousarray(cf.T).tofile(f)
def load_text():
    return np.loadtxt(txt, dtype=np.int32)
def load_companion():
    v = np.fromfile(cfout, dtype='<f8', offset=4096, count=cf.size).reshape(cf.shape[1], -1)
    return np.ascontiguousarray(v.T)
def timed(fn):
    t0, c0 = time.perf_counter(), time.process_time()
    r = fn()
    return r, time.perf_counter() - t0, time.process_time() - c0
_, st, sc = timed(save_text)
_, sct, scc = timed(save_companion)
b, lt, lc = timed(load_text)
c, lct, lcc = timed(load_companion)
assert b.shape == a.shape and (b == a).all() and (c == cf).all()
print("numpy %s save %.3f load %.3f cpu %.3f %.3f" % (np.__version__, st, lt, sc, lc))
print("companion save %.3f load %.3f cpu %.3f %.3f" % (sct, lct, scc, lcc))
)PY";

constexpr int kRuns = 3;

struct TTimes {
    double Wall = 0, Cpu = 0;
};

// Median wall and CPU time of fn over kRuns runs; false when a run fails.
template <class Fn>
bool Timed(Fn&& fn, TTimes& t) {
    std::vector<double> wall, cpu;
    for (int k = 0; k < kRuns; ++k) {
        const double c0 = CpuSeconds();
        const auto t0 = Clock::now();
        if (!fn()) return false;
        wall.push_back(Seconds(t0, Clock::now()));
        cpu.push_back(CpuSeconds() - c0);
    }
    t = {velt::MedianInPlace(wall), velt::MedianInPlace(cpu)};
    return true;
}

// The floor: bytes written with plain write() into a file of the page cache, then read
// back with plain read(), in pieces of a megabyte.
bool PlainWrite(const std::string& path, size_t bytes, bool sync = false) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    std::vector<char> buf(size_t{1} << 20, 'x');
    size_t done = 0;
    while (done < bytes) {
        const size_t n = std::min(buf.size(), bytes - done);
        if (::write(fd, buf.data(), n) != static_cast<ssize_t>(n)) break;
        done += n;
    }
    const bool synced = !sync || ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced && done == bytes && bytes > 0;
}

bool PlainRead(const std::string& path, size_t bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    std::vector<char> buf(size_t{1} << 20);
    size_t done = 0;
    for (ssize_t n; (n = ::read(fd, buf.data(), buf.size())) > 0;) done += static_cast<size_t>(n);
    return ::close(fd) == 0 && done == bytes;
}

struct TPeerTimes {
    TTimes TextSave, TextLoad, CompSave, CompLoad;
    char Version[64] = {0};
};

// Runs the peer script and reads both of its result lines (text, companion).
bool RunFairPeer(const std::string& args, TPeerTimes& t) {
    const int found = RunPeerLines(args, [&t](const char* line) {
        return std::sscanf(line, "numpy %63s save %lf load %lf cpu %lf %lf", t.Version,
                           &t.TextSave.Wall, &t.TextLoad.Wall, &t.TextSave.Cpu,
                           &t.TextLoad.Cpu) == 5 ||
               std::sscanf(line, "companion save %lf load %lf cpu %lf %lf", &t.CompSave.Wall,
                           &t.CompLoad.Wall, &t.CompSave.Cpu, &t.CompLoad.Cpu) == 4;
    });
    if (found != 2) std::fprintf(stderr, "numpy peer failed\n");
    return found == 2;
}

TTimes Sum(const TTimes& a, const TTimes& b) { return {a.Wall + b.Wall, a.Cpu + b.Cpu}; }

void PrintRow(const char* what, const TTimes& ours, const TTimes& peer, const TTimes& floor) {
    std::printf("%-34s %8.3f %8.3f %8.3f %9.1fx %9.1fx %8.1fx\n", what, ours.Wall, peer.Wall,
                floor.Wall, peer.Wall / ours.Wall, peer.Cpu / ours.Cpu, ours.Wall / floor.Wall);
}

// One class of size x size pixels with nPart disc-shaped particles (radius 2 .. 8, one in
// each cell of a square grid) and random classifier data; false when the image is too
// small for them.
bool MakeList(int size, int nPart, velt::TParticles& P) {
    int cells = 1;
    while (cells * cells < nPart) ++cells;
    const int cell = size / cells;
    if (cell < 5) {
        std::fprintf(stderr, "image too small for %d particles\n", nPart);
        return false;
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
    int32_t cls = 0;
    const int32_t found =
        P.AnalyseAndAppend(img, velt::TBool2DArray(), 0.5, 1.5, 1, cls, "grains", "G");
    if (found != nPart) {
        std::fprintf(stderr, "analysis found %d of %d particles\n", found, nPart);
        return false;
    }
    velt::TDouble3DArray cf(size, size, 1);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y) cf[x][y][0] = u(rng);
    P.LoadCFRawData(cf);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int nPart = argc > 2 ? std::atoi(argv[2]) : 50000;
    fs::path dir = fs::temp_directory_path() / ("velt_bench_pfile_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    velt::TParticles P;
    if (!MakeList(size, nPart, P)) return 1;
    const std::string file = (dir / "bench.part").string();
    const std::string cfFile = velt::TParticles::CFRawDataFileName(file);

    TTimes save, load, loadText, floorW, floorR, floorTextW, floorTextR, floorSync;
    bool ok = Timed([&] { return P.Save(file, "bench cube", "") == 0; }, save);
    ok = ok && Timed(
                   [&] {
                       velt::TParticles L;
                       std::string id, ref;
                       int32_t sx = size, sy = size;
                       return L.Load(file, id, sx, sy, ref) == 0 && L.NParticles() == nPart &&
                              L.GetCFRawData(size, size, 1) == P.GetCFRawData(size, size, 1);
                   },
                   load);
    // The text with its label images alone, without the companion.
    velt::TMappedFile textMap;
    ok = ok && textMap.Open(file) &&
         Timed(
             [&] {
                 velt::TParticles T;
                 std::string id, ref;
                 int32_t sx = size, sy = size;
                 return T.LoadFromBytes(textMap.View(), nullptr, id, sx, sy, ref) == 0;
             },
             loadText);
    if (!ok) {
        std::fprintf(stderr, "save or load failed\n");
        return 1;
    }
    const size_t textBytes = static_cast<size_t>(velt::FileSize(file));
    const size_t bytes = textBytes + static_cast<size_t>(velt::FileSize(cfFile));
    const std::string plain = (dir / "plain.bin").string();
    ok = Timed([&] { return PlainWrite(plain, bytes); }, floorW) &&
         Timed([&] { return PlainRead(plain, bytes); }, floorR) &&
         Timed([&] { return PlainWrite(plain, textBytes); }, floorTextW) &&
         Timed([&] { return PlainRead(plain, textBytes); }, floorTextR) &&
         Timed([&] { return PlainWrite(plain, bytes, true); }, floorSync);
    if (!ok) {
        std::fprintf(stderr, "plain write or read failed\n");
        return 1;
    }

    const velt::TInt2DArray& labels = P.GetPartImgData(1);
    const velt::TDouble3DArray& cf = P.CFRawData();
    fs::path rawPath = dir / "labels.bin", cfRaw = dir / "cf.bin", txt = dir / "numpy.txt",
             cfOut = dir / "numpy.ptcf", py = dir / "peer.py";
    velt::WriteFileAtomic(rawPath, std::string_view(reinterpret_cast<const char*>(labels.Data()),
                                                    labels.Count() * sizeof(int32_t)));
    velt::WriteFileAtomic(cfRaw, std::string_view(reinterpret_cast<const char*>(cf[0][0]),
                                                  static_cast<size_t>(size) * size * 8));
    velt::WriteFileAtomic(py, kPeerScript);
    TPeerTimes np;
    const bool peerOk =
        RunFairPeer(py.string() + " " + rawPath.string() + " " + txt.string() + " " +
                        cfRaw.string() + " " + cfOut.string() + " " + std::to_string(size),
                    np);
    fs::remove_all(dir);
    if (!peerOk) return 1;
    std::printf("particle file: %d x %d pixels, %d particles, text %.1f MB, companion %.1f MB\n",
                size, size, nPart, static_cast<double>(textBytes) / 1e6,
                static_cast<double>(bytes - textBytes) / 1e6);
    std::printf("peer numpy %s; medians of %d runs (peer: one run); seconds wall\n", np.Version,
                kRuns);
    std::printf("%-34s %8s %8s %8s %10s %10s %9s\n", "", "velt", "peer", "floor", "peer/velt",
                "(cpu)", "velt/floor");
    PrintRow("save: text + companion", save, Sum(np.TextSave, np.CompSave), floorW);
    PrintRow("load: text + companion", load, Sum(np.TextLoad, np.CompLoad), floorR);
    PrintRow("load: text only, peer loadtxt", loadText, np.TextLoad, floorTextR);
    PrintRow("save: velt both, peer savetxt only", save, np.TextSave, floorW);
    // Save flushes both files to the disk before it renames them; so does this floor.
    PrintRow("save, floor with fsync", save, Sum(np.TextSave, np.CompSave), floorSync);
    std::printf("(velt cpu: save %.3f s, load %.3f s, text-only load %.3f s)\n", save.Cpu, load.Cpu,
                loadText.Cpu);
    return 0;
}
