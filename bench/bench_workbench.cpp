// The workbench on a 2 GB cube: a LIBS map of 320 x 272 pixels and 6144 layers (three
// spectrometers of 2048 channels with gaps between their ranges), float32 BSQ, opened in
// the real main window offscreen. Times, as the user sees them:
//   open        File > Open until the first band is painted
//   band change a slider move until the new band is painted
//   cursor move a mouse move over the image until the spectrum is painted in the plot
// with a cold page cache (the file's pages evicted with posix_fadvise, checked with
// mincore) and a warm one, each beside its floor: a plain pread of the same bytes in the
// same cache state. Cold and warm runs open the file each time, so their cursor move comes
// while the view's background walk through the cube still runs; the rows "walked" are 20
// band changes and cursor moves once the walk has ended. Also the longest time the GUI
// thread was busy in one go while waiting.
//   bench_workbench [COLD_RUNS [WARM_RUNS]]    (defaults 3 and 7)
// The cube (libs_cube.h) is written once into <tmp>/velt_bench_workbench and reused.
// velt-bench-libs: velt_workbench_lib
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <QApplication>
#include <QChartView>
#include <QMouseEvent>
#include <QSlider>
#include <QTabWidget>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "libs_cube.h"
#include "numpy_peer.h"
#include "platform/numeric.h"
#include "workbench/wb_cubeview.h"
#include "workbench/wb_imagewidget.h"
#include "workbench/wb_mainwin.h"

namespace {

namespace fs = std::filesystem;
using namespace velt;

using namespace velt::benchlibs;

// ---- page cache

// Part of the file in the page cache, 0 .. 1.
double Resident(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    void* p = ::mmap(nullptr, kBytes, PROT_READ, MAP_SHARED, fd, 0);
    ::close(fd);
    if (p == MAP_FAILED) return -1;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((kBytes + page - 1) / page);
    ::mincore(p, kBytes, in.data());
    ::munmap(p, kBytes);
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return static_cast<double>(n) / static_cast<double>(in.size());
}

// ---- floors: plain reads of the bytes the view needs

double FloorBand(const std::string& file, int layer) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<char> buf(kPlane);
    const auto t0 = BenchClock::now();
    ssize_t n = ::pread(fd, buf.data(), kPlane, static_cast<off_t>(kPlane * (layer - 1)));
    const double t = Seconds(t0, BenchClock::now());
    ::close(fd);
    return n == static_cast<ssize_t>(kPlane) ? t : -1;
}

double FloorSpectrum(const std::string& file, int x, int y) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    const uint64_t at = uint64_t{4} * (static_cast<uint64_t>(y) * kSizeX + x);
    std::vector<float> s(kLayers);
    const auto t0 = BenchClock::now();
    for (int l = 0; l < kLayers; ++l)
        ::pread(fd, &s[static_cast<size_t>(l)], 4, static_cast<off_t>(at + kPlane * l));
    const double t = Seconds(t0, BenchClock::now());
    ::close(fd);
    return t;
}

// ---- the GUI side

// Counts paint events of the image and the chart that come once Ready() holds (the new
// band or spectrum has arrived), so a paint of the old picture does not count.
class TPaintSpy : public QObject {
public:
    int Image = 0, Chart = 0;
    QWidget* ImageWidget = nullptr;
    QWidget* ChartWidget = nullptr;
    std::function<bool()> Ready;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && Ready && Ready()) {
            if (o == ImageWidget) ++Image;
            if (o == ChartWidget) ++Chart;
        }
        return false;
    }
};

struct TWait {
    double Seconds = 0;  // until done
    double MaxBusy = 0;  // longest single pass of the event loop (GUI thread blocked)
    double Arrived = 0;  // until the pass in which the view took the read's result ended
};

// Runs the event loop until done(); start is when the user acted.
// arrived (may be empty): the view has the result of the read.
TWait WaitFor(const char* what, BenchClock::time_point start, const std::function<bool()>& done,
              const std::function<bool()>& arrived = nullptr) {
    TWait w;
    while (!done()) {
        const auto a = BenchClock::now();
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        w.MaxBusy = std::max(w.MaxBusy, Seconds(a, BenchClock::now()));
        if (w.Arrived == 0 && arrived && arrived()) w.Arrived = Seconds(start, BenchClock::now());
        if (Seconds(start, BenchClock::now()) > 120)
            throw std::runtime_error(std::string(what) + ": no answer in 2 min");
    }
    w.Seconds = Seconds(start, BenchClock::now());
    return w;
}

// One open, band change and cursor move.
struct TSample {
    TWait Open, Band, Spectrum;
};

