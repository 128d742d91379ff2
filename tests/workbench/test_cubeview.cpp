// Cube view: the display rules (units, layer text, display range, palette colours, mask
// overlay, spectrum plot series per spectrometer range and their thinning, the background
// walk) and the view on the sample LIBS map: layers and spectra read off the GUI thread,
// the pixel sent to a spectra view, a band analysed into particles; a cube of two
// spectrometers plotted without a line across their gap; a cube cut short while it is
// open reported in a message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QThreadPool>
#include <QValueAxis>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <tuple>

#include "analysis/bm_classfiles.h"
#include "core/bm_metadata.h"
#include "dialogs/colmapfile.h"
#include "particles/bm_particles.h"
#include "platform/environment.h"
#include "platform/gui/presenter.h"
#include "platform/numbers.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "wb_test_util.h"
#include "workbench/wb_classify.h"
#include "workbench/wb_cubeview.h"
#include "workbench/wb_imagewidget.h"
#include "workbench/wb_latest.h"
#include "workbench/wb_maps.h"
#include "workbench/wb_open.h"
#include "workbench/wb_partview.h"
#include "workbench/wb_specview.h"

namespace velt {
namespace {

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TWbTestEnvironment);

// Requests made while a read runs: only the latest waits, the ones between are dropped;
// a failed read reports its reason; nothing arrives once the reader is gone.
TEST(LatestRead, OnlyTheLatestRequestIsRead) {
    auto gate = std::make_shared<TGate>();
    auto readKeys = std::make_shared<std::vector<int>>();
    auto readLock = std::make_shared<std::mutex>();
    std::vector<std::pair<int, std::string>> arrived;
    TWbLatestRead<int, int> reader(
        [gate, readKeys, readLock](const int& k) {
            gate->Wait();
            {
                const std::lock_guard<std::mutex> l(*readLock);
                readKeys->push_back(k);
            }
            if (k < 0) throw std::runtime_error("no such layer");
            return 10 * k;
        },
        [&](const int& k, std::shared_ptr<int> v, const std::string& error) {
            arrived.emplace_back(v ? *v : k, error);
        });
    for (int k : {1, 2, 3, 4}) reader.Request(k);
    EXPECT_TRUE(reader.Busy());
    gate->Release();
    ASSERT_TRUE(WaitUntil([&] { return arrived.size() == 2 && !reader.Busy(); }));
    EXPECT_EQ(arrived, (std::vector<std::pair<int, std::string>>{{10, ""}, {40, ""}}));
    EXPECT_EQ(*readKeys, (std::vector<int>{1, 4}));
    reader.Request(-1);
    ASSERT_TRUE(WaitUntil([&] { return arrived.size() == 3; }));
    EXPECT_EQ(arrived.back(), (std::pair<int, std::string>{-1, "no such layer"}));
}

TEST(LatestRead, NothingArrivesAfterTheReaderIsGone) {
    auto gate = std::make_shared<TGate>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    int arrived = 0;
    {
        TWbLatestRead<int, int> reader(
            [gate, done](const int& k) {
                gate->Wait();
                *done = true;
                return k;
            },
            [&](const int&, std::shared_ptr<int>, const std::string&) { ++arrived; });
        reader.Request(7);
    }
    gate->Release();
    ASSERT_TRUE(WaitUntil([&] { return done->load(); }));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_EQ(arrived, 0);
}

TEST(CubeDisplayRules, UnitAbbreviations) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {{"Nanometers", "nm"},
                {"nanometers", "nm"},
                {" nm ", "nm"},
                {"Micrometers", "\u00B5m"},
                {"microns", "\u00B5m"},
                {"Wavenumber", "cm\u207B\u00B9"},
                {"", ""},
                {"Unknown", ""},
                {"Index", "Index"}};
    for (const Row& r : rows) EXPECT_EQ(WavelengthUnitAbbrev(r.in), r.out) << r.in;
}

TEST(CubeDisplayRules, UnitFromTheLayerAxisName) {
    TMetaData md;
    struct Row {
        const char* id;
        const char* unit;
    } rows[] = {{"Wavelength [nm]", "nm"},
                {"Raman shift [ cm-1 ]", "cm-1"},
                {"Wavelength", ""},
                {"odd ] [", ""},
                {"", ""}};
    for (const Row& r : rows) {
        md.DFileAxIds[dimL] = r.id;
        EXPECT_EQ(LayerAxisUnit(md), r.unit) << r.id;
    }
}

