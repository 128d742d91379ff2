// Raster cube reads side by side with numpy.memmap (the limit for raw reads) and Spectral
// Python: one band image (as [x][y] doubles, and in the file's order and type), 10,000
// random pixel spectra, a full load; each with the floor (a plain read of the same bytes).
// The cubes are generated into a temporary directory.
//   bench_raster [GIB]     size of the BSQ, BIL and BIP cubes (default 2; the full load
//                          uses half)
// velt-bench-libs: velt_raster
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "numpy_peer.h"
#include "raster/bm_rastercube.h"

namespace {

using namespace velt;

constexpr int kSpectra = 10000;
constexpr int kRepeats = 3;
// Reads of a band take a fraction of a millisecond: more tries, so that the best of them is
// not one the other processes of the machine slowed down.
constexpr int kBandRepeats = 20;

struct TDims3 {
    int x, y, l;
    uint64_t Bytes() const { return uint64_t{4} * x * y * l; }
};

// Writes a float32 cube (value of x, y, l: x + 0.5 y - l) in BSQ, BIL or BIP and its header.
void WriteCube(const std::string& path, TDims3 d, const std::string& il) {
    std::ofstream f(path + ".raw", std::ios::binary);
    // The file in blocks of one band (BSQ) or one line (BIL, BIP) of n values: value i of a
    // block is (i % inner, i / inner) of the block's two axes.
    const bool bsq = il == "bsq", bip = il == "bip";
    const size_t inner = static_cast<size_t>(bip ? d.l : d.x);
    std::vector<float> buf(static_cast<size_t>(d.x) * static_cast<size_t>(bsq ? d.y : d.l));
    for (int outer = 0; outer < (bsq ? d.l : d.y); ++outer) {
        for (size_t i = 0; i < buf.size(); ++i) {
            const int a = static_cast<int>(i % inner), b = static_cast<int>(i / inner);
            const int x = bip ? b : a, y = bsq ? b : outer, l = bsq ? outer : bip ? a : b;
            buf[i] = static_cast<float>(x) + 0.5f * static_cast<float>(y) - static_cast<float>(l);
        }
        f.write(reinterpret_cast<const char*>(buf.data()),
                static_cast<std::streamsize>(buf.size() * 4));
    }
    std::ofstream h(path + ".hdr");
    h << "ENVI\nsamples = " << d.x << "\nlines = " << d.y << "\nbands = " << d.l
      << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = " << il
      << "\nbyte order = 0\n";
}

template <typename F>
double Best(F&& f, int repeats = kRepeats) {
    double best = 1e30;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = BenchClock::now();
        f();
        best = std::min(best, Seconds(t0, BenchClock::now()));
    }
    return best;
}

// Plain pread of byte ranges (offset, length): the floor of any reader of these bytes.
double FloorRead(const std::string& file,
                 const std::vector<std::pair<uint64_t, uint64_t>>& ranges) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    uint64_t most = 0, total = 0;
    for (const auto& r : ranges) {
        most = std::max(most, r.second);
        total += r.second;
    }
    std::vector<char> buf(std::min<uint64_t>(most, uint64_t{64} << 20));
    const int repeats = total < (uint64_t{64} << 20) ? kBandRepeats : kRepeats;
    const double t = Best(
        [&] {
            for (const auto& [offset, bytes] : ranges)
                for (uint64_t done = 0; done < bytes;) {
                    const ssize_t n =
                        ::pread(fd, buf.data(), std::min<uint64_t>(buf.size(), bytes - done),
                                static_cast<off_t>(offset + done));
                    if (n <= 0) break;
                    done += static_cast<uint64_t>(n);
                }
        },
        repeats);
    ::close(fd);
    return t;
}

// The byte ranges of layer band (1-based) of a float32 cube: the band of BSQ, its row in
// each line of BIL, the whole file for BIP (every line holds a value of each pixel, and
// one value a pixel is no range to read).
std::vector<std::pair<uint64_t, uint64_t>> BandRanges(const std::string& il, TDims3 d, int band) {
    const uint64_t row = uint64_t{4} * d.x, plane = row * d.y;
    if (il == "bsq") return {{plane * (band - 1), plane}};
    if (il == "bip") return {{0, d.Bytes()}};
    std::vector<std::pair<uint64_t, uint64_t>> r;
    for (int y = 0; y < d.y; ++y) r.emplace_back((uint64_t{1} * y * d.l + (band - 1)) * row, row);
    return r;
}

const char* kPeer = R"PY(
import sys, time
import numpy as np
import spectral.io.envi as envi
path, kind, x, y, l, band, pixels = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7]), sys.argv[7]
shape = {"bsq": (l, y, x), "bil": (y, l, x), "bip": (y, x, l)}[kind]
mm = np.memmap(path + ".raw", dtype="<f4", mode="r", shape=shape)
px = np.loadtxt(pixels, dtype=np.int64).reshape(-1, 2)
def best(f, n=3):
    t = []
    for _ in range(n):
        t0 = time.perf_counter(); f(); t.append(time.perf_counter() - t0)
    return min(t)
if kind == "bsq":
    band_of = lambda: mm[band - 1]
    ts = best(lambda: [np.array(mm[:, py, px_], dtype=np.float64) for px_, py in px])
    tf = best(lambda: np.array(mm, dtype=np.float64))
