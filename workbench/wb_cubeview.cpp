// Cube view of the workbench.
#include "workbench/wb_cubeview.h"

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QSplitter>
#include <QVBoxLayout>
#include <QValueAxis>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "core/bm_metadata.h"
#include "particles/bm_particles.h"
#include "platform/environment.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"
#include "uitext/msgdialogs.h"
#include "workbench/wb_imagewidget.h"
#include "workbench/wb_metaview.h"
#include "workbench/wb_partview.h"
#include "workbench/wb_specview.h"
#include "workbench/wb_task.h"
#include "workbench/wb_views.h"

namespace velt {
namespace fs = std::filesystem;

std::string WavelengthUnitAbbrev(const std::string& units) {
    const std::string u = LowerCase(Trim(units));
    if (u == "nanometers" || u == "nanometer" || u == "nm") return "nm";
    if (u == "micrometers" || u == "micrometer" || u == "microns" || u == "um") return "\u00B5m";
    if (u == "millimeters" || u == "mm") return "mm";
    if (u == "wavenumber" || u == "cm-1") return "cm\u207B\u00B9";
    return Trim(units);
}

std::string LayerAxisUnit(const TMetaData& md) {
    const std::string& id = md.DFileAxIds[dimL];
    const size_t open = id.rfind('['), close = id.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return Trim(id.substr(open + 1, close - open - 1));
}

std::string LayerLabel(const TMetaData& md, int32_t layer, const std::string& unit) {
    std::string s = "Layer " + std::to_string(layer) + " / " + std::to_string(md.SizeL()) + ": " +
                    FormatFixed(md.IndexToWorld(dimL, layer), 3);
    if (!unit.empty()) s += " " + unit;
    return s;
}

bool BandDisplayRange(const TDouble2DArray& a, double& lo, double& hi) {
    std::vector<double> v;
    v.reserve(static_cast<size_t>(a.SizeX()) * static_cast<size_t>(a.SizeY()));
    for (int x = 0; x < a.SizeX(); ++x)
        for (int y = 0; y < a.SizeY(); ++y)
            if (std::isfinite(a[x][y])) v.push_back(a[x][y]);
    if (v.empty()) return false;
    auto at = [&](double q) {
        const size_t k = static_cast<size_t>(q * static_cast<double>(v.size() - 1));
        std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
        return v[k];
    };
    lo = at(0.02);
    hi = at(0.98);
    if (!(hi > lo)) hi = lo + 1;
    return true;
}

QImage BandImage(const TDouble2DArray& a, double lo, double hi, const TColorPalette* pal) {
    QImage img(a.SizeX(), a.SizeY(), QImage::Format_RGB32);
    const double scale = (kPaletteSize - 1) / (hi - lo);
    for (int x = 0; x < a.SizeX(); ++x)
        for (int y = 0; y < a.SizeY(); ++y) {
            const double v = a[x][y];
            if (!std::isfinite(v)) {
                img.setPixel(x, y, qRgb(0, 0, 0));
                continue;
            }
            const int row =
                1 + static_cast<int>(std::clamp((v - lo) * scale, 0.0, kPaletteSize - 1.0));
            if (pal) {
                const TColor c = pal->Color(row);
                img.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            } else {
                const int g = (row - 1) * 255 / (kPaletteSize - 1);
                img.setPixel(x, y, qRgb(g, g, g));
            }
        }
    return img;
}

QImage MaskOverlay(const TMetaData& md, int32_t mask, QColor c) {
    if (mask < 1 || mask > kNumPixMasks || md.PixMaskNames(mask).empty()) return {};
    const TInt2DArray& m = md.PixMaskArray();
    QImage img(m.SizeX(), m.SizeY(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    c.setAlpha(110);
    const uint32_t bit = 1u << (mask - 1);
    for (int x = 0; x < m.SizeX(); ++x)
        for (int y = 0; y < m.SizeY(); ++y)
            if (static_cast<uint32_t>(m[x][y]) & bit) img.setPixelColor(x, y, c);
    return img;
}

// ---- view

TWbCubeView::TWbCubeView(std::shared_ptr<TRasterCube> cube, const std::string& fileName,
                         QWidget* parent)
    : TWbView(parent), FCube(std::move(cube)) {
    FFileName = fileName;
    setObjectName("WbCubeView");
    const TMetaData& md = FCube->MetaData();
    FUnit = WavelengthUnitAbbrev(FCube->WavelengthUnits().empty() ? LayerAxisUnit(md)
                                                                  : FCube->WavelengthUnits());
    FWl.resize(static_cast<size_t>(md.SizeL()));
    for (int32_t l = 1; l <= md.SizeL(); ++l)
        FWl[static_cast<size_t>(l - 1)] = md.IndexToWorld(dimL, l);

    Image = new TWbImageWidget(this);
    Image->setObjectName("Image");
    SldLayer = new QSlider(Qt::Horizontal, this);
    SldLayer->setObjectName("SldLayer");
    SldLayer->setRange(1, std::max(1, md.SizeL()));
    LblLayer = new QLabel(this);
    LblLayer->setObjectName("LblLayer");
    LblLayer->setMinimumWidth(260);
    CbPalette = new QComboBox(this);
    CbPalette->setObjectName("CbPalette");
    CbMask = new QComboBox(this);
    CbMask->setObjectName("CbMask");
    CbMask->addItem(TrQ("no mask"), 0);
    for (int32_t k = 1; k <= kNumPixMasks; ++k)
        if (!md.PixMaskNames(k).empty())
            CbMask->addItem(QString("[%1] %2").arg(k).arg(QStr(md.PixMaskNames(k))), k);
    BtnSendPixel = new QPushButton(TrQ("To spectra view"), this);
    BtnSendPixel->setObjectName("BtnSendPixel");
    BtnSendPixel->setEnabled(false);
    EdRangeLow = new QDoubleSpinBox(this);
    EdRangeLow->setObjectName("EdRangeLow");
    EdRangeHigh = new QDoubleSpinBox(this);
    EdRangeHigh->setObjectName("EdRangeHigh");
    for (QDoubleSpinBox* e : {EdRangeLow, EdRangeHigh}) {
        e->setRange(-1e12, 1e12);
        e->setDecimals(2);
    }
    BtnAnalyse = new QPushButton(TrQ("Find particles"), this);
    BtnAnalyse->setObjectName("BtnAnalyse");

    Chart = new QChart;
    Chart->legend()->hide();
    ChartView = new QChartView(Chart, this);
    ChartView->setObjectName("ChartView");
    ChartView->setRenderHint(QPainter::Antialiasing);
    ChartView->setMinimumSize(420, 260);

    auto* bar = new QHBoxLayout;
    bar->addWidget(SldLayer, 1);
    bar->addWidget(LblLayer);
    auto* bar2 = new QHBoxLayout;
    bar2->addWidget(new QLabel(TrQ("Palette:"), this));
    bar2->addWidget(CbPalette);
    bar2->addWidget(new QLabel(TrQ("Mask:"), this));
    bar2->addWidget(CbMask);
    bar2->addStretch(1);
    auto* bar3 = new QHBoxLayout;
    bar3->addWidget(BtnSendPixel);
    bar3->addStretch(1);
    bar3->addWidget(new QLabel(TrQ("Value range:"), this));
    bar3->addWidget(EdRangeLow);
    bar3->addWidget(EdRangeHigh);
    bar3->addWidget(BtnAnalyse);
    auto* right = new QWidget(this);
    auto* rl = new QVBoxLayout(right);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(ChartView, 1);
    rl->addLayout(bar3);
    auto* split = new QSplitter(this);
    split->addWidget(Image);
    split->addWidget(right);
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto* lay = new QVBoxLayout(this);
    lay->addLayout(bar);
    lay->addLayout(bar2);
    lay->addWidget(split, 1);

    RefreshColorMaps();
    connect(SldLayer, &QSlider::valueChanged, this, [this](int l) { ShowLayer(l); });
    connect(CbPalette, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetPalette(i <= 0 ? std::string() : StdStr(CbPalette->itemText(i))); });
    connect(CbMask, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetMask(CbMask->itemData(i).toInt()); });
    connect(Image, &TWbImageWidget::PixelHovered, this,
            [this](int x, int y) { ShowSpectrum(x, y, false); });
    connect(Image, &TWbImageWidget::PixelClicked, this,
            [this](int x, int y) { ShowSpectrum(x, y, true); });
    connect(BtnSendPixel, &QPushButton::clicked, this, [this] { SendPixelClick(); });
    connect(BtnAnalyse, &QPushButton::clicked, this, [this] { AnalyseBandClick(); });
    PlotSpectrum();
    ShowLayer(1);
}

TWbCubeView::~TWbCubeView() = default;

void TWbCubeView::RefreshColorMaps() {
    const QString current = CbPalette->currentText();
    CbPalette->blockSignals(true);
    CbPalette->clear();
    CbPalette->addItem(TrQ("grey scale"));
    for (const std::string& n : ColorMapList) CbPalette->addItem(QStr(n));
    const int i = CbPalette->findText(current);
    CbPalette->setCurrentIndex(std::max(0, i));
    CbPalette->blockSignals(false);
}

void TWbCubeView::SetPalette(const std::string& name) {
    FPalette.reset();
    if (!name.empty()) {
        TColorPalette pal;
        try {
            ReadColMapFile(fs::path(WorkDir) / "colormaps" / name, pal);
            FPalette = pal;
        } catch (const std::exception& e) {
            ShowFileError("MSG_WB_CANNOT_OPEN", name, e.what());
        }
    }
    Repaint();
}

void TWbCubeView::SetMask(int32_t k) {
    FMask = k;
    Image->SetOverlay(MaskOverlay(FCube->MetaData(), k, QColor(255, 40, 40)));
}

void TWbCubeView::ShowLayer(int32_t layer) {
    LblLayer->setText(QStr(LayerLabel(FCube->MetaData(), layer, FUnit)));
    if (SldLayer->value() != layer) {
        QSignalBlocker b(SldLayer);
        SldLayer->setValue(layer);
    }
    if (FBandBusy) {
        FPendingLayer = layer;
        return;
    }
    StartBandRead(layer);
}

void TWbCubeView::StartBandRead(int32_t layer) {
    struct TResult {
        std::shared_ptr<TDouble2DArray> Band;
        std::string Error;
    };
    FBandBusy = true;
    auto* w = new QFutureWatcher<TResult>(this);
    connect(w, &QFutureWatcher<TResult>::finished, this, [this, w, layer] {
        const TResult r = w->result();
        w->deleteLater();
        BandArrived(layer, r.Band, r.Error);
    });
    std::shared_ptr<TRasterCube> cube = FCube;
    w->setFuture(QtConcurrent::run([cube, layer]() {
        TResult r;
        try {
            r.Band = std::make_shared<TDouble2DArray>(cube->ReadBand(layer));
        } catch (const std::exception& e) {
            r.Error = e.what();
        }
        return r;
    }));
}

void TWbCubeView::BandArrived(int32_t layer, std::shared_ptr<TDouble2DArray> band,
                              const std::string& error) {
    FBandBusy = false;
    if (!error.empty() && !FErrorShown) {
        FErrorShown = true;  // one message, not one per slider step
        ShowFileError("MSG_WB_CANNOT_READ", FFileName, error);
    }
    if (band) {
        FBand = std::move(band);
        FShownLayer = layer;
        if (!BandDisplayRange(*FBand, FLo, FHi)) {
            FLo = 0;
            FHi = 1;
        }
        EdRangeLow->setValue(FLo + 0.5 * (FHi - FLo));
        EdRangeHigh->setValue(FHi);
        Repaint();
    }
    if (FPendingLayer) {
        const int32_t next = *FPendingLayer;
        FPendingLayer.reset();
        if (next != FShownLayer) StartBandRead(next);
    }
}

void TWbCubeView::Repaint() {
    if (!FBand) return;
    Image->SetImage(BandImage(*FBand, FLo, FHi, FPalette ? &*FPalette : nullptr));
}

void TWbCubeView::ShowSpectrum(int32_t x, int32_t y, bool pin) {
    if (pin) {
        FPinned = {x, y};
        BtnSendPixel->setEnabled(true);
    }
    emit Message(QString("x %1, y %2").arg(x + 1).arg(y + 1) +
                 (FBand ? QString(": %1").arg((*FBand).Get(x, y), 0, 'g', 6) : QString()));
    if (FSpecBusy) {
        FPendingPixel = std::make_pair(x, y);
        return;
    }
    StartSpectrumRead(x, y);
}

void TWbCubeView::StartSpectrumRead(int32_t x, int32_t y) {
    struct TResult {
        std::shared_ptr<TDoubleArray> Spec;
        std::string Error;
    };
    FSpecBusy = true;
    auto* w = new QFutureWatcher<TResult>(this);
    connect(w, &QFutureWatcher<TResult>::finished, this, [this, w, x, y] {
        const TResult r = w->result();
        w->deleteLater();
        SpectrumArrived(x, y, r.Spec, r.Error);
    });
    std::shared_ptr<TRasterCube> cube = FCube;
    w->setFuture(QtConcurrent::run([cube, x, y]() {
        TResult r;
        try {
            r.Spec = std::make_shared<TDoubleArray>(cube->ReadSpectrum(x, y));
        } catch (const std::exception& e) {
            r.Error = e.what();
        }
        return r;
    }));
}

void TWbCubeView::SpectrumArrived(int32_t x, int32_t y, std::shared_ptr<TDoubleArray> s,
                                  const std::string& error) {
    FSpecBusy = false;
    if (!error.empty() && !FErrorShown) {
        FErrorShown = true;
        ShowFileError("MSG_WB_CANNOT_READ", FFileName, error);
    }
    if (s) {
        FSpectrum = std::move(*s);
        FShownPixel = {x, y};
        PlotSpectrum();
    }
    if (FPendingPixel) {
        const auto next = *FPendingPixel;
        FPendingPixel.reset();
        if (next != FShownPixel) StartSpectrumRead(next.first, next.second);
    }
}

void TWbCubeView::PlotSpectrum() {
    Chart->removeAllSeries();
    for (QAbstractAxis* a : Chart->axes()) {
        Chart->removeAxis(a);
        delete a;
    }
    auto* ax = new QValueAxis;
    ax->setTitleText(FUnit.empty() ? TrQ("Wavelength") : TrQ("Wavelength [<%1%>]", {FUnit}));
    ax->setLabelFormat("%.0f");
    auto* ay = new QValueAxis;
    ay->setTitleText(TrQ("Intensity [counts]"));
    ay->setLabelFormat("%.3g");
    Chart->addAxis(ax, Qt::AlignBottom);
    Chart->addAxis(ay, Qt::AlignLeft);
    auto* series = new QLineSeries;
    QList<QPointF> pts;
    double ymin = 0, ymax = 1;
    bool first = true;
    for (size_t i = 0; i < FSpectrum.size() && i < FWl.size(); ++i) {
        if (!std::isfinite(FSpectrum[i])) continue;
        pts.append(QPointF(FWl[i], FSpectrum[i]));
        ymin = first ? FSpectrum[i] : std::min(ymin, FSpectrum[i]);
        ymax = first ? FSpectrum[i] : std::max(ymax, FSpectrum[i]);
        first = false;
    }
    series->replace(pts);
    Chart->addSeries(series);
    series->attachAxis(ax);
    series->attachAxis(ay);
    if (!FWl.empty())
        ax->setRange(*std::min_element(FWl.begin(), FWl.end()),
                     *std::max_element(FWl.begin(), FWl.end()));
    if (ymax <= ymin) ymax = ymin + 1;
    ay->setRange(ymin, ymax + 0.05 * (ymax - ymin));
    Chart->setTitle(
        FShownPixel.first < 0
            ? TrQ("Move the mouse over the image")
            : QString("x %1, y %2").arg(FShownPixel.first + 1).arg(FShownPixel.second + 1));
}

void TWbCubeView::SendPixelClick() {
    if (FPinned.first < 0) return;
    TWbSpectraSet set;
    set.WlUnit = FUnit.empty() ? "layer" : FUnit;
    TWbSpectrum s;
    s.Name = fs::path(FFileName).stem().string() + " x" + std::to_string(FPinned.first + 1) + " y" +
             std::to_string(FPinned.second + 1);
    s.Wl = FWl;
    try {
        s.Values = FCube->ReadSpectrum(FPinned.first, FPinned.second);
    } catch (const std::exception& e) {
        ShowFileError("MSG_WB_CANNOT_READ", FFileName, e.what());
        return;
    }
    const std::string caption = s.Name;
    set.Items.push_back(std::move(s));
    emit OpenViewRequest(new TWbSpectraView(std::move(set), "", caption));
}

bool TWbCubeView::AnalyseBandClick() {
    if (!FBand) return false;
    const double lo = EdRangeLow->value(), hi = EdRangeHigh->value();
    auto parts = std::make_unique<TParticles>();
    std::shared_ptr<TDouble2DArray> band = FBand;
    const int32_t layer = FShownLayer;
    int32_t found = 0;
    const bool done = RunLongWork(this, TrQ("Finding particles..."), [&](TWbProgress&) {
        int32_t cls = 0;
        found =
            parts->AnalyseAndAppend(*band, TBool2DArray(), lo, hi, 1, cls,
                                    "layer " + std::to_string(layer), "L" + std::to_string(layer));
    });
    if (!done) return false;
    if (found <= 0) {
        MessageDialog(TranslateText("MSG_WB_NO_PARTICLES"), mtInformation, MsgDlgButtons({mbOK}),
                      0);
        return false;
    }
    const std::string dataId = fs::path(FFileName).stem().string();
    auto* v = new TWbParticleView(std::move(parts), "", dataId, "");
    emit OpenViewRequest(v);
    return true;
}

QString TWbCubeView::StatusText() const {
    return QStr(FFileName) + QString("  %1 x %2 x %3, %4, %5")
                                 .arg(FCube->SizeX())
                                 .arg(FCube->SizeY())
                                 .arg(FCube->SizeL())
                                 .arg(QStr(FCube->DataType()))
                                 .arg(QStr(FCube->Interleave()));
}

std::shared_ptr<TRasterCube> OpenCube(const std::string& path) {
    auto cube = std::make_shared<TRasterCube>();
    cube->Open(path);
    if (cube->VeltFileLoaded()) LoadMaskFileBeside(cube->MetaData(), cube->FileName());
    return cube;
}

TWbViewMaker LoadCubeForView(const std::string& path, TWbProgress& progress, std::string& reason) {
    std::shared_ptr<TRasterCube> cube;
    progress.SetPercent(10);
    try {
        cube = OpenCube(path);
    } catch (const std::exception& e) {
        reason = e.what();
        return {};
    }
    return [cube, path]() -> TWbView* { return new TWbCubeView(cube, path); };
}

TWbViewMaker LoadSpecLibForView(const std::string& path, TWbProgress& progress,
                                std::string& reason) {
    TSpecCollection coll;
    progress.SetPercent(10);
    try {
        ReadEnviSpecLib(path, coll);
    } catch (const std::exception& e) {
        reason = e.what();
        return {};
    }
    auto holder = std::make_shared<TWbSpectraSet>(SpectraFromCollection(coll));
    return [holder, path]() -> TWbView* { return new TWbSpectraView(std::move(*holder), path); };
}

}  // namespace velt