TEST(CubeDisplayRules, LayerLabelShowsTheCalibration) {
    TMetaData md;
    md.ResizeContainers(1, 1, 3, 1);
    md.Clear();
    ASSERT_EQ(md.CalibrateFromData(dimL, 1, 3, 1, 1, {400.0, 400.5, 401.0}), 0);
    EXPECT_EQ(LayerLabel(md, 2, "nm"), "Layer 2 / 3: 400.500 nm");
    EXPECT_EQ(LayerLabel(md, 3, ""), "Layer 3 / 3: 401.000");
    EXPECT_FALSE(LayerNumbersAxis(md));
    // Maps: the layers are numbered, the band name says what a layer is.
    ASSERT_EQ(md.CalibrateFromData(dimL, 1, 3, 1, 1, {1.0, 2.0, 3.0}), 0);
    EXPECT_TRUE(LayerNumbersAxis(md));
    EXPECT_EQ(LayerLabel(md, 2, ""), "Layer 2 / 3");
    EXPECT_EQ(LayerLabel(md, 2, "nm"), "Layer 2 / 3: 2.000 nm");
}

TEST(CubeDisplayRules, DisplayRangeAndColours) {
    TDouble2DArray a(10, 10);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 10; ++y) a[x][y] = x * 10 + y;  // 0 .. 99
    a[0][0] = NAN;
    double lo = 0, hi = 0;
    ASSERT_TRUE(BandDisplayRange(a, lo, hi));
    EXPECT_EQ(lo, 2);   // the 2nd of the 99 finite values 1 .. 99
    EXPECT_EQ(hi, 97);  // the 97th
    TDouble2DArray flat(2, 2);
    ASSERT_TRUE(BandDisplayRange(flat, lo, hi));
    EXPECT_EQ(hi, lo + 1);
    TDouble2DArray none(1, 1);
    none[0][0] = INFINITY;
    EXPECT_FALSE(BandDisplayRange(none, lo, hi));

    TColorPalette pal;
    pal.SetColor(1, 0x0000FF);    // red (TColor: red in the lowest byte)
    pal.SetColor(500, 0xFF0000);  // blue
    const QImage img = BandImage(a, 2, 97, &pal);
    EXPECT_EQ(img.pixel(0, 1), qRgb(255, 0, 0)) << "1 is below the range";
    EXPECT_EQ(img.pixel(9, 9), qRgb(0, 0, 255)) << "99 is above it";
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0)) << "not a number";
    const QImage grey = BandImage(a, 2, 97, nullptr);
    EXPECT_EQ(grey.pixel(9, 9), qRgb(255, 255, 255));
    EXPECT_EQ(grey.pixel(0, 2), qRgb(0, 0, 0));
}

TEST(CubeDisplayRules, MaskOverlay) {
    TMetaData md;
    md.ResizeContainers(3, 2, 1, 1);
    md.Clear();
    const int32_t k = md.AddPixMask("hot");
    md.SetPixMask(2, 1, 1u << (k - 1));
    const QImage o = MaskOverlay(md, k, QColor(255, 0, 0));
    ASSERT_EQ(o.size(), QSize(3, 2));
    EXPECT_GT(qAlpha(o.pixel(1, 0)), 0);
    EXPECT_EQ(qRed(o.pixel(1, 0)), 255);
    EXPECT_EQ(qAlpha(o.pixel(0, 0)), 0);
    EXPECT_TRUE(MaskOverlay(md, k + 1, Qt::red).isNull()) << "a mask without a name";
}