class TBench {
public:
    explicit TBench(std::string raw) : FRaw(std::move(raw)) {
        FHdr = fs::path(FRaw).replace_extension(".hdr").string();
        Win.resize(1400, 900);
        Win.show();
        QApplication::processEvents();
    }

    // One open, one band change, one cursor move, as a user does them.
    TSample Run(int layer, int x, int y) {
        TSample s;
        Spy.Image = Spy.Chart = 0;
        Spy.Ready = nullptr;
        auto t0 = BenchClock::now();
        if (!Win.OpenFile(FHdr)) throw std::runtime_error("cannot open " + FHdr);
        auto* view = qobject_cast<TWbCubeView*>(Win.CurrentView());
        if (!view) throw std::runtime_error("no cube view");
        Watch(view);
        Spy.Ready = [view] { return view->DisplayedLayer() == 1; };
        s.Open = WaitFor(
            "open", t0, [&] { return Spy.Image > 0; }, Spy.Ready);
        s.Band = ChangeBand(view, layer);
        s.Spectrum = MoveCursor(view, x, y);
        return s;
    }

    TWait ChangeBand(TWbCubeView* view, int layer) {
        QApplication::processEvents();
        Spy.Image = 0;
        Spy.Ready = [view, layer] { return view->DisplayedLayer() == layer; };
        const auto t0 = BenchClock::now();
        view->SldLayer->setValue(layer);
        return WaitFor(
            "band change", t0, [&] { return Spy.Image > 0; }, Spy.Ready);
    }

    TWait MoveCursor(TWbCubeView* view, int x, int y) {
        QApplication::processEvents();
        TWbImageWidget* img = view->Image;
        const QPointF pos = PixelCentre(img, x, y);
        Spy.Chart = 0;
        Spy.Ready = [view, x, y] { return view->DisplayedPixel() == std::make_pair(x, y); };
        const auto t0 = BenchClock::now();
        QMouseEvent ev(QEvent::MouseMove, pos, img->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                       Qt::NoModifier);
        QApplication::sendEvent(img, &ev);
        return WaitFor(
            "cursor move", t0, [&] { return Spy.Chart > 0; }, Spy.Ready);
    }

