// Cube view: a band image of a raster cube in the chosen colour palette, a layer slider
// with the calibrated wavelength, zoom and pan, pixel masks as an overlay, and the
// spectrum under the cursor over the wavelength axis. Reads run off the GUI thread, the
// latest request winning, so the view stays responsive on cubes larger than memory.
#pragma once

#include <QImage>
#include <QList>
#include <QPointF>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/bm_wavecalib.h"
#include "dialogs/colmapfile.h"
#include "platform/containers.h"
#include "workbench/wb_classify.h"
#include "workbench/wb_common.h"
#include "workbench/wb_latest.h"
#include "workbench/wb_maps.h"
#include "workbench/wb_plot.h"

class QChart;
class QChartView;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineSeries;
class QPushButton;
class QSlider;
class QSpinBox;
class QThreadPool;
class QValueAxis;

namespace velt {

class TMetaData;
class TRasterCube;
class TWbImageWidget;

// Abbreviation of a wavelength unit as the header names it ("Nanometers" -> "nm",
// "Micrometers" -> "µm", "wavenumber" -> "cm⁻¹"); "" stays "" and other names stay as
// they are.
std::string WavelengthUnitAbbrev(const std::string& units);
// The unit in the layer axis's name ("Wavelength [nm]" -> "nm"), for cubes whose header
// names none; "" without brackets.
std::string LayerAxisUnit(const TMetaData& md);
// Whether the layer axis is the layer numbers themselves (maps, component and score cubes).
bool LayerNumbersAxis(const TMetaData& md);
// The slider's text for layer l: "Layer l / n: <world value> <unit>", without the value on
// an axis of layer numbers with no unit ("Layer l / n").
std::string LayerLabel(const TMetaData& md, int32_t layer, const std::string& unit);

// Display range of a band: the 2nd and 98th percentile of its finite values (lo < hi;
// a band of one value gets hi = lo + 1). False when no value is finite.
bool BandDisplayRange(const TDouble2DArray& a, double& lo, double& hi);
// The band as a picture: value v takes palette row 1 + (v - lo) / (hi - lo) * 499
// (clamped); values that are not finite are black. pal nullptr: grey scale.
QImage BandImage(const TDouble2DArray& a, double lo, double hi, const TColorPalette* pal);
// Overlay of a pixel mask (1 .. 32): colour c, half transparent, where the mask is set;
// a null image for a mask without a name.
QImage MaskOverlay(const TMetaData& md, int32_t mask, QColor c);

// Whether the cube view walks through a cube once in the background after its first band
// is on screen: only a mapped cube (its pages then stay mapped, so the spectrum under the
// cursor touches no new page: on virtual machines a first touch costs far more than the
// read) whose data take at most half of the machine's memory (dataBytes, memoryBytes).
bool WorthWalkingCube(uint64_t dataBytes, bool mapped, uint64_t memoryBytes);

class TWbCubeView : public TWbView {
    Q_OBJECT
public:
    TWbCubeView(std::shared_ptr<TRasterCube> cube, const std::string& fileName,
                QWidget* parent = nullptr);
    ~TWbCubeView() override;

    const TRasterCube& Cube() const { return *FCube; }
    // Shows layer l (1-based): the read runs on a worker thread; a request made while one
    // runs replaces any request still waiting.
    void ShowLayer(int32_t layer);
    // Layer whose band is on screen (0 before the first arrives).
    int32_t DisplayedLayer() const { return FShownLayer; }
    // Plots the spectrum of pixel (x, y), 0-based, read on a worker thread likewise;
    // pin keeps it as the pixel sent on by "To spectra view".
    void ShowSpectrum(int32_t x, int32_t y, bool pin);
    // The pixel whose spectrum is on screen ((-1, -1) before the first arrives).
    std::pair<int32_t, int32_t> DisplayedPixel() const { return FShownPixel; }
    const TDoubleArray& DisplayedSpectrum() const { return FSpectrum; }
    // True once the background walk through the cube has ended (see WorthWalkingCube);
    // false while it runs and for cubes it is not worth for.
    bool CubeWalked() const;
    // Chooses the palette by its name: a factory palette (FactoryPalettes) or a palette
    // file of the working directory ("" is the grey scale).
    void SetPalette(const std::string& name);
    // Shows pixel mask k (0: none) over the band.
    void SetMask(int32_t k);
    // Opens the pinned pixel's spectrum in a spectra view (through OpenViewRequest).
    void SendPixelClick();
    // Finds the particles of the shown band whose values lie in the range of the two
    // fields off the GUI thread and opens them in a particle view (or says there are
    // none); false when no band is on screen yet.
    bool AnalyseBandClick();
    // Asks what to map (TWbMapsDialog) and makes the maps.
    void MapsClick();
    // Computes the maps of the choice off the GUI thread (progress and cancel), writes them
    // into the working directory (DerivedFileFor) and opens them as a cube view; a refusal
    // is reported to the user.
    void MakeMaps(const TWbMapChoice& choice);
    // Asks how to classify (TWbClassifyDialog) and classifies.
    void ClassifyClick();
    // Classifies the cube off the GUI thread (progress and cancel), writes the class file
    // into the working directory (DerivedFileFor) and shows the classes over the band; a
    // refusal is reported to the user.
    void MakeClasses(const TWbClassifyChoice& choice);
    // The classes on screen (nullptr before the first classification).
    const TClassImage* Classes() const { return FClasses.get(); }
    // Opens the particles of the class chosen in CbClass in a particle view; false when
    // there is no class image or the class has no pixels.
    bool ClassParticlesClick();