TEST(CubeSpectrumPlot, OneSeriesPerSpectrometerRange) {
    const TDoubleArray wl = {400, 401, 402, 403, 600, 601, 602};
    const std::vector<TSpecRange> ranges = FindSpectrometerRanges(wl);
    ASSERT_EQ(ranges.size(), 2u) << "a gap of 197 nm between steps of 1 nm";
    struct Row {
        const char* name;
        TDoubleArray values;
        std::vector<qsizetype> counts;  // points per series
    } rows[] = {
        {"all finite", {1, 2, 3, 4, 5, 6, 7}, {4, 3}},
        {"not finite left out", {1, NAN, 3, 4, 5, INFINITY, 7}, {3, 2}},
        {"second range empty", {1, 2, 3, 4, NAN, NAN, NAN}, {4, 0}},
        {"spectrum shorter than the axis", {1, 2, 3, 4, 5}, {4, 1}},
    };
    for (const Row& r : rows) {
        const auto lists = SpectrumPlotPoints(wl, r.values, ranges);
        ASSERT_EQ(lists.size(), r.counts.size()) << r.name;
        for (size_t k = 0; k < lists.size(); ++k) {
            EXPECT_EQ(lists[k].size(), r.counts[k]) << r.name << " series " << k;
            // No point of one range lies in the other's wavelengths: no line crosses the gap.
            for (const QPointF& p : lists[k]) EXPECT_EQ(p.x() < 500, k == 0) << r.name;
        }
    }
    const auto lists = SpectrumPlotPoints(wl, {1, 2, 3, 4, 5, 6, 7}, ranges);
    EXPECT_EQ(lists[1].front(), QPointF(600, 5));
    EXPECT_EQ(lists[1].back(), QPointF(602, 7));
    const auto one = SpectrumPlotPoints(wl, {1, 2, 3, 4, 5, 6, 7}, {});
    ASSERT_EQ(one.size(), 1u) << "without ranges, one series over all layers";
    EXPECT_EQ(one[0].size(), 7);
}

TEST(CubeSpectrumPlot, RoundTickSteps) {
    struct Row {
        double span;
        int ticks;
        double step;
    } rows[] = {{10500, 5, 5000}, {10000, 5, 2000}, {1, 5, 0.2}, {0.03, 5, 0.01},
                {7, 5, 2},        {0, 5, 1},        {-3, 5, 1},  {100, 4, 50}};
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(NiceTickStep(r.span, r.ticks), r.step) << r.span << " / " << r.ticks;
}

TEST(CubeSpectrumPlot, ThinningKeepsPeaksAndFewPoints) {
    QList<QPointF> pts;
    for (int i = 0; i < 1000; ++i) pts.append(QPointF(i, i == 437 ? 900.0 : i == 438 ? -50 : 1.0));
    const QList<QPointF> thin = ThinForPlot(pts, 0, 1000, 100);
    EXPECT_LE(thin.size(), 200);
    EXPECT_TRUE(thin.contains(QPointF(437, 900))) << "the peak keeps its height";
    EXPECT_TRUE(thin.contains(QPointF(438, -50))) << "and so does the dip";
    EXPECT_EQ(thin.front(), pts.front());
    for (qsizetype i = 1; i < thin.size(); ++i) EXPECT_LT(thin[i - 1].x(), thin[i].x());
    // A descending axis thins the same way.
    QList<QPointF> desc(pts.rbegin(), pts.rend());
    const QList<QPointF> thinDesc = ThinForPlot(desc, 0, 1000, 100);
    EXPECT_EQ(thinDesc.size(), thin.size());
    EXPECT_TRUE(thinDesc.contains(QPointF(437, 900)));
    struct Row {
        const char* name;
        int columns;
        double x0, x1;
    } unchanged[] = {{"fewer points than two per column", 500, 0, 1000},
                     {"no columns", 0, 0, 1000},
                     {"empty axis range", 100, 5, 5}};
    for (const Row& r : unchanged)
        EXPECT_EQ(ThinForPlot(pts, r.x0, r.x1, r.columns), pts) << r.name;
}

TEST(CubeSpectrumPlot, BackgroundWalkOnlyForMappedCubesThatFit) {
    constexpr uint64_t GB = uint64_t{1} << 30;
    struct Row {
        const char* name;
        uint64_t bytes;
        bool mapped;
        uint64_t memory;
        bool walk;
    } rows[] = {{"2 GB mapped, 24 GB memory", 2 * GB, true, 24 * GB, true},
                {"half the memory", 12 * GB, true, 24 * GB, true},
                {"more than half", 12 * GB + 1, true, 24 * GB, false},
                {"read through GDAL's blocks", 2 * GB, false, 24 * GB, false},
                {"memory unknown", 1, true, 0, false}};
    for (const Row& r : rows)
        EXPECT_EQ(WorthWalkingCube(r.bytes, r.mapped, r.memory), r.walk) << r.name;
}

