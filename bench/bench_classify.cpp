// Classification side by side with its peers: spectral-angle classification (10 classes)
// of a float32 BIP cube against numpy + Spectral Python (spectral_angles and argmax over the
// same memory-mapped bytes) and against the floor, a plain read of the cube's bytes; one
// k-means (Lloyd) round against scikit-learn's KMeans from the same centres. The cube is
// generated into a temporary directory; page cache warm (the floor reads it first). Last, the
// peak memory of descriptor maps and a classification of a sparse 8 GiB cube (BenchSparse).
//   bench_classify [GIB] [THREADS]   cube size (default 1) and threads (default 2);
//   VELT_BENCH_SPARSE_ONLY=1 runs the sparse cube alone
// velt-bench-libs: velt_analysis velt_raster
#include <fcntl.h>
#include <tbb/global_control.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "analysis/bm_classify.h"
#include "analysis/bm_descmap.h"
#include "descriptors/bm_specdesc.h"
#include "numpy_peer.h"
#include "raster/bm_rastercube.h"

namespace {

using namespace velt;

constexpr int kBands = 128, kClasses = 10, kWidth = 1000;

// Endmember k at band b: a smooth shape of its own.
double Endmember(int k, int b) { return 1.0 + 0.5 * std::sin(0.05 * b * (k + 1) + k); }

// Pixel (x, y) at band b: a mixture of two endmembers with a little pseudo-random texture.
float PixelValue(int x, int y, int b) {
    const int k1 = (x / 100) % kClasses, k2 = (y / 64) % kClasses;
    const double w = 0.8 + 0.2 * ((x * 31 + y * 17) % 11) / 10.0;
    return static_cast<float>(w * Endmember(k1, b) + (1 - w) * Endmember(k2, b) +
                              0.01 * ((x + b) % 7));
}

// Line y of a BIP cube width pixels wide.
std::vector<float> CubeLine(int width, int y) {
    std::vector<float> line(static_cast<size_t>(width) * kBands);
    for (int x = 0; x < width; ++x)
        for (int b = 0; b < kBands; ++b)
            line[static_cast<size_t>(x) * kBands + b] = PixelValue(x, y, b);
    return line;
}

void WriteHeader(const std::string& path, int width, int lines) {
    std::ofstream h(path + ".hdr");
    h << "ENVI\nsamples = " << width << "\nlines = " << lines << "\nbands = " << kBands
      << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bip\n"
         "byte order = 0\nwavelength = {";
    for (int b = 0; b < kBands; ++b) h << (b ? ", " : "") << 400 + 2 * b;
    h << "}\n";
}

void WriteCube(const std::string& path, int lines) {
    std::ofstream f(path + ".raw", std::ios::binary);
    for (int y = 0; y < lines; ++y) {
        const std::vector<float> line = CubeLine(kWidth, y);
        f.write(reinterpret_cast<const char*>(line.data()),
                static_cast<std::streamsize>(line.size() * sizeof(float)));
    }
    WriteHeader(path, kWidth, lines);
}

// The floor: every byte of the file read once, 16 MiB at a time.
double PlainRead(const std::string& file) {
    const auto t0 = BenchClock::now();
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<char> buf(size_t{16} << 20);
    while (fd >= 0 && ::read(fd, buf.data(), buf.size()) > 0) {
    }
    if (fd >= 0) ::close(fd);
    return Seconds(t0, BenchClock::now());
}

TTrainingSet Endmembers() {
    TTrainingSet set;
    set.NBands = kBands;
    for (int k = 0; k < kClasses; ++k) {
        for (int b = 0; b < kBands; ++b) set.Spectra.push_back(Endmember(k, b));
        set.Labels.push_back(k + 1);
        set.ClassNames.push_back("em" + std::to_string(k + 1));
    }
    return set;
}

double RunPeer(const std::string& dir, const std::string& args, const char* what,
               std::string& version) {
    (void)dir;
    const std::string script = std::string(VELT_BENCH_SOURCE_DIR) + "/bench/bench_classify.py";
    double t = -1;
    RunPeerLines(script + " " + args, [&](const char* line) {
        char v[64] = {0}, m[16] = {0};
        if (std::sscanf(line, "peer %15s %63s %lf", m, v, &t) != 3 || std::string(m) != what)
            return false;
        version = v;
        return true;
    });
    return t;
}

template <typename T>
void WriteRaw(const std::string& path, const std::vector<T>& v) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(v.data()),
               static_cast<std::streamsize>(v.size() * sizeof(T)));
}

