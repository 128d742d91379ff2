// velt-bench-libs: velt_particles velt_emission velt_spectra velt_core velt_platform
// The C++ side of bench_python: the same element detection and particle analysis that
// the Python benchmark times through the module, timed here directly.
//   bench_python_peer detect CSV DB REPEATS      seconds per spectrum (prepared detector)
//   bench_python_peer particles SIZE REPEATS     best seconds of AnalyseAndAppend
// Both print CPU time of the calling thread, as bench_python measures the module.
#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "particles/bm_particles.h"
#include "spectra/bm_speccoll_csv.h"

using namespace velt;

namespace {

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Pixel value of the benchmark image, a multiple of 1/1024; bench_python.py computes the
// same hash with numpy.
double Pixel(uint64_t x, uint64_t y) {
    const uint64_t h = (((x * 73856093u) ^ (y * 19349663u)) * 2654435761u) & 0xFFFFFFFFu;
    return static_cast<double>((h >> 16) & 1023u) / 1024.0;
}

int Detect(const char* csvPath, const char* dbPath, int repeats) {
    TSpectraCsv csv;
    std::string why;
    TLibsDB db;
    if (LoadSpectraCsv(csvPath, csv, &why) != csvOk || db.Load(dbPath) != 0) {
        std::fprintf(stderr, "bench_python_peer: cannot read %s or %s %s\n", csvPath, dbPath,
                     why.c_str());
        return 1;
    }
    TDetectParams p;
    p.VacuumWavelengths = true;
    TSpectrumDetector det(db, csv.Wl, p);
    det.Detect(csv.Spectra[0]);  // the first call prepares the templates
    const double t0 = Now();
    double sink = 0;
    for (int i = 0; i < repeats; ++i) sink += det.Detect(csv.Spectra[0])[0].Scores[13];
    std::printf("%.9f %g\n", (Now() - t0) / repeats, sink);
    return 0;
}

int Particles(int size, int repeats) {
    TDouble2DArray img(size, size);
    for (int x = 0; x < size; ++x)
        for (int y = 0; y < size; ++y)
            img[x][y] = Pixel(static_cast<uint64_t>(x), static_cast<uint64_t>(y));
    const double lo = (512.0 - 0.5) / 1024.0, hi = 2.0;
    double best = 1e30;
    int32_t n = 0;
    for (int r = 0; r < repeats; ++r) {
        TParticles p;
        int32_t cls = 0;
        const double t0 = Now();
        n = p.AnalyseAndAppend(img, TBool2DArray(), lo, hi, 1, cls, "Class 1", "Class 1");
        best = std::min(best, Now() - t0);
    }
    std::printf("%.9f %d\n", best, n);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "detect" && argc == 5) return Detect(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "particles" && argc == 4) return Particles(std::atoi(argv[2]), std::atoi(argv[3]));
    std::printf("the C++ side of bench_python, which runs it (nothing to do on its own)\n");
    return 0;
}