// A cube of two spectrometers (400-403 nm and 600-602 nm) from memory: the plot draws
// each range as a series of its own.
TEST(CubeSpectrumPlot, ViewDrawsNoLineAcrossTheGap) {
    const std::string header =
        "ENVI\nsamples = 2\nlines = 1\nbands = 7\nheader offset = 0\n"
        "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n"
        "wavelength units = Nanometers\n"
        "wavelength = {400, 401, 402, 403, 600, 601, 602}\n";
    std::string data(2 * 7 * 4, '\0');
    for (int l = 0; l < 7; ++l)
        for (int x = 0; x < 2; ++x) {
            const float v = 10.0f * (l + 1) + x;
            std::memcpy(&data[static_cast<size_t>(4 * (l * 2 + x))], &v, 4);
        }
    auto cube = std::make_shared<TRasterCube>();
    cube->OpenEnviBytes(header, data);
    TWbCubeView view(cube, "two_ranges.img");
    view.resize(1000, 600);
    view.show();
    ASSERT_TRUE(WaitUntil([&] { return view.DisplayedLayer() == 1; }));
    view.ShowSpectrum(1, 0, false);
    ASSERT_TRUE(WaitUntil([&] { return view.DisplayedPixel() == std::make_pair(1, 0); }));
    const auto series = Child<QChartView>(view, "ChartView")->chart()->series();
    ASSERT_EQ(series.size(), 2);
    const auto* first = qobject_cast<QLineSeries*>(series[0]);
    const auto* second = qobject_cast<QLineSeries*>(series[1]);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->points(), (QList<QPointF>{{400, 11}, {401, 21}, {402, 31}, {403, 41}}));
    EXPECT_EQ(second->points(), (QList<QPointF>{{600, 51}, {601, 61}, {602, 71}}));
    EXPECT_EQ(first->pen().color(), second->pen().color()) << "one spectrum, one colour";
    EXPECT_FALSE(view.CubeWalked()) << "a cube in memory is not mapped: nothing to walk";
    Screenshot(&view, "workbench_cube_two_ranges");
}

// A cube that another program cuts short while the view has it open (its data file is
// mapped): the band read past the cut is reported in one message naming the file, further
// reads fail quietly, and the view goes on showing what it had; nothing ends the program.
TEST(CubeViewFaults, DataFileCutShortWhileOpen) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velt_wbcut_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const int w = 64, h = 64, bands = 12;  // 16 KB a band: every band on pages of its own
    std::string data(size_t{4} * w * h * bands, '\0');
    for (size_t i = 0; i < data.size() / 4; ++i) {
        const float v = static_cast<float>(i % 251);
        std::memcpy(&data[4 * i], &v, 4);
    }
    ASSERT_TRUE(WriteFileAtomic(dir / "cut.img", data));
    ASSERT_TRUE(WriteFileAtomic(dir / "cut.hdr",
                                "ENVI\nsamples = 64\nlines = 64\nbands = 12\nheader offset = 0\n"
                                "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\n"
                                "byte order = 0\nwavelength units = Nanometers\n"
                                "wavelength = {400, 401, 402, 403, 404, 405, 406, 407, 408, 409, "
                                "410, 411}\n"));
    auto cube = OpenCube((dir / "cut.hdr").string());
    ASSERT_TRUE(cube->UsesVirtualMemory());
    TScriptedPresenter presenter;
    {
        TWbCubeView view(cube, (dir / "cut.img").string());
        view.resize(900, 600);
        view.show();
        ASSERT_TRUE(WaitUntil([&] { return view.DisplayedLayer() == 1; }));
        std::filesystem::resize_file(dir / "cut.img", size_t{4} * w * h * 2);  // two bands left
        Child<QSlider>(view, "SldLayer")->setValue(bands);
        ASSERT_TRUE(WaitUntil([&] { return !presenter.Questions.empty(); }));
        EXPECT_EQ(presenter.Questions[0].Text,
                  "The file " + (dir / "cut.img").string() +
                      " cannot be read: " + (dir / "cut.img").string() +
                      ": the data file was cut short while it was read.");
        view.ShowSpectrum(3, 4, false);
        Child<QSlider>(view, "SldLayer")->setValue(2);
        // The reads run in Qt's global pool; their results arrive as events once done.
        QThreadPool::globalInstance()->waitForDone();
        QApplication::processEvents();
        EXPECT_EQ(presenter.Questions.size(), 1u) << "one message, not one per read";
        EXPECT_EQ(view.DisplayedLayer(), 1) << "the band on screen stays";
    }
    std::filesystem::remove_all(dir);
}

class CubeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        cube = OpenCube(SamplePath("bhvo2_libs_map.img"));
        view = std::make_unique<TWbCubeView>(cube, SamplePath("bhvo2_libs_map.img"));
        view->resize(1200, 700);
        view->show();
        ASSERT_TRUE(WaitUntil([&] { return view->DisplayedLayer() == 1; }));
    }
    std::shared_ptr<TRasterCube> cube;
    std::unique_ptr<TWbCubeView> view;
};

