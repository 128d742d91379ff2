// Cube view: the display rules (units, layer text, display range, palette colours, mask
// overlay) and the view on the sample LIBS map: layers and spectra read off the GUI
// thread, the pixel sent to a spectra view, a band analysed into particles.
#include <gtest/gtest.h>

#include <QChart>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QValueAxis>
#include <cmath>

#include "core/bm_metadata.h"
#include "particles/bm_particles.h"
#include "platform/numbers.h"
#include "raster/bm_rastercube.h"
#include "wb_test_util.h"
#include "workbench/wb_cubeview.h"
#include "workbench/wb_imagewidget.h"
#include "workbench/wb_partview.h"
#include "workbench/wb_specview.h"

namespace velt {
namespace {

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TWbTestEnvironment);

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
    EXPECT_EQ(view->SldLayer->maximum(), cube->SizeL());
    EXPECT_EQ(view->Image->Image().size(), QSize(cube->SizeX(), cube->SizeY()));
    // Several moves in a row: the last one is what ends up on screen.
    for (int l : {10, 200, 1234}) view->SldLayer->setValue(l);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedLayer() == 1234; }));
    const std::string wl = FormatFixed(cube->MetaData().IndexToWorld(dimL, 1234), 3);
    EXPECT_EQ(view->LblLayer->text().toStdString(),
              "Layer 1234 / " + std::to_string(cube->SizeL()) + ": " + wl + " nm");
    // The picture is the band in grey: brightest where the band is largest.
    const TDouble2DArray band = cube->ReadBand(1234);
    int bx = 0, by = 0;
    for (int x = 0; x < band.SizeX(); ++x)
        for (int y = 0; y < band.SizeY(); ++y)
            if (band[x][y] > band[bx][by]) bx = x, by = y;
    EXPECT_EQ(view->Image->Image().pixel(bx, by), qRgb(255, 255, 255));
}

TEST_F(CubeViewTest, SpectrumUnderTheCursor) {
    view->ShowSpectrum(5, 7, false);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedPixel() == std::make_pair(5, 7); }));
    EXPECT_EQ(view->DisplayedSpectrum(), cube->ReadSpectrum(5, 7));
    ASSERT_EQ(view->Chart->series().size(), 1);
    const auto ax = view->Chart->axes(Qt::Horizontal);
    ASSERT_EQ(ax.size(), 1);
    EXPECT_EQ(ax[0]->titleText(), "Wavelength [nm]");
    EXPECT_FALSE(view->BtnSendPixel->isEnabled()) << "hovering pins nothing";
}

TEST_F(CubeViewTest, PixelGoesToASpectraView) {
    TWbView* opened = nullptr;
    QObject::connect(view.get(), &TWbView::OpenViewRequest, [&](TWbView* v) { opened = v; });
    view->ShowSpectrum(8, 9, true);
    ASSERT_TRUE(view->BtnSendPixel->isEnabled());
    view->SendPixelClick();
    auto* sv = qobject_cast<TWbSpectraView*>(opened);
    ASSERT_NE(sv, nullptr);
    ASSERT_EQ(sv->Spectra().Items.size(), 1u);
    EXPECT_EQ(sv->Spectra().Items[0].Values, cube->ReadSpectrum(8, 9));
    EXPECT_EQ(sv->Spectra().Items[0].Wl.back(), cube->MetaData().IndexToWorld(dimL, cube->SizeL()));
    EXPECT_EQ(sv->Caption(), "bhvo2_libs_map x9 y10");
    delete sv;
}

TEST_F(CubeViewTest, PaletteMaskAndScreenshot) {
    ASSERT_GE(view->CbMask->count(), 2) << "the sample's mask \"grains\"";
    view->CbMask->setCurrentIndex(1);
    // The mask words come from the mask file beside the cube: the grains are marked.
    const TInt2DArray& words = cube->MetaData().PixMaskArray();
    int marked = 0;
    for (int x = 0; x < words.SizeX(); ++x)
        for (int y = 0; y < words.SizeY(); ++y) marked += words[x][y] & 1;
    EXPECT_GT(marked, 20);
    view->SldLayer->setValue(3000);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedLayer() == 3000; }));
    view->ShowSpectrum(8, 9, true);
    ASSERT_TRUE(WaitUntil([&] { return view->DisplayedPixel() == std::make_pair(8, 9); }));
    Screenshot(view.get(), "workbench_cube");
}

TEST_F(CubeViewTest, BandAnalysedIntoParticles) {
    TWbView* opened = nullptr;
    QObject::connect(view.get(), &TWbView::OpenViewRequest, [&](TWbView* v) { opened = v; });
    const TDouble2DArray band = cube->ReadBand(1);
    double lo = 0, hi = 0;
    ASSERT_TRUE(BandDisplayRange(band, lo, hi));
    view->EdRangeLow->setValue(lo);
    view->EdRangeHigh->setValue(hi + 1);
    ASSERT_TRUE(view->AnalyseBandClick());
    auto* pv = qobject_cast<TWbParticleView*>(opened);
    ASSERT_NE(pv, nullptr);
    EXPECT_EQ(pv->Particles().PartImgSizeX(), cube->SizeX());
    EXPECT_GT(pv->Particles().NParticles(), 0);
    // Every pixel of a particle lies in the range.
    for (int x = 0; x < band.SizeX(); ++x)
        for (int y = 0; y < band.SizeY(); ++y)
            if (ParticleAt(pv->Particles(), x, y) > 0) {
                EXPECT_GE(band[x][y], view->EdRangeLow->value());
                EXPECT_LE(band[x][y], view->EdRangeHigh->value());
            }
    delete pv;
}

}  // namespace
}  // namespace velt