    void CloseAll() {
        while (Win.ViewCount() > 0) Win.CloseTab(0);
        // The views go through deferred deletes; with them the cube and its mapping.
        for (int i = 0; i < 3; ++i) {
            QApplication::processEvents();
            QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    }

    TWbCubeView* Current() { return qobject_cast<TWbCubeView*>(Win.CurrentView()); }

private:
    void Watch(TWbCubeView* view) {
        Spy.ImageWidget = view->Image;
        Spy.ChartWidget = view->ChartView->viewport();
        view->Image->installEventFilter(&Spy);
        view->ChartView->viewport()->installEventFilter(&Spy);
    }

    // Widget position of the centre of image pixel (x, y), found through the widget's own
    // mapping (the image is fitted to its area, so the zoom is not 1).
    static QPointF PixelCentre(const TWbImageWidget* img, int x, int y) {
        const double z = img->Zoom();
        const QPointF off((img->width() - img->Image().width() * z) / 2,
                          (img->height() - img->Image().height() * z) / 2);
        const QPointF p = off + QPointF((x + 0.5) * z, (y + 0.5) * z);
        int px = -1, py = -1;
        if (!img->PixelAt(p, px, py) || px != x || py != y)
            throw std::runtime_error("pixel position not found");
        return p;
    }

    std::string FRaw, FHdr;
    TFrmWorkbench Win;
    TPaintSpy Spy;
};

struct TSeries {
    std::vector<double> Wall, Busy, Arrived, Floor;
    void Add(const TWait& w, double floor) {
        Wall.push_back(w.Seconds);
        Busy.push_back(w.MaxBusy);
        Arrived.push_back(w.Arrived);
        Floor.push_back(floor);
    }
};

// One line per figure: median (min, max) until painted, median until the view had the
// data, the longest pass of the GUI thread, the floor's median and the target.
void Print(const char* what, const char* cache, TSeries s, double target) {
    const auto [lo, hi] = std::minmax_element(s.Wall.begin(), s.Wall.end());
    const double min = *lo, max = *hi;
    const double med = velt::MedianInPlace(s.Wall);
    std::printf(
        "%-11s %-6s %2zu runs  median %7.1f ms (min %7.1f, max %7.1f)  in view %7.1f ms"
        "  GUI busy max %5.1f ms  floor %6.2f ms  target %4.0f ms %s\n",
        what, cache, s.Wall.size(), med * 1e3, min * 1e3, max * 1e3,
        velt::MedianInPlace(s.Arrived) * 1e3, *std::max_element(s.Busy.begin(), s.Busy.end()) * 1e3,
        velt::MedianInPlace(s.Floor) * 1e3, target * 1e3, med <= target ? "met" : "MISSED");
}

struct TResults {
    TSeries Open, Band, Spec;
    void Add(const TSample& s, double fOpen, double fBand, double fSpec) {
        Open.Add(s.Open, fOpen);
        Band.Add(s.Band, fBand);
        Spec.Add(s.Spectrum, fSpec);
    }
    void PrintAll(const char* cache) const {
        Print("open", cache, Open, 1.0);
        Print("band change", cache, Band, 0.1);
        Print("cursor move", cache, Spec, 0.02);
    }
};

int Main(int coldRuns, int warmRuns) {
    const std::string raw = MakeCube(fs::temp_directory_path() / "velt_bench_workbench");
    std::printf("cube %d x %d pixels x %d layers (%d spectrometers), float32 BSQ, %.2f GB\n",
                kSizeX, kSizeY, kLayers, kRanges, kBytes / 1e9);
    TBench bench(raw);
    TResults cold, warm;
    // Cold: every run evicts the file first; the floors read the same bytes after an
    // eviction of their own. Layers and pixels differ from run to run.
    for (int r = 0; r < coldRuns; ++r) {
        const int layer = 700 + 1531 * r % (kLayers - 800), x = (37 + 101 * r) % kSizeX,
                  y = (23 + 89 * r) % kSizeY;
        Evict(raw);
        const double f1 = FloorBand(raw, 1), f2 = FloorBand(raw, layer);
        const double f3 = FloorSpectrum(raw, x, y);
        Evict(raw);
        const double resident = Resident(raw);
        const TSample s = bench.Run(layer, x, y);
        std::printf(
            "cold run %d: %.1f %% of the file cached before; open %.1f ms, band %d %.1f ms,"
            " pixel (%d, %d) %.1f ms\n",
            r + 1, resident * 100, s.Open.Seconds * 1e3, layer, s.Band.Seconds * 1e3, x, y,
            s.Spectrum.Seconds * 1e3);
        cold.Add(s, f1, f2, f3);
        bench.CloseAll();
    }
    ReadAll(raw);
    std::printf("warm: %.1f %% of the file cached\n", Resident(raw) * 100);
    for (int r = 0; r < warmRuns; ++r) {
        const int layer = 500 + 997 * r % (kLayers - 600), x = (11 + 53 * r) % kSizeX,
                  y = (5 + 41 * r) % kSizeY;
        const double f1 = FloorBand(raw, 1), f2 = FloorBand(raw, layer);
        const double f3 = FloorSpectrum(raw, x, y);
        warm.Add(bench.Run(layer, x, y), f1, f2, f3);
        bench.CloseAll();
    }
    // Within one open file: many band changes and cursor moves in a row (warm cache).
    TResults steady;
    // (layer and pixel differ from those below: a move to what is shown reads nothing)
    const auto opened = BenchClock::now();
    bench.Run(kLayers, 1, 1);
    TWbCubeView* view = bench.Current();
    // The view walks through the cube once after its first band (see WorthWalkingCube).
    const TWait walk = WaitFor("walk", opened, [&] { return view->CubeWalked(); });
    std::printf(
        "background walk through the cube: done %.2f s after the open (GUI busy max "
        "%.1f ms)\n",
        walk.Seconds, walk.MaxBusy * 1e3);
    for (int r = 0; r < 20; ++r) {
        const int layer = 2 + 307 * r % (kLayers - 2), x = (3 + 17 * r) % kSizeX,
                  y = (9 + 13 * r) % kSizeY;
        const TWait band = bench.ChangeBand(view, layer);
        steady.Band.Add(band, FloorBand(raw, layer));
        const TWait spec = bench.MoveCursor(view, x, y);
        steady.Spec.Add(spec, FloorSpectrum(raw, x, y));
    }
    bench.CloseAll();
    std::printf(
        "\nmedians (wall time from the user's action until painted; floor: pread of the "
        "same bytes, same cache state)\n");
    if (coldRuns > 0) cold.PrintAll("cold");
    if (warmRuns > 0) warm.PrintAll("warm");
    Print("band change", "walked", steady.Band, 0.1);
    Print("cursor move", "walked", steady.Spec, 0.02);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Recent files go into a registry of the benchmark's own, not the user's.
    const fs::path reg = fs::temp_directory_path() / "velt_bench_workbench" / "registry.reg";
    fs::create_directories(reg.parent_path());
    ::setenv("VELTRANO_REGISTRY", reg.c_str(), 1);
    QApplication app(argc, argv);
    const int cold = argc > 1 ? std::atoi(argv[1]) : 3;
    const int warm = argc > 2 ? std::atoi(argv[2]) : 7;
    try {
        return Main(cold, warm);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_workbench: %s\n", e.what());
        return 1;
    }
}
