// Classification side by side with its peers: spectral-angle classification (10 classes)
// of a float32 BIP cube against numpy + Spectral Python (spectral_angles and argmax over the
// same memory-mapped bytes) and against the floor, a plain read of the cube's bytes; one
// k-means (Lloyd) round against scikit-learn's KMeans from the same centres. The cube is
// generated into a temporary directory; page cache warm (the floor reads it first).
//   bench_classify [GIB] [THREADS]   cube size (default 1) and threads (default 2)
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
#include "numpy_peer.h"
#include "raster/bm_rastercube.h"

namespace {

using namespace velt;

constexpr int kBands = 128, kClasses = 10, kWidth = 1000;

// Endmember k at band b: a smooth shape of its own.
double Endmember(int k, int b) { return 1.0 + 0.5 * std::sin(0.05 * b * (k + 1) + k); }

// Pixel (x, y): a mixture of two endmembers with a little pseudo-random texture.
void WriteCube(const std::string& path, int lines) {
    std::ofstream f(path + ".raw", std::ios::binary);
    std::vector<float> line(static_cast<size_t>(kWidth) * kBands);
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int k1 = (x / 100) % kClasses, k2 = (y / 64) % kClasses;
            const double w = 0.8 + 0.2 * ((x * 31 + y * 17) % 11) / 10.0;
            for (int b = 0; b < kBands; ++b)
                line[static_cast<size_t>(x) * kBands + b] = static_cast<float>(
                    w * Endmember(k1, b) + (1 - w) * Endmember(k2, b) + 0.01 * ((x + b) % 7));
        }
        f.write(reinterpret_cast<const char*>(line.data()),
                static_cast<std::streamsize>(line.size() * sizeof(float)));
    }
    std::ofstream h(path + ".hdr");
    h << "ENVI\nsamples = " << kWidth << "\nlines = " << lines << "\nbands = " << kBands
      << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bip\n"
         "byte order = 0\nwavelength = {";
    for (int b = 0; b < kBands; ++b) h << (b ? ", " : "") << 400 + 2 * b;
    h << "}\n";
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
    BenchSam(dir, gib);
    BenchKMeans(dir);
    std::filesystem::remove_all(dir);
    return 0;
}