elif kind == "bil":
    band_of = lambda: mm[:, band - 1, :]
    ts = best(lambda: [np.array(mm[py, :, px_], dtype=np.float64) for px_, py in px])
    tf = 0.0
else:
    band_of = lambda: mm[:, :, band - 1]
    ts = best(lambda: [np.array(mm[py, px_, :], dtype=np.float64) for px_, py in px])
    tf = 0.0
tb = best(lambda: np.array(band_of().T, dtype=np.float64))
tr = best(lambda: np.array(band_of(), order="C"), 20)
img = envi.open(path + ".hdr", path + ".raw").open_memmap()
tspy = best(lambda: [np.array(img[py, px_, :], dtype=np.float64) for px_, py in px])
print("peer %f %f %f %f %f" % (tb, ts, tf, tspy, tr))
)PY";

struct TPeer {
    double Band = 0, Spectra = 0, Full = 0, Spy = 0, Rows = 0;
};

bool RunPeer(const std::string& script, const std::string& path, const char* kind, TDims3 d,
             int band, const std::string& pixels, TPeer& p) {
    const std::string cmd = "/usr/bin/python3 " + script + " " + path + " " + kind + " " +
                            std::to_string(d.x) + " " + std::to_string(d.y) + " " +
                            std::to_string(d.l) + " " + std::to_string(band) + " " + pixels;
    FILE* f = ::popen(cmd.c_str(), "r");
    char line[512] = {0};
    bool ok = false;
    while (f && std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "peer %lf %lf %lf %lf %lf", &p.Band, &p.Spectra, &p.Full, &p.Spy,
                        &p.Rows) == 5)
            ok = true;
    if (f) ::pclose(f);
    if (!ok) std::fprintf(stderr, "peer failed: %s\n", cmd.c_str());
    return ok;
}

void Report(const char* what, double ours, double peer, const char* peerName, double floor) {
    std::printf("%-22s velt %9.3f ms   %-13s %9.3f ms   ratio velt/peer %5.2f   floor %9.3f ms\n",
                what, ours * 1e3, peerName, peer * 1e3, ours / peer, floor * 1e3);
}

void BenchCube(const std::string& dir, const std::string& script, const char* kind, TDims3 d,
               bool full) {
    const std::string path = dir + "/" + kind;
    WriteCube(path, d, kind);
    std::mt19937 rng(42);
    std::vector<std::pair<int, int>> px(kSpectra);
    {
        std::ofstream pf(dir + "/pixels.txt");
        for (auto& p : px) {
            p = {static_cast<int>(rng() % d.x), static_cast<int>(rng() % d.y)};
            pf << p.first << " " << p.second << "\n";
        }
    }
    TRasterCube cube;
    cube.Open(path + ".hdr");
    const int band = d.l / 2;
    std::printf("\n%s cube %d x %d x %d float32 (%.2f GiB), %s\n", kind, d.x, d.y, d.l,
                static_cast<double>(d.Bytes()) / (1 << 30),
                cube.UsesVirtualMemory() ? "mapped" : "RasterIO");
    TDouble2DArray a;
    const double tBand = Best([&] { cube.ReadBand(band, a); });
    std::vector<float> rows(static_cast<size_t>(d.x) * static_cast<size_t>(d.y));
    const double tRows = Best([&] { cube.ReadBandRows(band, rows.data()); }, kBandRepeats);
    if (rows[1] != 1.0f - static_cast<float>(band - 1)) std::fprintf(stderr, "wrong band rows\n");
    TDoubleArray s;
    const double tSpec = Best([&] {
        for (const auto& p : px) cube.ReadSpectrum(p.first, p.second, s);
    });
    double tFull = 0;
    if (full) {
        TMat4D all;
        tFull = Best([&] { cube.LoadAll(all); });
    }
    TPeer peer;
    if (!RunPeer(script, path, kind, d, band, dir + "/pixels.txt", peer)) return;
    const double floorBand = FloorRead(path + ".raw", BandRanges(kind, d, band));
    Report("band image [x][y]", tBand, peer.Band, "numpy memmap", floorBand);
    Report("band rows, float32", tRows, peer.Rows, "numpy memmap", floorBand);
    std::printf("%-22s ratio velt/floor %5.2f%s\n", "band rows", tRows / floorBand,
                std::string(kind) == "bip" ? " (floor: the whole file, which holds the band)" : "");
    Report("10,000 spectra", tSpec, peer.Spectra, "numpy memmap", 0.0);
    Report("10,000 spectra", tSpec, peer.Spy, "spectral", 0.0);
    if (full)
        Report("full load", tFull, peer.Full, "numpy memmap",
               FloorRead(path + ".raw", {{0, d.Bytes()}}));
    std::filesystem::remove(path + ".raw");
}

}  // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? std::atof(argv[1]) : 2.0;
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "velt_bench_raster_XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) return 1;
    const std::string script = tmpl + "/peer.py";
    std::ofstream(script) << kPeer;
    // 1024 x 1024 pixels; the bands make up the size.
    const int layers = std::max(2, static_cast<int>(gib * 256));
    for (const char* kind : {"bsq", "bil", "bip"})
        BenchCube(tmpl, script, kind, {1024, 1024, layers}, false);
    BenchCube(tmpl, script, "bsq", {1024, 1024, std::max(2, layers / 2)}, true);
    std::filesystem::remove_all(tmpl);
    return 0;
}