void BenchSam(const std::string& dir, double gib) {
    const int lines = static_cast<int>(gib * (1 << 30) / (4.0 * kWidth * kBands));
    const std::string path = dir + "/cube";
    WriteCube(path, lines);
    const double floor = std::min(PlainRead(path + ".raw"), PlainRead(path + ".raw"));
    TRasterCube cube;
    cube.Open(path + ".hdr");
    const std::vector<int32_t> layers = UsableLayers(cube);
    const TClassifier c = TrainClassifier(Endmembers(), cmSpectralAngle);
    double ours = 1e30;
    int64_t unclassified = 0;
    for (int rep = 0; rep < 2; ++rep) {
        const auto t0 = BenchClock::now();
        const TClassImage img = ClassifyCube(cube, layers, c, 0.0);
        ours = std::min(ours, Seconds(t0, BenchClock::now()));
        unclassified = img.Counts()[0];
    }
    std::vector<double> means(c.Means.size());
    for (int k = 0; k < kClasses; ++k)
        for (int b = 0; b < kBands; ++b) means[static_cast<size_t>(k) * kBands + b] = c.Means(k, b);
    WriteRaw(dir + "/means.f64", means);
    std::string version;
    const double peer =
        RunPeer(dir,
                "sam " + path + ".raw " + std::to_string(lines) + " " + std::to_string(kBands) +
                    " " + std::to_string(kWidth) + " " + dir + "/means.f64",
                "sam", version);
    const double bytes = 4.0 * kWidth * lines * kBands;
    std::printf("SAM, %d classes, %.2f GB float32 BIP cube (%d x %d x %d), %lld unclassified\n",
                kClasses, bytes / 1e9, kWidth, lines, kBands, static_cast<long long>(unclassified));
    std::printf("  floor (plain read)          %8.3f s\n", floor);
    std::printf("  velt ClassifyCube           %8.3f s  (%.2fx the floor)\n", ours, ours / floor);
    if (peer > 0)
        std::printf("  numpy + Spectral Python %-5s %6.3f s  (peer / velt: %.1fx)\n",
                    version.c_str(), peer, peer / ours);
    else
        std::printf("  Spectral Python peer failed\n");
    std::filesystem::remove(path + ".raw");
}

// A value of /proc/self/status in bytes ("VmHWM", "VmRSS"); 0 when unknown.
double StatusBytes(const std::string& key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return 1024.0 * std::atof(line.c_str() + key.size() + 1);
    return 0;
}

// Peak memory of one run of f above the memory held before it, bytes: the peak is reset
// first (clear_refs 5), and the mapped file's pages count as the kernel counts them.
template <typename F>
double PeakAbove(double& seconds, F&& f) {
    std::ofstream("/proc/self/clear_refs") << "5";
    const double before = StatusBytes("VmRSS");
    const auto t0 = BenchClock::now();
    f();
    seconds = Seconds(t0, BenchClock::now());
    return StatusBytes("VmHWM") - before;
}