    QString StatusText() const override;
    void RefreshColorMaps() override;

private:
    // The controls (tests find them by their object names).
    TWbImageWidget* Image = nullptr;
    QSlider* SldLayer = nullptr;
    QLabel* LblLayer = nullptr;
    // The layer typed as its number (1-based) or as a position on the layer axis (the
    // nearest layer is shown).
    QSpinBox* EdLayer = nullptr;
    QDoubleSpinBox* EdWavelength = nullptr;
    QComboBox* CbPalette = nullptr;
    QComboBox* CbMask = nullptr;
    QChartView* ChartView = nullptr;
    QChart* Chart = nullptr;
    QPushButton* BtnSendPixel = nullptr;
    QDoubleSpinBox* EdRangeLow = nullptr;
    QDoubleSpinBox* EdRangeHigh = nullptr;
    QPushButton* BtnAnalyse = nullptr;
    QPushButton* BtnMaps = nullptr;
    QPushButton* BtnClassify = nullptr;
    QComboBox* CbClass = nullptr;  // the classes of the class image, for their particles
    QPushButton* BtnClassParticles = nullptr;

    struct TMade;
    // Whether a making of maps or classes into out succeeded; reports why not.
    bool Made(bool completed, const std::string& error, const TMade& made, const std::string& out);
    void ShowClasses(std::shared_ptr<TClassImage> img, const std::string& out);
    void BandArrived(int32_t layer, std::shared_ptr<TDouble2DArray> band, const std::string& error);
    void SpectrumArrived(int32_t x, int32_t y, std::shared_ptr<TDoubleArray> s,
                         const std::string& error);
    void Repaint();
    void CreatePlot();
    void PlotSpectrum();
    void StartCubeWalk();

    std::shared_ptr<TRasterCube> FCube;
    std::string FUnit;
    TDoubleArray FWl;
    std::vector<TSpecRange> FRanges;  // spectrometer ranges of FWl, one plot series each
    std::vector<QLineSeries*> FSeries;
    int FPlotColumns = 0;  // width of the plot area the series were thinned for
    QValueAxis* FAxisX = nullptr;
    QValueAxis* FAxisY = nullptr;
    std::shared_ptr<TDouble2DArray> FBand;
    double FLo = 0, FHi = 1;
    std::optional<TColorPalette> FPalette;
    int32_t FMask = 0;
    int32_t FShownLayer = 0;
    std::pair<int32_t, int32_t> FShownPixel{-1, -1};
    std::pair<int32_t, int32_t> FPinned{-1, -1};
    TDoubleArray FSpectrum;
    bool FErrorShown = false;
    // What the view's reads and the background walk share (they may outlive the view).
    struct TReadState;
    std::shared_ptr<TReadState> FReads;
    using TBandRead = TWbLatestRead<int32_t, TDouble2DArray>;
    using TSpectrumRead = TWbLatestRead<std::pair<int32_t, int32_t>, TDoubleArray>;
    std::unique_ptr<TBandRead> FBandReads;
    std::unique_ptr<TSpectrumRead> FSpectrumReads;
    std::unique_ptr<QThreadPool> FWalkPool;  // one thread, for the walk only
    TWbMapChoice FMapChoice;                 // what was mapped last, offered again
    TWbClassifyChoice FClassChoice;          // how it was classified last, offered again
    std::shared_ptr<TClassImage> FClasses;
    std::string FClassFile;
};

}  // namespace velt
