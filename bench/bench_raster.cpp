// Raster cube reads side by side with numpy.memmap (the limit for raw reads) and Spectral
// Python: one band image, 10,000 random pixel spectra, a full load; each with the floor (a
// plain read of the same bytes). The cubes are generated into a temporary directory.
//   bench_raster [GIB]     size of the BSQ and BIP cubes (default 2; the full load uses half)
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

struct TDims3 {
    int x, y, l;
    uint64_t Bytes() const { return uint64_t{4} * x * y * l; }
};

// Writes a float32 cube (value of x, y, l: x + 0.5 y - l) in BSQ or BIP and its header.
void WriteCube(const std::string& path, TDims3 d, bool bip) {
    std::ofstream f(path + ".raw", std::ios::binary);
    std::vector<float> buf;
    if (!bip) {
        buf.resize(static_cast<size_t>(d.x) * d.y);
        for (int l = 0; l < d.l; ++l) {
            for (int y = 0; y < d.y; ++y)
                for (int x = 0; x < d.x; ++x)
                    buf[static_cast<size_t>(y) * d.x + x] = x + 0.5f * y - l;
            f.write(reinterpret_cast<const char*>(buf.data()),
                    static_cast<std::streamsize>(buf.size() * 4));
        }
    } else {
        buf.resize(static_cast<size_t>(d.x) * d.l);
        for (int y = 0; y < d.y; ++y) {
            for (int x = 0; x < d.x; ++x)
                for (int l = 0; l < d.l; ++l)
                    buf[static_cast<size_t>(x) * d.l + l] = x + 0.5f * y - l;
            f.write(reinterpret_cast<const char*>(buf.data()),
                    static_cast<std::streamsize>(buf.size() * 4));
        }
    }
    std::ofstream h(path + ".hdr");
    h << "ENVI\nsamples = " << d.x << "\nlines = " << d.y << "\nbands = " << d.l
      << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = "
      << (bip ? "bip" : "bsq") << "\nbyte order = 0\n";
}

template <typename F>
double Best(F&& f) {
    double best = 1e30;
    for (int r = 0; r < kRepeats; ++r) {
        const auto t0 = BenchClock::now();
        f();
        best = std::min(best, Seconds(t0, BenchClock::now()));
    }
    return best;
}

// Plain pread of byte ranges: the floor of any reader of these bytes.
double FloorRead(const std::string& file, uint64_t offset, uint64_t bytes) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<char> buf(std::min<uint64_t>(bytes, uint64_t{64} << 20));
    const double t = Best([&] {
        for (uint64_t done = 0; done < bytes;) {
            const ssize_t n = ::pread(fd, buf.data(), std::min<uint64_t>(buf.size(), bytes - done),
                                      static_cast<off_t>(offset + done));
            if (n <= 0) break;
            done += static_cast<uint64_t>(n);
        }
    });
    ::close(fd);
    return t;
}

const char* kPeer = R"PY(
import sys, time
import numpy as np
import spectral.io.envi as envi
path, kind, x, y, l, band, pixels = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:7]), sys.argv[7]
shape = (l, y, x) if kind == "bsq" else (y, x, l)
mm = np.memmap(path + ".raw", dtype="<f4", mode="r", shape=shape)
px = np.loadtxt(pixels, dtype=np.int64).reshape(-1, 2)
def best(f):
    t = []
    for _ in range(3):
        t0 = time.perf_counter(); f(); t.append(time.perf_counter() - t0)
    return min(t)
if kind == "bsq":
    tb = best(lambda: np.array(mm[band - 1].T, dtype=np.float64))
    ts = best(lambda: [np.array(mm[:, py, px_], dtype=np.float64) for px_, py in px])
    tf = best(lambda: np.array(mm, dtype=np.float64))
else:
    tb = best(lambda: np.array(mm[:, :, band - 1].T, dtype=np.float64))
    ts = best(lambda: [np.array(mm[py, px_, :], dtype=np.float64) for px_, py in px])
    tf = 0.0
img = envi.open(path + ".hdr", path + ".raw").open_memmap()
tspy = best(lambda: [np.array(img[py, px_, :], dtype=np.float64) for px_, py in px])
print("peer %f %f %f %f" % (tb, ts, tf, tspy))
)PY";

struct TPeer {
    double Band = 0, Spectra = 0, Full = 0, Spy = 0;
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
        if (std::sscanf(line, "peer %lf %lf %lf %lf", &p.Band, &p.Spectra, &p.Full, &p.Spy) == 4)
            ok = true;
    if (f) ::pclose(f);
    if (!ok) std::fprintf(stderr, "peer failed: %s\n", cmd.c_str());
    return ok;
}

void Report(const char* what, double ours, double peer, const char* peerName, double floor) {
    std::printf("%-22s velt %8.4f s   %-13s %8.4f s   ratio velt/peer %5.2f   floor %8.4f s\n",
                what, ours, peerName, peer, ours / peer, floor);
}

void BenchCube(const std::string& dir, const std::string& script, const char* kind, TDims3 d,
               bool full) {
    const std::string path = dir + "/" + kind;
    WriteCube(path, d, std::string(kind) == "bip");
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
    const uint64_t bandBytes = uint64_t{4} * d.x * d.y;
    const double floorBand = std::string(kind) == "bsq"
                                 ? FloorRead(path + ".raw", bandBytes * (band - 1), bandBytes)
                                 : FloorRead(path + ".raw", 0, d.Bytes());
    Report("band image", tBand, peer.Band, "numpy memmap", floorBand);
    Report("10,000 spectra", tSpec, peer.Spectra, "numpy memmap", 0.0);
    Report("10,000 spectra", tSpec, peer.Spy, "spectral", 0.0);
    if (full)
        Report("full load", tFull, peer.Full, "numpy memmap",
               FloorRead(path + ".raw", 0, d.Bytes()));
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
    BenchCube(tmpl, script, "bsq", {1024, 1024, layers}, false);
    BenchCube(tmpl, script, "bip", {1024, 1024, layers}, false);
    BenchCube(tmpl, script, "bsq", {1024, 1024, std::max(2, layers / 2)}, true);
    std::filesystem::remove_all(tmpl);
    return 0;
}