// An 8 GiB float32 BIP cube (4096 x 4096 x 128) whose data file has holes but for two bands
// of 64 written rows, mapped, walked for four descriptor maps and classified (SAM, 10
// classes) on the given threads: each beside the bytes of its outputs; the target is at
// most 300 MB of peak memory beyond them.
void BenchSparse(const std::string& dir) {
    constexpr int kSide = 4096;
    const std::string path = dir + "/sparse";
    WriteHeader(path, kSide, kSide);
    const int fd = ::open((path + ".raw").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    const auto lineBytes = static_cast<off_t>(kSide) * kBands * sizeof(float);
    bool ok = fd >= 0 && ::ftruncate(fd, lineBytes * kSide) == 0;
    for (int y0 : {0, kSide / 2})
        for (int y = y0; y < y0 + 64 && ok; ++y) {
            const std::vector<float> line = CubeLine(kSide, y);
            ok = ::pwrite(fd, line.data(), static_cast<size_t>(lineBytes), lineBytes * y) ==
                 lineBytes;
        }
    if (fd >= 0) ::close(fd);
    if (!ok) {
        std::printf("sparse cube: could not be written\n");
        return;
    }
    TRasterCube cube;
    cube.Open(path + ".hdr");
    std::printf("Sparse %.1f GiB float32 BIP cube (%d x %d x %d, 128 rows written), %s\n",
                static_cast<double>(lineBytes) * kSide / (1 << 30), kSide, kSide, kBands,
                cube.UsesVirtualMemory() ? "mapped" : "NOT mapped");
    TSpdcSet set;
    set.AddSpdc(smPeak, ctUndefined, 0, 0, "peak", "", "", 450, 0, 446, 454, blLinear, 2);
    set.AddSpdc(smArea, ctUndefined, 0, 0, "area", "", "", 0, 0, 500, 510, blLinear, 2);
    set.AddSpdc(smCentroid, ctUndefined, 0, 0, "centroid", "", "", 0, 0, 556, 566, blNone, 0);
    set.AddSpdc(smPkRatio, ctUndefined, 0, 0, "ratio", "", "", 420, 600, 416, 604, blLinear, 1);
    const TSpdcEvaluator ev(set, cube.MetaData());
    double t = 0;
    {
        TMat4D maps;
        const double peak = PeakAbove(t, [&] { DescriptorMaps(cube, ev, {}, maps); });
        const double out = 8.0 * maps.SizeX() * maps.SizeY() * maps.SizeL();
        std::printf(
            "  descriptor maps (%zu, %zu layers) %6.2f s   peak memory %5.0f MB = outputs "
            "%5.0f MB + %4.0f MB (target 300: %s)\n",
            ev.Count(), ev.Layers().size(), t, peak / 1e6, out / 1e6, (peak - out) / 1e6,
            peak - out <= 300e6 ? "met" : "MISSED");
    }
    {
        const std::vector<int32_t> layers = UsableLayers(cube);
        const TClassifier c = TrainClassifier(Endmembers(), cmSpectralAngle);
        TClassImage img;
        const double peak = PeakAbove(t, [&] { img = ClassifyCube(cube, layers, c, 0.0); });
        const double out = 4.0 * static_cast<double>(img.Classes.size() + img.Scores.size());
        std::printf(
            "  SAM classification (10 classes) %6.2f s   peak memory %5.0f MB = outputs "
            "%5.0f MB + %4.0f MB (target 300: %s)\n",
            t, peak / 1e6, out / 1e6, (peak - out) / 1e6, peak - out <= 300e6 ? "met" : "MISSED");
    }
    std::filesystem::remove(path + ".raw");
}

void BenchKMeans(const std::string& dir) {
    constexpr size_t n = 200000;
    std::vector<double> x(n * kBands);
    for (size_t p = 0; p < n; ++p)
        for (int b = 0; b < kBands; ++b)
            x[p * kBands + b] = Endmember(static_cast<int>(p % kClasses), b) +
                                0.05 * std::sin(static_cast<double>(p * 131 + b * 7));
    const Eigen::MatrixXd start = KMeansPlusPlus(x.data(), n, kBands, kClasses, 1);
    std::vector<double> c(static_cast<size_t>(kClasses) * kBands);
    for (int k = 0; k < kClasses; ++k)
        for (int b = 0; b < kBands; ++b) c[static_cast<size_t>(k) * kBands + b] = start(k, b);
    WriteRaw(dir + "/x.f64", x);
    WriteRaw(dir + "/c.f64", c);
    double ours = 1e30;
    std::vector<int32_t> labels;
    for (int rep = 0; rep < 3; ++rep) {
        const auto t0 = BenchClock::now();
        KMeansLloyd(x.data(), n, kBands, start, 1, labels);
        ours = std::min(ours, Seconds(t0, BenchClock::now()));
    }
    std::string version;
    const double peer =
        RunPeer(dir, "kmeans " + dir + "/x.f64 " + std::to_string(kBands) + " " + dir + "/c.f64",
                "kmeans", version);
    std::printf("One k-means (Lloyd) round, %zu spectra x %d bands, %d clusters\n", n, kBands,
                kClasses);
    std::printf("  velt KMeansLloyd            %8.3f s\n", ours);
    if (peer > 0)
        std::printf("  scikit-learn %-6s KMeans    %7.3f s  (peer / velt: %.1fx)\n",
                    version.c_str(), peer, peer / ours);
    else
        std::printf("  scikit-learn peer failed\n");
}

}  // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? std::atof(argv[1]) : 1.0;
    const int threads = argc > 2 ? std::atoi(argv[2]) : 2;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism,
                              static_cast<size_t>(threads));
    char tmpl[] = "/tmp/velt_bench_classify_XXXXXX";
    const char* d = ::mkdtemp(tmpl);
    if (!d) return 1;
    const std::string dir = d;
    std::printf("threads %d (the peers use their own)\n", threads);
    const char* only = std::getenv("VELT_BENCH_SPARSE_ONLY");
    if (!only || !*only) {
        BenchSam(dir, gib);
        BenchKMeans(dir);
    }
    BenchSparse(dir);
    std::filesystem::remove_all(dir);
    return 0;
}