TEST_F(CubeViewTest, SliderShowsTheBandOfTheLayer) {
    EXPECT_EQ(Child<QSlider>(*view, "SldLayer")->maximum(), cube->SizeL());
    EXPECT_EQ(Child<TWbImageWidget>(*view, "Image")->Image().size(),
              QSize(cube->SizeX(), cube->SizeY()));
    // Several moves in a row: the last one is what ends up on screen.
    for (int l : {10, 200, 1234}) Child<QSlider>(*view, "SldLayer")->setValue(l);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedLayer() == 1234; }));
    const std::string wl = FormatFixed(cube->MetaData().IndexToWorld(dimL, 1234), 3);
    EXPECT_EQ(Child<QLabel>(*view, "LblLayer")->text().toStdString(),
              "Layer 1234 / " + std::to_string(cube->SizeL()) + ": " + wl + " nm");
    // The picture is the band in grey: brightest where the band is largest.
    const TDouble2DArray band = cube->ReadBand(1234);
    int bx = 0, by = 0;
    for (int x = 0; x < band.SizeX(); ++x)
        for (int y = 0; y < band.SizeY(); ++y)
            if (band[x][y] > band[bx][by]) bx = x, by = y;
    EXPECT_EQ(Child<TWbImageWidget>(*view, "Image")->Image().pixel(bx, by), qRgb(255, 255, 255));
}

// A layer typed by number or by wavelength: the typed position shows its nearest layer,
// and every control follows the layer on screen.
TEST_F(CubeViewTest, LayerTypedByNumberOrWavelength) {
    Child<QSpinBox>(*view, "EdLayer")->setValue(300);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedLayer() == 300; }));
    EXPECT_EQ(Child<QSlider>(*view, "SldLayer")->value(), 300);
    const double wl300 = cube->MetaData().IndexToWorld(dimL, 300);
    EXPECT_NEAR(Child<QDoubleSpinBox>(*view, "EdWavelength")->value(), wl300, 1e-3);
    const double wl2000 = cube->MetaData().IndexToWorld(dimL, 2000);
    const double wl2001 = cube->MetaData().IndexToWorld(dimL, 2001);
    Child<QDoubleSpinBox>(*view, "EdWavelength")->setValue(wl2000 + 0.3 * (wl2001 - wl2000));
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedLayer() == 2000; }));
    EXPECT_EQ(Child<QSpinBox>(*view, "EdLayer")->value(), 2000);
}

TEST_F(CubeViewTest, SpectrumUnderTheCursor) {
    view->ShowSpectrum(5, 7, false);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedPixel() == std::make_pair(5, 7); }));
    EXPECT_EQ(view->DisplayedSpectrum(), cube->ReadSpectrum(5, 7));
    // One series per spectrometer range of the sample (a ChemCam-like map of three).
    ASSERT_EQ(Child<QChartView>(*view, "ChartView")->chart()->series().size(), 3);
    const auto ax = Child<QChartView>(*view, "ChartView")->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(ax.size(), 1);
    EXPECT_EQ(ax[0]->titleText(), "Wavelength [nm]");
    EXPECT_FALSE(Child<QPushButton>(*view, "BtnSendPixel")->isEnabled()) << "hovering pins nothing";
}

TEST_F(CubeViewTest, BackgroundWalkLeavesTheViewAsItIs) {
    // The sample is a raw ENVI file, read through its mapping: the view walks through it.
    ASSERT_TRUE(WaitUntil([&] { return view->CubeWalked(); }));
    EXPECT_EQ(view->DisplayedLayer(), 1);
    Child<QSlider>(*view, "SldLayer")->setValue(42);
    view->ShowSpectrum(3, 4, false);
    ASSERT_TRUE(WaitUntil([&] {
        return view->DisplayedLayer() == 42 && view->DisplayedPixel() == std::make_pair(3, 4);
    }));
    EXPECT_EQ(view->DisplayedSpectrum(), cube->ReadSpectrum(3, 4));
}

