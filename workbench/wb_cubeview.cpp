// Cube view of the workbench.
#include "workbench/wb_cubeview.h"

#include <unistd.h>

#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QSplitter>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "analysis/bm_classfiles.h"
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
#include "workbench/wb_open.h"
#include "workbench/wb_partview.h"
#include "workbench/wb_specview.h"
#include "workbench/wb_task.h"

namespace velt {
namespace fs = std::filesystem;

std::string WavelengthUnitAbbrev(const std::string& units) {
    const std::string u = LowerCase(Trim(units));
    if (u == "nanometers" || u == "nanometer" || u == "nm") return "nm";
    if (u == "micrometers" || u == "micrometer" || u == "microns" || u == "um") return "\u00B5m";
    if (u == "millimeters" || u == "mm") return "mm";
    if (u == "wavenumber" || u == "cm-1") return "cm\u207B\u00B9";
    if (u == "unknown") return {};  // ENVI's word for an axis without a unit (maps, indices)
    return Trim(units);
}

std::string LayerAxisUnit(const TMetaData& md) {
    const std::string& id = md.DFileAxIds[dimL];
    const size_t open = id.rfind('['), close = id.rfind(']');
    if (open == std::string::npos || close == std::string::npos || close < open) return {};
    return Trim(id.substr(open + 1, close - open - 1));
}

bool LayerNumbersAxis(const TMetaData& md) {
    for (int32_t l = 1; l <= md.SizeL(); ++l)
        if (md.IndexToWorld(dimL, l) != l) return false;
    return true;
}

std::string LayerLabel(const TMetaData& md, int32_t layer, const std::string& unit) {
    std::string s = "Layer " + std::to_string(layer) + " / " + std::to_string(md.SizeL());
    const double world = md.IndexToWorld(dimL, layer);
    if (!unit.empty() || world != layer) s += ": " + FormatFixed(world, 3);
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

bool WorthWalkingCube(uint64_t dataBytes, bool mapped, uint64_t memoryBytes) {
    return mapped && dataBytes <= memoryBytes / 2;
}

// ---- view

// What the user's reads and the background walk share: the walk reads a band only while
// no read of the user's runs, and waits on Turn (no polling) until then.
struct TWbCubeView::TReadState {
    std::mutex Lock;
    std::condition_variable Turn;     // a user read ended, or the view closes
    int UserReads = 0;                // reads of the user's running (under Lock)
    bool Stop = false;                // the view is closing: the walk ends (under Lock)
    std::atomic<bool> Walked{false};  // the walk has ended
    bool WalkStarted = false;         // GUI thread only

    // Counts a read of the user's for as long as it lives.
    struct TUserRead {
        explicit TUserRead(TReadState& s) : S(s) {
            const std::lock_guard<std::mutex> g(S.Lock);
            ++S.UserReads;
        }
        ~TUserRead() {
            {
                const std::lock_guard<std::mutex> g(S.Lock);
                --S.UserReads;
            }
            S.Turn.notify_all();
        }
        TUserRead(const TUserRead&) = delete;
        TUserRead& operator=(const TUserRead&) = delete;
        TReadState& S;
    };
    // The walk's turn: waits until no user read runs; false when the view closes.
    bool WaitForTurn() {
        std::unique_lock<std::mutex> g(Lock);
        Turn.wait(g, [this] { return UserReads == 0 || Stop; });
        return !Stop;
    }
    void RequestStop() {
        {
            const std::lock_guard<std::mutex> g(Lock);
            Stop = true;
        }
        Turn.notify_all();
    }
};

TWbCubeView::TWbCubeView(std::shared_ptr<TRasterCube> cube, const std::string& fileName,
                         QWidget* parent)
    : TWbView(parent), FCube(std::move(cube)), FReads(std::make_shared<TReadState>()) {
    // The band and spectrum reads: only the latest request of each counts.
    FBandReads = std::make_unique<TBandRead>(
        [cube = FCube, reads = FReads](const int32_t& layer) {
            const TReadState::TUserRead counted(*reads);
            return cube->ReadBand(layer);
        },
        [this](const int32_t& layer, std::shared_ptr<TDouble2DArray> band,
               const std::string& error) { BandArrived(layer, std::move(band), error); });
    FSpectrumReads = std::make_unique<TSpectrumRead>(
        [cube = FCube, reads = FReads](const std::pair<int32_t, int32_t>& px) {
            const TReadState::TUserRead counted(*reads);
            // Until the walk has mapped the cube's pages, reading past the mapping is far
            // quicker for a BSQ spectrum (one page per layer).
            return reads->Walked ? cube->ReadSpectrum(px.first, px.second)
                                 : cube->ReadSpectrumDirect(px.first, px.second);
        },
        [this](const std::pair<int32_t, int32_t>& px, std::shared_ptr<TDoubleArray> spec,
               const std::string& error) { SpectrumArrived(px.first, px.second, spec, error); });
    FFileName = fileName;
    setObjectName("WbCubeView");
    const TMetaData& md = FCube->MetaData();
    FUnit = WavelengthUnitAbbrev(FCube->WavelengthUnits().empty() ? LayerAxisUnit(md)
                                                                  : FCube->WavelengthUnits());
    FWl.resize(static_cast<size_t>(md.SizeL()));
    for (int32_t l = 1; l <= md.SizeL(); ++l)
        FWl[static_cast<size_t>(l - 1)] = md.IndexToWorld(dimL, l);
    FRanges = FindSpectrometerRanges(FWl);

    Image = new TWbImageWidget(this);
    Image->setObjectName("Image");
    SldLayer = new QSlider(Qt::Horizontal, this);
    SldLayer->setObjectName("SldLayer");
    SldLayer->setRange(1, std::max(1, md.SizeL()));
    LblLayer = new QLabel(this);
    LblLayer->setObjectName("LblLayer");
    LblLayer->setMinimumWidth(260);
    EdLayer = new QSpinBox(this);
    EdLayer->setObjectName("EdLayer");
    EdLayer->setRange(1, std::max(1, md.SizeL()));
    EdLayer->setPrefix(TrQ("layer "));
    EdWavelength = new QDoubleSpinBox(this);
    EdWavelength->setObjectName("EdWavelength");
    EdWavelength->setDecimals(3);
    EdWavelength->setKeyboardTracking(false);  // a typed position counts once it is complete
    if (!FWl.empty()) {
        const auto [lo, hi] = std::minmax_element(FWl.begin(), FWl.end());
        EdWavelength->setRange(*lo, *hi);
    }
    if (!FUnit.empty()) EdWavelength->setSuffix(" " + QStr(FUnit));
    // On an axis of layer numbers the layer field says it all.
    if (FUnit.empty() && LayerNumbersAxis(md)) EdWavelength->hide();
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
    BtnMaps = new QPushButton(TrQ("Maps..."), this);
    BtnMaps->setObjectName("BtnMaps");
    BtnMaps->setToolTip(TrQ("Descriptor or element maps of the whole cube"));
    BtnClassify = new QPushButton(TrQ("Classify..."), this);
    BtnClassify->setObjectName("BtnClassify");
    BtnClassify->setToolTip(TrQ("Classes of every pixel, trained on masks or by k-means"));
    CbClass = new QComboBox(this);
    CbClass->setObjectName("CbClass");
    CbClass->setEnabled(false);
    CbClass->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    BtnClassParticles = new QPushButton(TrQ("Particles of class"), this);
    BtnClassParticles->setObjectName("BtnClassParticles");
    BtnClassParticles->setEnabled(false);

    Chart = new QChart;
    Chart->legend()->hide();
    CreatePlot();
    ChartView = new QChartView(Chart, this);
    ChartView->setObjectName("ChartView");
    ChartView->setRenderHint(QPainter::Antialiasing);
    ChartView->setMinimumSize(420, 260);

    auto* bar = new QHBoxLayout;
    bar->addWidget(SldLayer, 1);
    bar->addWidget(EdLayer);
    bar->addWidget(EdWavelength);
    bar->addWidget(LblLayer);
    auto* bar2 = new QHBoxLayout;
    bar2->addWidget(new QLabel(TrQ("Palette:"), this));
    bar2->addWidget(CbPalette);
    bar2->addWidget(new QLabel(TrQ("Mask:"), this));
    bar2->addWidget(CbMask);
    bar2->addStretch(1);
    bar2->addWidget(BtnMaps);
    bar2->addWidget(BtnClassify);
    bar2->addWidget(CbClass);
    bar2->addWidget(BtnClassParticles);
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
    connect(EdLayer, &QSpinBox::valueChanged, this, [this](int l) { ShowLayer(l); });
    connect(EdWavelength, &QDoubleSpinBox::valueChanged, this, [this](double w) {
        // The nearest layer: ranges of a spectrometer may overlap, so the axis is searched.
        const auto near = std::min_element(FWl.begin(), FWl.end(), [w](double a, double b) {
            return std::abs(a - w) < std::abs(b - w);
        });
        if (near != FWl.end()) ShowLayer(static_cast<int32_t>(near - FWl.begin()) + 1);
    });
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
    connect(BtnMaps, &QPushButton::clicked, this, [this] { MapsClick(); });
    connect(BtnClassify, &QPushButton::clicked, this, [this] { ClassifyClick(); });
    connect(BtnClassParticles, &QPushButton::clicked, this, [this] { ClassParticlesClick(); });
    PlotSpectrum();
    ShowLayer(1);
}

TWbCubeView::~TWbCubeView() {
    FReads->RequestStop();
    if (FWalkPool) FWalkPool->waitForDone();  // at most the band being read
}

bool TWbCubeView::CubeWalked() const { return FReads->Walked; }

void TWbCubeView::CreatePlot() {
    FAxisX = new QValueAxis;
    if (!FUnit.empty())
        FAxisX->setTitleText(TrQ("Wavelength [<%1%>]", {FUnit}));
    else
        FAxisX->setTitleText(LayerNumbersAxis(FCube->MetaData()) ? TrQ("Layer")
                                                                 : TrQ("Wavelength"));
    FAxisX->setLabelFormat("%.0f");
    FAxisY = new QValueAxis;
    // A map's values are scores or descriptor values, not counts.
    FAxisY->setTitleText(LayerNumbersAxis(FCube->MetaData()) ? TrQ("Value")
                                                             : TrQ("Intensity [counts]"));
    FAxisY->setLabelFormat("%.3g");
    Chart->addAxis(FAxisX, Qt::AlignBottom);
    Chart->addAxis(FAxisY, Qt::AlignLeft);
    if (!FWl.empty())
        SetRangeWithRoundTicks(FAxisX, *std::min_element(FWl.begin(), FWl.end()),
                               *std::max_element(FWl.begin(), FWl.end()), 6);
    // One series per spectrometer range, all in the colour of the first.
    for (size_t k = 0; k < std::max<size_t>(1, FRanges.size()); ++k) {
        auto* series = new QLineSeries;
        Chart->addSeries(series);
        series->attachAxis(FAxisX);
        series->attachAxis(FAxisY);
        if (!FSeries.empty()) series->setPen(FSeries.front()->pen());
        FSeries.push_back(series);
    }
    // A wider plot shows more detail of the thinned line.
    connect(Chart, &QChart::plotAreaChanged, this, [this](const QRectF& r) {
        if (static_cast<int>(r.width()) != FPlotColumns) PlotSpectrum();
    });
}

void TWbCubeView::RefreshColorMaps() {
    const QString current = CbPalette->currentText();
    CbPalette->blockSignals(true);
    CbPalette->clear();
    CbPalette->addItem(TrQ("grey scale"));
    for (const TFactoryPalette& f : FactoryPalettes()) CbPalette->addItem(QStr(f.Name));
    for (const std::string& n : ColorMapList) CbPalette->addItem(QStr(n));
    const int i = CbPalette->findText(current);
    CbPalette->setCurrentIndex(std::max(0, i));
    CbPalette->blockSignals(false);
}

void TWbCubeView::SetPalette(const std::string& name) {
    FPalette.reset();
    if (const TColorPalette* factory = FindFactoryPalette(name)) {
        FPalette = *factory;
    } else if (!name.empty()) {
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
    std::string label = LayerLabel(FCube->MetaData(), layer, FUnit);
    // Maps name their bands ("Fe (range 1)"): such a name says more than the layer's
    // position; the generic "Band N" of many writers does not.
    const std::vector<std::string>& names = FCube->BandNames();
    if (layer >= 1 && static_cast<size_t>(layer) <= names.size()) {
        const std::string& name = names[static_cast<size_t>(layer - 1)];
        if (!name.empty() && name != "Band " + std::to_string(layer)) label += " — " + name;
    }
    LblLayer->setText(QStr(label));
    {
        const QSignalBlocker b1(SldLayer), b2(EdLayer), b3(EdWavelength);
        SldLayer->setValue(layer);
        EdLayer->setValue(layer);
        if (layer >= 1 && static_cast<size_t>(layer) <= FWl.size())
            EdWavelength->setValue(FWl[static_cast<size_t>(layer - 1)]);
    }
    FBandReads->Request(layer);
}

void TWbCubeView::BandArrived(int32_t layer, std::shared_ptr<TDouble2DArray> band,
                              const std::string& error) {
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
        StartCubeWalk();
    }
}

void TWbCubeView::Repaint() {
    if (!FBand) return;
    Image->SetImage(BandImage(*FBand, FLo, FHi, FPalette ? &*FPalette : nullptr));
}

void TWbCubeView::ShowSpectrum(int32_t x, int32_t y, bool pin) {
    if (pin) {
        FPinned = {x, y};
        Image->SetMarker(x, y);
        BtnSendPixel->setEnabled(true);
    }
    emit Message(QString("x %1, y %2").arg(x).arg(y) +
                 (FBand ? QString(": %1").arg((*FBand).Get(x, y), 0, 'g', 6) : QString()));
    FSpectrumReads->Request({x, y});
}

void TWbCubeView::SpectrumArrived(int32_t x, int32_t y, std::shared_ptr<TDoubleArray> s,
                                  const std::string& error) {
    if (!error.empty() && !FErrorShown) {
        FErrorShown = true;
        ShowFileError("MSG_WB_CANNOT_READ", FFileName, error);
    }
    if (s) {
        FSpectrum = std::move(*s);
        FShownPixel = {x, y};
        PlotSpectrum();
    }
}

void TWbCubeView::PlotSpectrum() {
    FPlotColumns = std::max(1, static_cast<int>(Chart->plotArea().width()));
    const std::vector<QList<QPointF>> parts = SpectrumPlotPoints(FWl, FSpectrum, FRanges);
    double ymin = 0, ymax = 1;
    bool first = true;
    for (size_t k = 0; k < FSeries.size(); ++k) {
        if (k >= parts.size()) {
            FSeries[k]->clear();
            continue;
        }
        for (const QPointF& p : parts[k]) {
            ymin = first ? p.y() : std::min(ymin, p.y());
            ymax = first ? p.y() : std::max(ymax, p.y());
            first = false;
        }
        // A stroke through all 6000 points of a LIBS spectrum costs the GUI thread more
        // than the read; the screen shows no more than the thinned line.
        FSeries[k]->replace(ThinForPlot(parts[k], FAxisX->min(), FAxisX->max(), FPlotColumns));
    }
    if (ymax <= ymin) ymax = ymin + 1;
    SetRangeWithRoundTicks(FAxisY, ymin, ymax + 0.05 * (ymax - ymin), 6);
    Chart->setTitle(FShownPixel.first < 0
                        ? TrQ("Move the mouse over the image")
                        : QString("x %1, y %2").arg(FShownPixel.first).arg(FShownPixel.second));
}

// After the first band: every band read once on a thread of its own, the user's reads
// first. On a mapped cube that leaves every page mapped, so a spectrum costs a fraction
// of a millisecond instead of one page fault per layer.
void TWbCubeView::StartCubeWalk() {
    if (FReads->WalkStarted) return;
    FReads->WalkStarted = true;
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    const uint64_t memory = pages > 0 && pageSize > 0
                                ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize)
                                : 0;
    const uint64_t bytes =
        static_cast<uint64_t>(FCube->SizeX()) * static_cast<uint64_t>(FCube->SizeY()) *
        static_cast<uint64_t>(FCube->SizeL()) * static_cast<uint64_t>(FCube->BytesPerValue());
    if (!WorthWalkingCube(bytes, FCube->UsesVirtualMemory(), memory)) return;
    FWalkPool = std::make_unique<QThreadPool>();
    FWalkPool->setMaxThreadCount(1);
    FWalkPool->start([cube = FCube, reads = FReads] {
        // Each band as the file holds it (its rows, its type): the pages are touched, no
        // value is converted or turned into [x][y].
        std::vector<unsigned char> band(static_cast<size_t>(cube->SizeX()) *
                                        static_cast<size_t>(cube->SizeY()) *
                                        static_cast<size_t>(cube->BytesPerValue()));
        try {
            for (int32_t l = 1; l <= cube->SizeL() && reads->WaitForTurn(); ++l)
                cube->ReadBandRows(l, band.data());
        } catch (const std::exception&) {
            // The walk only stops: the user's own read of that band reports the failure.
        }
        reads->Walked = true;
    });
}

void TWbCubeView::SendPixelClick() {
    if (FPinned.first < 0) return;
    TWbSpectraSet set;
    set.WlUnit = FUnit.empty() ? "layer" : FUnit;
    TWbSpectrum s;
    s.Name = fs::path(FFileName).stem().string() + " x" + std::to_string(FPinned.first) + " y" +
             std::to_string(FPinned.second);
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
    // Handed to the particle view when the work has ended.
    auto parts = std::make_shared<std::unique_ptr<TParticles>>(std::make_unique<TParticles>());
    auto found = std::make_shared<int32_t>(0);
    StartLongWork(
        this, TrQ("Finding particles..."),
        [parts, found, band = FBand, layer = FShownLayer, lo, hi](TWbProgress&) {
            int32_t cls = 0;
            *found = (*parts)->AnalyseAndAppend(*band, TBool2DArray(), lo, hi, 1, cls,
                                                "layer " + std::to_string(layer),
                                                "L" + std::to_string(layer));
        },
        [this, parts, found](bool completed, const std::string& error) {
            if (!completed) return;
            if (!error.empty()) return ShowFileError("MSG_WB_CANNOT_READ", FFileName, error);
            if (*found <= 0) {
                MessageDialog(TranslateText("MSG_WB_NO_PARTICLES"), mtInformation,
                              MsgDlgButtons({mbOK}), 0);
                return;
            }
            const std::string dataId = fs::path(FFileName).stem().string();
            emit OpenViewRequest(new TWbParticleView(std::move(*parts), "", dataId, ""));
        });
    return true;
}

void TWbCubeView::MapsClick() {
    TWbMapsDialog dlg(FMapChoice, this);
    if (dlg.exec() != QDialog::Accepted) return;
    FMapChoice = dlg.Choice();
    MakeMaps(FMapChoice);
}

// What a making of maps or classes hands back from the worker thread.
struct TWbCubeView::TMade {
    bool Made = false;
    std::string Reason;  // why not made ("" when cancelled)
    TClassImage Classes;
};

void TWbCubeView::MakeMaps(const TWbMapChoice& choice) {
    const std::string out = DerivedFileFor(FFileName, WorkDir, "maps");
    auto made = std::make_shared<TMade>();
    StartLongWork(
        this, TrQ("Making maps..."),
        [made, cube = FCube, choice, out](TWbProgress& p) {
            made->Made = MakeMapsFile(*cube, choice, out, p, made->Reason);
        },
        [this, made, out](bool completed, const std::string& error) {
            if (!Made(completed, error, *made, out)) return;
            try {
                emit OpenViewRequest(new TWbCubeView(OpenCube(out), out));
            } catch (const std::exception& e) {
                ShowFileError("MSG_WB_CANNOT_OPEN", out, e.what());
            }
        });
}

bool TWbCubeView::Made(bool completed, const std::string& error, const TMade& made,
                       const std::string& out) {
    if (!completed) return false;
    const std::string reason = error.empty() ? made.Reason : error;
    if (made.Made && error.empty()) return true;
    // Refused inputs (a training collection, descriptors) and failed writes alike: the
    // reason names the file at fault.
    if (!reason.empty()) ShowFileError("MSG_WB_CANNOT_MAKE", out, reason);
    return false;  // refused, or cancelled from inside (no reason)
}

void TWbCubeView::ClassifyClick() {
    std::vector<std::pair<int32_t, std::string>> masks;
    for (int32_t k = 1; k <= kNumPixMasks; ++k)
        if (!FCube->MetaData().PixMaskNames(k).empty())
            masks.emplace_back(k, FCube->MetaData().PixMaskNames(k));
    TWbClassifyDialog dlg(FClassChoice, masks, this);
    if (dlg.exec() != QDialog::Accepted) return;
    FClassChoice = dlg.Choice();
    MakeClasses(FClassChoice);
}

void TWbCubeView::MakeClasses(const TWbClassifyChoice& choice) {
    const std::string out = DerivedFileFor(FFileName, WorkDir, "classes");
    auto made = std::make_shared<TMade>();
    StartLongWork(
        this, TrQ("Classifying..."),
        [made, cube = FCube, choice, out](TWbProgress& p) {
            made->Made = MakeClassFile(*cube, choice, out, p, made->Classes, made->Reason);
        },
        [this, made, out](bool completed, const std::string& error) {
            if (Made(completed, error, *made, out))
                ShowClasses(std::make_shared<TClassImage>(std::move(made->Classes)), out);
        });
}

void TWbCubeView::ShowClasses(std::shared_ptr<TClassImage> img, const std::string& out) {
    FClasses = img;
    FClassFile = out;
    Image->SetOverlay(ClassOverlay(*img));
    const std::vector<int64_t> counts = img->Counts();
    CbClass->clear();
    for (int32_t k = 1; k <= img->NClasses(); ++k)
        CbClass->addItem(QString("%1: %2 (%3 px)")
                             .arg(k)
                             .arg(QStr(img->ClassNames[static_cast<size_t>(k - 1)]))
                             .arg(counts[static_cast<size_t>(k)]),
                         k);
    CbClass->setEnabled(true);
    BtnClassParticles->setEnabled(true);
    emit Message(TrQ("Classes written to <%1%>", {out}));
}

bool TWbCubeView::ClassParticlesClick() {
    if (!FClasses || CbClass->currentIndex() < 0) return false;
    const int32_t k = CbClass->currentData().toInt();
    auto parts = std::make_unique<TParticles>();
    try {
        ParticlesFromClasses(*FClasses, {k}, 1, *parts, FClassFile);
    } catch (const std::exception& e) {
        ShowFileError("MSG_WB_CANNOT_READ", FClassFile, e.what());
        return false;
    }
    if (parts->NParticles() == 0) {
        MessageDialog(TranslateText("MSG_WB_NO_PARTICLES"), mtInformation, MsgDlgButtons({mbOK}),
                      0);
        return false;
    }
    const std::string dataId = fs::path(FClassFile).stem().string();
    emit OpenViewRequest(new TWbParticleView(std::move(parts), "", dataId, ""));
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

}  // namespace velt
