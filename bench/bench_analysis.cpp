// Maps of the 2 GB LIBS cube (libs_cube.h), page cache warm, each beside its floor:
//   descriptor maps  20 descriptors over the three spectrometers, on 1 and 2 threads, beside
//                    a plain pread of the bands of the layers they read (target: within 2x)
//   element maps     detection scores of every element in every range, spectra per second on
//                    1 and 2 threads over a band of rows (target: 10,000 per second on 2),
//                    beside a plain pread of the same rows' bytes
// Times are medians of RUNS runs.
//   bench_analysis [RUNS [ROWS]]    (defaults 3 and 40; ROWS 0 leaves the element maps out)
// velt-bench-libs: velt_analysis
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "analysis/bm_descmap.h"
#include "analysis/bm_elemmap.h"
#include "descriptors/bm_specdesc.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "libs_cube.h"
#include "numpy_peer.h"
#include "platform/numeric.h"
#include "raster/bm_rastercube.h"

namespace {

using namespace velt;
using namespace velt::benchlibs;

// Twenty descriptors spread over the three spectrometers: peaks, areas, centroids, ratios
// and slopes at the synthetic lines (every 7.3 nm) and beside them.
void TwentyDescriptors(TSpdcSet& set) {
    const double at[] = {252.0, 296.0, 325.0, 398.0, 431.0, 460.0, 521.0, 610.0, 745.0, 880.0};
    for (int i = 0; i < 10; ++i) {
        const double p = at[i];
        switch (i % 4) {
            case 0:
                set.AddSpdc(smPeak, ctUndefined, 0, 0, "peak", "", "", p, 0, p - 2, p + 2, blLinear,
                            2);
                set.AddSpdc(smArea, ctUndefined, 0, 0, "area", "", "", 0, 0, p - 1.5, p + 1.5,
                            blLinear, 2);
                break;
            case 1:
                set.AddSpdc(smCentroid, ctUndefined, 0, 0, "centroid", "", "", 0, 0, p - 1, p + 1,
                            blNone, 0);
                set.AddSpdc(smDeriv1, ctUndefined, 0, 0, "slope", "", "", p, 0, 0, 0, blNone, 2);
                break;
            case 2:
                set.AddSpdc(smPkRatio, ctUndefined, 0, 0, "ratio", "", "", p, p + 3, p - 2, p + 5,
                            blLinear, 1);
                set.AddSpdc(smTriCorrOnly, ctUndefined, 0, 0, "tri", "", "", p, 0, p - 1, p + 1,
                            blNone, 0);
                break;
            default:
                set.AddSpdc(smVarDiff, ctUndefined, 0, 0, "vardiff", "", "", 0, 0, p - 2, p + 2,
                            blNone, 0);
                set.AddSpdc(smPeak, ctUndefined, 0, 0, "level", "", "", p, 0, p - 3, 0, blP1Level,
                            3);
                break;
        }
    }
}

// Floor: the bands of the listed layers read with pread, one after the other.
double FloorLayers(const std::string& raw, const std::vector<int32_t>& layers) {
    const int fd = ::open(raw.c_str(), O_RDONLY);
    std::vector<char> buf(kPlane);
    const auto t0 = BenchClock::now();
    uint64_t got = 0;
    for (int32_t l : layers)
        got += static_cast<uint64_t>(
            ::pread(fd, buf.data(), kPlane, static_cast<off_t>(kPlane * (l - 1))));
    const double t = Seconds(t0, BenchClock::now());
    ::close(fd);
    return got == kPlane * layers.size() ? t : -1;
}

// Floor: the rows first .. first + rows - 1 of every band, one pread a band.
double FloorRows(const std::string& raw, int first, int rows) {
    const int fd = ::open(raw.c_str(), O_RDONLY);
    const uint64_t bytes = uint64_t{4} * kSizeX * static_cast<uint64_t>(rows);
    std::vector<char> buf(bytes);
    const auto t0 = BenchClock::now();
    uint64_t got = 0;
    for (int l = 0; l < kLayers; ++l)
        got += static_cast<uint64_t>(::pread(
            fd, buf.data(), bytes,
            static_cast<off_t>(kPlane * l + uint64_t{4} * kSizeX * static_cast<uint64_t>(first))));
    const double t = Seconds(t0, BenchClock::now());
    ::close(fd);
    return got == bytes * kLayers ? t : -1;
}

template <typename F>
double Median(int runs, F&& f) {
    std::vector<double> t;
    for (int r = 0; r < runs; ++r) t.push_back(f());
    return MedianInPlace(t);
}

int Main(int runs, int rows, bool elements) {
    const std::string raw =
        MakeCube(std::filesystem::temp_directory_path() / "velt_bench_workbench");
    std::printf("cube %d x %d pixels x %d layers (%d spectrometers), float32 BSQ, %.2f GB\n",
                kSizeX, kSizeY, kLayers, kRanges, kBytes / 1e9);
    ReadAll(raw);
    TRasterCube cube;
    cube.Open(raw);

    TSpdcSet set;
    TwentyDescriptors(set);
    const TSpdcEvaluator ev(set, cube.MetaData());
    const double floor = Median(runs, [&] { return FloorLayers(raw, ev.Layers()); });
    std::printf("descriptor maps: %zu descriptors reading %zu layers (%.0f MB)\n", ev.Count(),
                ev.Layers().size(), kPlane * ev.Layers().size() / 1e6);
    for (int threads : {1, 2}) {
        TCubeWalkOptions o;
        o.Threads = threads;
        TMat4D maps;
        const double walk = Median(runs, [&] {
            const auto t0 = BenchClock::now();
            WalkCube(cube, ev.Layers(), o, [](const TSpectraBlock&) {});
            return Seconds(t0, BenchClock::now());
        });
        const double t = Median(runs, [&] {
            const auto t0 = BenchClock::now();
            DescriptorMaps(cube, ev, o, maps);
            return Seconds(t0, BenchClock::now());
        });
        std::printf("  %d thread%s: the walk alone (tiles read, nothing evaluated) %8.1f ms\n",
                    threads, threads == 1 ? " " : "s", walk * 1e3);
        std::printf(
            "  %d thread%s: %8.1f ms   floor (pread of those bands) %8.1f ms   ratio %.2f"
            "   target 2.00: %s\n",
            threads, threads == 1 ? " " : "s", t * 1e3, floor * 1e3, t / floor,
            t <= 2 * floor ? "met" : "MISSED");
    }

    if (!elements) return 0;
    const std::string db = FindFactoryDatabase(VELT_BENCH_BINARY_DIR "/data/veltdb_libs_orig.bin");
    TLibsDB lib;
    if (lib.Load(db) != 0) {
        std::printf("element maps: no database at %s\n", db.c_str());
        return 1;
    }
    const TElementMapper m(lib, CubeWavelengths(cube), ParseElementList(""));
    const int first = kSizeY / 2 - rows / 2;
    const double spectra = static_cast<double>(rows) * kSizeX;
    const double rowFloor = Median(runs, [&] { return FloorRows(raw, first, rows); });
    std::printf("element maps: %d elements x %d ranges, rows %d .. %d (%.0f spectra)\n", 103,
                m.NRanges(), first, first + rows - 1, spectra);
    // Peer: the same spectra, already in memory, detected one by one by one detector.
    {
        std::vector<int32_t> all(kLayers);
        for (int l = 0; l < kLayers; ++l) all[static_cast<size_t>(l)] = l + 1;
        const std::vector<double> v = cube.ReadPixels(0, first, kSizeX, rows, all);
        TSpectrumDetector det(lib, CubeWavelengths(cube), TDetectParams{});
        TDoubleArray s(kLayers);
        const double t = Median(runs, [&] {
            const auto t0 = BenchClock::now();
            for (size_t p = 0; p < v.size() / kLayers; ++p) {
                s.assign(v.begin() + static_cast<ptrdiff_t>(p * kLayers),
                         v.begin() + static_cast<ptrdiff_t>((p + 1) * kLayers));
                det.Detect(s);
            }
            return Seconds(t0, BenchClock::now());
        });
        std::printf(
            "  peer: TSpectrumDetector::Detect in a loop over the spectra in memory, 1 "
            "thread: %8.0f spectra/s\n",
            spectra / t);
    }
    for (int threads : {1, 2}) {
        TCubeWalkOptions o;
        o.Threads = threads;
        o.FirstRow = first;
        o.RowCount = rows;
        TMat4D maps;
        const double t = Median(runs, [&] {
            const auto t0 = BenchClock::now();
            ElementMaps(cube, m, o, maps);
            return Seconds(t0, BenchClock::now());
        });
        std::printf(
            "  %d thread%s: %8.0f spectra/s (%.1f ms)   floor (pread of those rows) "
            "%.1f ms%s\n",
            threads, threads == 1 ? " " : "s", spectra / t, t * 1e3, rowFloor * 1e3,
            threads == 2
                ? (spectra / t >= 10000 ? "   target 10000/s: met" : "   target 10000/s: MISSED")
                : "");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 3;
    const int rows = argc > 2 ? std::atoi(argv[2]) : 40;
    return Main(runs < 1 ? 1 : runs, rows < 1 ? 1 : rows, rows > 0);
}