TEST_F(CubeViewTest, PixelGoesToASpectraView) {
    TWbView* opened = nullptr;
    QObject::connect(view.get(), &TWbView::OpenViewRequest, [&](TWbView* v) { opened = v; });
    view->ShowSpectrum(8, 9, true);
    ASSERT_TRUE(Child<QPushButton>(*view, "BtnSendPixel")->isEnabled());
    EXPECT_EQ(Child<TWbImageWidget>(*view, "Image")->Marker(), QPoint(8, 9))
        << "the pinned pixel is marked, 0-based";
    view->SendPixelClick();
    auto* sv = qobject_cast<TWbSpectraView*>(opened);
    ASSERT_NE(sv, nullptr);
    ASSERT_EQ(sv->Spectra().Items.size(), 1u);
    EXPECT_EQ(sv->Spectra().Items[0].Values, cube->ReadSpectrum(8, 9));
    EXPECT_EQ(sv->Spectra().Items[0].Wl.back(), cube->MetaData().IndexToWorld(dimL, cube->SizeL()));
    EXPECT_EQ(sv->Caption(), "bhvo2_libs_map x8 y9");
    delete sv;
}

TEST_F(CubeViewTest, PaletteMaskAndScreenshot) {
    ASSERT_GE(Child<QComboBox>(*view, "CbMask")->count(), 2) << "the sample's mask \"grains\"";
    Child<QComboBox>(*view, "CbMask")->setCurrentIndex(1);
    // The mask words come from the mask file beside the cube: the grains are marked.
    const TInt2DArray& words = cube->MetaData().PixMaskArray();
    int marked = 0;
    for (int x = 0; x < words.SizeX(); ++x)
        for (int y = 0; y < words.SizeY(); ++y) marked += words[x][y] & 1;
    EXPECT_GT(marked, 20);
    Child<QSlider>(*view, "SldLayer")->setValue(3000);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedLayer() == 3000; }));
    view->ShowSpectrum(8, 9, true);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedPixel() == std::make_pair(8, 9); }));
    // The factory palettes follow the grey scale; "hot" paints the highest values white.
    ASSERT_GE(Child<QComboBox>(*view, "CbPalette")->count(),
              1 + static_cast<int>(FactoryPalettes().size()));
    for (size_t k = 0; k < FactoryPalettes().size(); ++k)
        EXPECT_EQ(StdStr(Child<QComboBox>(*view, "CbPalette")->itemText(static_cast<int>(k) + 1)),
                  FactoryPalettes()[k].Name);
    Child<QComboBox>(*view, "CbMask")->setCurrentIndex(0);
    Child<QComboBox>(*view, "CbPalette")
        ->setCurrentIndex(Child<QComboBox>(*view, "CbPalette")->findText("hot"));
    const TDouble2DArray band = cube->ReadBand(3000);
    int bx = 0, by = 0;
    for (int x = 0; x < band.SizeX(); ++x)
        for (int y = 0; y < band.SizeY(); ++y)
            if (band[x][y] > band[bx][by]) std::tie(bx, by) = std::make_pair(x, y);
    EXPECT_EQ(Child<TWbImageWidget>(*view, "Image")->Image().pixel(bx, by), qRgb(255, 255, 255));
    Screenshot(view.get(), "workbench_cube_hot");
    Child<QComboBox>(*view, "CbPalette")->setCurrentIndex(0);
    Child<QComboBox>(*view, "CbMask")->setCurrentIndex(1);
    Screenshot(view.get(), "workbench_cube");
}

// Maps of the cube open as a cube of maps, written into the working directory; a choice
// that is refused is reported and writes nothing.
TEST_F(CubeViewTest, MapsOpenAsACubeOfMaps) {
    const std::string oldWork = WorkDir;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velt_wbmaps_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    WorkDir = dir.string() + "/";
    {
        // The form: Browse puts the file asked for into the set file field and chooses it.
        TScriptedPresenter asked;
        asked.Answers = {{mrOk, "/data/peaks.spdc"}};
        TWbMapsDialog dlg(TWbMapChoice{});
        Child<QPushButton>(dlg, "BtnBrowseSetFile")->click();
        EXPECT_EQ(dlg.Choice().Kind, TWbMapChoice::mkSetFile);
        EXPECT_EQ(dlg.Choice().SetFile, "/data/peaks.spdc");
        Screenshot(&dlg, "workbench_maps_form");
    }
    TWbView* opened = nullptr;
    QObject::connect(view.get(), &TWbView::OpenViewRequest, [&](TWbView* v) { opened = v; });
    TWbMapChoice choice;
    choice.Kind = TWbMapChoice::mkElements;
    choice.Elements = "fe, Ca";
    view->MakeMaps(choice);
    ASSERT_TRUE(WaitForLongWork());
    auto* maps = qobject_cast<TWbCubeView*>(opened);
    ASSERT_NE(maps, nullptr);
    EXPECT_EQ(maps->FileName(), (dir / "bhvo2_libs_map_maps.img").string());
    EXPECT_EQ(maps->Cube().SizeX(), cube->SizeX());
    ASSERT_GE(maps->Cube().BandNames().size(), 2u);
    EXPECT_EQ(maps->Cube().BandNames().front(), "Fe (range 1)");
    EXPECT_EQ(maps->Cube().SizeL() % 2, 0) << "Fe and Ca in every range";
    EXPECT_TRUE(Child<QLabel>(*maps, "LblLayer")->text().endsWith("— Fe (range 1)"))
        << StdStr(Child<QLabel>(*maps, "LblLayer")->text());
    Screenshot(maps, "workbench_element_maps");
    delete maps;
    TScriptedPresenter presenter;
    choice.Kind = TWbMapChoice::mkDescriptors;
    choice.Descriptors = "  \n";
    opened = nullptr;
    view->MakeMaps(choice);
    ASSERT_TRUE(WaitForLongWork());
    EXPECT_EQ(opened, nullptr);
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("no descriptor string"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir / "bhvo2_libs_map_maps2.img"));
    WorkDir = oldWork;
    std::filesystem::remove_all(dir);
}

