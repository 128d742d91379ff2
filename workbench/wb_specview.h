// Spectra view: a list of spectra, the selected ones plotted over the wavelength axis, and
// the element detection with its ranked elements; choosing an element marks its lines. The
// identification of the first spectrum lists the present and possible elements; choosing
// one marks the lines that back its verdict.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "emission/bm_libsdb_identify.h"
#include "emission/bm_libsdb_spectrum.h"
#include "platform/containers.h"
#include "workbench/wb_common.h"

class QChart;
class QCheckBox;
class QComboBox;
class QChartView;
class QDoubleSpinBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QValueAxis;

namespace velt {

class TLibsDB;
class TSpecCollection;
class TWbProgress;
struct TSpectraCsv;

// One spectrum: its name, wavelengths and values (equal lengths).
struct TWbSpectrum {
    std::string Name;
    TDoubleArray Wl;
    TDoubleArray Values;
};

// The spectra of a view and the unit of their wavelength axis.
struct TWbSpectraSet {
    std::vector<TWbSpectrum> Items;
    std::string WlUnit = "nm";
};

// The spectra of a collection on its calibrated layer axis (layer numbers when the
// collection has no calibration); names are the captions, or "spectrum <id>".
TWbSpectraSet SpectraFromCollection(const TSpecCollection& coll);
// The spectra of a CSV table.
TWbSpectraSet SpectraFromCsv(const TSpectraCsv& csv);

// One element of the ranking: atomic number, symbol, score (percent) and the range it
// scored best in.
struct TWbElementScore {
    int32_t Z = 0;
    std::string Symbol;
    double Score = 0.0;
    int32_t Range = 0;
};
// The elements with a positive score in any range, by falling best score (ties: lower
// atomic number first); each with its best range. Ranges whose Code is not 0 are left out.
std::vector<TWbElementScore> RankElements(const std::vector<TRangeDetection>& ranges);
// The mean of several spectra's rankings: per element the mean of its scores over the
// spectra (0 where it did not score), ranked as RankElements.
std::vector<TWbElementScore> MeanRanking(const std::vector<std::vector<TWbElementScore>>& all);

// The database of lines the detection uses: the start-up's when it holds lines, else the
// factory database (FindFactoryDatabase) read once; nullptr when there is none.
const TLibsDB* WorkbenchLinesDB();

class TWbSpectraView : public TWbView {
    Q_OBJECT
public:
    // caption: the tab's name when the spectra have no file (fileName "").
    TWbSpectraView(TWbSpectraSet set, const std::string& fileName, const std::string& caption = "",
                   QWidget* parent = nullptr);
    ~TWbSpectraView() override;

    const TWbSpectraSet& Spectra() const { return FSet; }
    // Selects spectra (0-based) in the list and plots them.
    void SelectSpectra(const std::vector<int>& rows);
    std::vector<int> SelectedSpectra() const;
    // The detection's parameters as the panel shows them.
    TDetectParams PanelParams() const;
    void SetPanelParams(const TDetectParams& p);
    // Starts the detection of the selected spectra (all when none is selected) off the GUI
    // thread with progress and cancel; the tables fill when it has ended. False without a
    // line database.
    bool DetectClick();
    const std::vector<TWbElementScore>& Ranking() const { return FRanking; }
    // Marks the lines of element z (atomic number) in the plot: the common lines in the
    // detected ranges of the first plotted spectrum; 0 clears the marks.
    void ChooseElement(int32_t z);
    // The lines marked now.
    const std::vector<TLineCorrelation>& MarkedLines() const { return FMarked; }
    // The identification of the first detected spectrum (its present and possible
    // elements fill TblVerdicts), with the atmosphere chosen in the panel.
    const TIdentification& Identification() const { return FIdentity; }
    TAtmosphere PanelAtmosphere() const;
    // Marks the evidence lines of element z from the identification (seen lines at their
    // peaks, lines not seen at their database wavelength); 0 clears them.
    void ChooseVerdict(int32_t z);
    const std::vector<TLineEvidence>& EvidenceMarks() const { return FEvidence; }

    QString Caption() const override;
    bool CanExportCsv() const override { return !FSet.Items.empty(); }
    bool ExportCsv(const std::string& path, std::string& reason) override;
    QString StatusText() const override;

private:
    // The controls (tests find them by their object names).
    QListWidget* LstSpectra = nullptr;
    QChartView* ChartView = nullptr;
    QChart* Chart = nullptr;
    QSpinBox* EdHalfWidth = nullptr;
    QDoubleSpinBox* EdTolerance = nullptr;
    QDoubleSpinBox* EdMinHeight = nullptr;
    QDoubleSpinBox* EdSigLevel = nullptr;
    QCheckBox* ChkVacuum = nullptr;
    QComboBox* CmbAtmosphere = nullptr;
    QPushButton* BtnDetect = nullptr;
    QTableWidget* TblElements = nullptr;
    QTableWidget* TblVerdicts = nullptr;

    void Replot();
    void FillRanking();
    void FillVerdicts();
    void DrawEvidence(QValueAxis* ax, QValueAxis* ay, double ymin, double ymax);

    TWbSpectraSet FSet;
    std::string FCaption;
    std::vector<TWbElementScore> FRanking;
    std::vector<TLineCorrelation> FMarked;
    int32_t FChosen = 0;
    TIdentification FIdentity;
    std::vector<TLineEvidence> FEvidence;
    int32_t FVerdictChosen = 0;
};

}  // namespace velt