// Classes over the band in their lookup colours, written into the working directory, and
// the particles of one class; training on a single mask is refused with the reason.
TEST_F(CubeViewTest, ClassesShownOverTheBandAndTheirParticles) {
    const std::string oldWork = WorkDir;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velt_wbclasses_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    WorkDir = dir.string() + "/";
    TWbClassifyChoice choice;
    choice.Kind = TWbClassifyChoice::ckKMeans;
    choice.K = 3;
    view->MakeClasses(choice);
    ASSERT_TRUE(WaitForLongWork());
    ASSERT_NE(view->Classes(), nullptr);
    const TClassImage& img = *view->Classes();
    EXPECT_EQ(img.NClasses(), 3);
    EXPECT_TRUE(std::filesystem::exists(dir / "bhvo2_libs_map_classes.img"));
    EXPECT_TRUE(std::filesystem::exists(dir / "bhvo2_libs_map_classes_scores.img"));
    EXPECT_EQ(Child<QComboBox>(*view, "CbClass")->count(), 3);
    // The overlay shows each pixel's class in its lookup colour.
    const QImage overlay = ClassOverlay(img);
    const int32_t k = img.Classes[0];
    ASSERT_GT(k, 0);
    const auto c = ClassLookupColor(k);
    EXPECT_EQ(overlay.pixel(0, 0), qRgba(c[0], c[1], c[2], 200));
    Screenshot(view.get(), "workbench_classes");
    TWbView* opened = nullptr;
    QObject::connect(view.get(), &TWbView::OpenViewRequest, [&](TWbView* v) { opened = v; });
    Child<QComboBox>(*view, "CbClass")->setCurrentIndex(k - 1);
    ASSERT_TRUE(view->ClassParticlesClick());
    auto* pv = qobject_cast<TWbParticleView*>(opened);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(ParticleAt(pv->Particles(), 0, 0) > 0, true) << "pixel (0, 0) is of that class";
    delete pv;
    TScriptedPresenter presenter;
    choice.Kind = TWbClassifyChoice::ckMasks;
    choice.Masks = {1};
    view->MakeClasses(choice);
    ASSERT_TRUE(WaitForLongWork());
    EXPECT_EQ(view->Classes(), &img) << "the classes shown stay";
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir / "bhvo2_libs_map_classes2.img"));
    WorkDir = oldWork;
    std::filesystem::remove_all(dir);
}

// Classes trained on a spectra collection's classes (pixels of the cube inside and outside
// the grains mask); a collection that is not there is refused with the reason.
TEST_F(CubeViewTest, ClassesTrainedOnACollection) {
    const std::string oldWork = WorkDir;
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("velt_wbtrain_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    WorkDir = dir.string() + "/";
    const TMetaData& md = cube->MetaData();
    TSpecCollection coll;
    coll.InitCalib(md);
    std::vector<std::pair<int32_t, int32_t>> grain, matrix;
    for (int32_t y = 0; y < cube->SizeY(); ++y)
        for (int32_t x = 0; x < cube->SizeX(); ++x)
            ((md.PixMask(x, y) & 1u) != 0 ? grain : matrix).emplace_back(x, y);
    ASSERT_GE(grain.size(), 4u);
    ASSERT_GE(matrix.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        for (const auto& [cls, px] : {std::pair{1, grain[static_cast<size_t>(i) * 3]},
                                      std::pair{2, matrix[static_cast<size_t>(i) * 5]}})
            coll.AddSpecOfPixel(px.first, px.second, 1, cls, "px", "",
                                cube->ReadSpectrum(px.first, px.second));
    }
    coll.SetClassName(1, "grain");
    coll.SetClassName(2, "matrix");
    const std::string train = (dir / "train.scl").string();
    ASSERT_EQ(coll.Save(train), 0);
    // The form gives the collection back as the choice.
    TWbClassifyChoice initial;
    initial.Kind = TWbClassifyChoice::ckCollection;
    initial.Collection = train;
    const TWbClassifyChoice choice = TWbClassifyDialog(initial, {}).Choice();
    EXPECT_EQ(choice.Kind, TWbClassifyChoice::ckCollection);
    EXPECT_EQ(choice.Collection, train);
    {
        // Browse: the file asked for becomes the training, chosen.
        TScriptedPresenter asked;
        asked.Answers = {{mrOk, train}};
        TWbClassifyDialog dlg(TWbClassifyChoice{}, {});
        Child<QPushButton>(dlg, "BtnBrowseCollection")->click();
        Screenshot(&dlg, "workbench_classify_form");
        EXPECT_EQ(dlg.Choice().Kind, TWbClassifyChoice::ckCollection);
        EXPECT_EQ(dlg.Choice().Collection, train);
    }
    view->MakeClasses(choice);
    ASSERT_TRUE(WaitForLongWork());
    ASSERT_NE(view->Classes(), nullptr);
    const TClassImage& img = *view->Classes();
    EXPECT_EQ(img.ClassNames, (std::vector<std::string>{"grain", "matrix"}));
    // A training pixel of each class is of its class.
    const auto at = [&](const std::pair<int32_t, int32_t>& px) {
        return img.Classes[static_cast<size_t>(px.second) * static_cast<size_t>(img.W) +
                           static_cast<size_t>(px.first)];
    };
    EXPECT_EQ(at(grain[0]), 1);
    EXPECT_EQ(at(matrix[0]), 2);
    TScriptedPresenter presenter;
    TWbClassifyChoice missing = choice;
    missing.Collection = (dir / "none.scl").string();
    view->MakeClasses(missing);
    ASSERT_TRUE(WaitForLongWork());
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("none.scl: no such file"), std::string::npos)
        << presenter.Questions[0].Text;
    WorkDir = oldWork;
    std::filesystem::remove_all(dir);
}

TEST_F(CubeViewTest, BandAnalysedIntoParticles) {
    TWbView* opened = nullptr;
    QObject::connect(view.get(), &TWbView::OpenViewRequest, [&](TWbView* v) { opened = v; });
    const TDouble2DArray band = cube->ReadBand(1);
    double lo = 0, hi = 0;
    ASSERT_TRUE(BandDisplayRange(band, lo, hi));
    Child<QDoubleSpinBox>(*view, "EdRangeLow")->setValue(lo);
    Child<QDoubleSpinBox>(*view, "EdRangeHigh")->setValue(hi + 1);
    ASSERT_TRUE(view->AnalyseBandClick());
    ASSERT_TRUE(WaitForLongWork());
    auto* pv = qobject_cast<TWbParticleView*>(opened);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(pv->Particles().PartImgSizeX(), cube->SizeX());
    EXPECT_GT(pv->Particles().NParticles(), 0);
    // Particles without a file yet are named after the cube, and their files are suggested
    // under that name in the working directory.
    EXPECT_EQ(pv->Caption(), "bhvo2_libs_map_particles");
    EXPECT_EQ(pv->SuggestedPath("csv"), WorkDir + "bhvo2_libs_map_particles.csv");
    EXPECT_EQ(view->SuggestedPath("txt"), WorkDir + "bhvo2_libs_map.txt")
        << "the data's name in the working directory, not beside the sample";
    EXPECT_TRUE(pv->Modified()) << "found particles have no file yet";
    // Every pixel of a particle lies in the range.
    for (int x = 0; x < band.SizeX(); ++x)
        for (int y = 0; y < band.SizeY(); ++y)
            if (ParticleAt(pv->Particles(), x, y) > 0) {
                EXPECT_GE(band[x][y], Child<QDoubleSpinBox>(*view, "EdRangeLow")->value());
                EXPECT_LE(band[x][y], Child<QDoubleSpinBox>(*view, "EdRangeHigh")->value());
            }
    delete pv;
}

}  // namespace
}  // namespace velt
