// Spectra view of the workbench.
#include "workbench/wb_specview.h"

#include <QChart>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "emission/bm_libsdb.h"
#include "platform/files.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"
#include "startup/commdata.h"
#include "startup/commdata_lang.h"
#include "uitext/msgdialogs.h"
#include "workbench/wb_open.h"
#include "workbench/wb_plot.h"
#include "workbench/wb_task.h"

namespace velt {

namespace {

// Lines of an element drawn at most (the strongest correlations first).
constexpr size_t kMaxMarkedLines = 80;

// The present and possible elements of an identification, in its order.
std::vector<const TElementIdentity*> ListedVerdicts(const TIdentification& id) {
    std::vector<const TElementIdentity*> out;
    for (const TElementIdentity& e : id.Elements)
        if (e.Verdict != evAbsent) out.push_back(&e);
    return out;
}

std::vector<TWbElementScore> RankScores(const std::vector<double>& best,
                                        const std::vector<int32_t>& range) {
    std::vector<TWbElementScore> out;
    for (int32_t z = 1; z <= kElementCount; ++z) {
        const double s = best[static_cast<size_t>(z)];
        if (s > 0)
            out.push_back(
                {z, ElementSymbols[static_cast<size_t>(z - 1)], s, range[static_cast<size_t>(z)]});
    }
    std::stable_sort(
        out.begin(), out.end(),
        [](const TWbElementScore& a, const TWbElementScore& b) { return a.Score > b.Score; });
    return out;
}

}  // namespace

TWbSpectraSet SpectraFromCollection(const TSpecCollection& coll) {
    TWbSpectraSet set;
    // A loaded collection carries its calibration without having run InitCalib.
    const bool calibrated = coll.NLayers() > 0 && coll.NumCalPieces() > 0;
    if (!calibrated) set.WlUnit = "layer";
    for (int32_t i = 0; i < coll.NSpectra(); ++i) {
        const TSpCollItem* it = coll.GetItem(i);
        TWbSpectrum s;
        s.Name = it->Caption().empty() ? "spectrum " + std::to_string(it->ItemId()) : it->Caption();
        s.Values = it->SpectrumAsArray();
        s.Wl.resize(s.Values.size());
        for (size_t l = 0; l < s.Values.size(); ++l) {
            const int32_t layer = static_cast<int32_t>(l) + 1;
            s.Wl[l] = calibrated ? coll.IndexToWL(layer) : layer;
        }
        set.Items.push_back(std::move(s));
    }
    return set;
}

TWbSpectraSet SpectraFromCsv(const TSpectraCsv& csv) {
    TWbSpectraSet set;
    for (size_t c = 0; c < csv.Spectra.size(); ++c)
        set.Items.push_back({csv.Names[c], csv.Wl, csv.Spectra[c]});
    return set;
}

std::vector<TWbElementScore> RankElements(const std::vector<TRangeDetection>& ranges) {
    std::vector<double> best(kElementCount + 1, 0.0);
    std::vector<int32_t> range(kElementCount + 1, 0);
    for (const TRangeDetection& r : ranges) {
        if (r.Code != 0) continue;
        for (int32_t z = 1; z <= kElementCount && static_cast<size_t>(z) <= r.Scores.size(); ++z) {
            const double s = r.Scores[static_cast<size_t>(z - 1)];
            if (s > best[static_cast<size_t>(z)]) {
                best[static_cast<size_t>(z)] = s;
                range[static_cast<size_t>(z)] = r.Range;
            }
        }
    }
    return RankScores(best, range);
}

std::vector<TWbElementScore> MeanRanking(const std::vector<std::vector<TWbElementScore>>& all) {
    std::vector<double> sum(kElementCount + 1, 0.0), best(kElementCount + 1, 0.0);
    std::vector<int32_t> range(kElementCount + 1, 0);
    for (const auto& ranking : all) {
        for (const TWbElementScore& e : ranking) {
            sum[static_cast<size_t>(e.Z)] += e.Score;
            if (e.Score > best[static_cast<size_t>(e.Z)]) {
                best[static_cast<size_t>(e.Z)] = e.Score;
                range[static_cast<size_t>(e.Z)] = e.Range;
            }
        }
    }
    if (!all.empty())
        for (double& s : sum) s /= static_cast<double>(all.size());
    return RankScores(sum, range);
}

const TLibsDB* WorkbenchLinesDB() {
    if (LibsDB && LibsDB->NLines() > 0) return LibsDB;
    static std::once_flag once;
    static TLibsDB factory;
    std::call_once(once, [] {
        const std::string f = FindFactoryDatabase();
        if (!f.empty()) {
            try {
                factory.Load(f);
            } catch (const std::exception&) {
                factory.Clear();
            }
        }
    });
    return factory.NLines() > 0 ? &factory : nullptr;
}

// ---- view

TWbSpectraView::TWbSpectraView(TWbSpectraSet set, const std::string& fileName,
                               const std::string& caption, QWidget* parent)
    : TWbView(parent), FSet(std::move(set)), FCaption(caption) {
    FFileName = fileName;
    setObjectName("WbSpectraView");
    LstSpectra = new QListWidget(this);
    LstSpectra->setObjectName("LstSpectra");
    LstSpectra->setSelectionMode(QAbstractItemView::ExtendedSelection);
    for (const TWbSpectrum& s : FSet.Items) LstSpectra->addItem(QStr(s.Name));

    Chart = new QChart;
    Chart->legend()->setAlignment(Qt::AlignBottom);
    ChartView = new QChartView(Chart, this);
    ChartView->setObjectName("ChartView");
    ChartView->setRenderHint(QPainter::Antialiasing);
    ChartView->setRubberBand(QChartView::RectangleRubberBand);
    ChartView->setMinimumSize(420, 300);

    EdHalfWidth = new QSpinBox(this);
    EdHalfWidth->setObjectName("EdHalfWidth");
    EdHalfWidth->setRange(0, 100);
    EdTolerance = new QDoubleSpinBox(this);
    EdTolerance->setObjectName("EdTolerance");
    EdTolerance->setRange(0, 300);
    EdMinHeight = new QDoubleSpinBox(this);
    EdMinHeight->setObjectName("EdMinHeight");
    EdMinHeight->setRange(0, 1000);
    EdSigLevel = new QDoubleSpinBox(this);
    EdSigLevel->setObjectName("EdSigLevel");
    EdSigLevel->setDecimals(4);
    EdSigLevel->setRange(0.0001, 0.2);
    EdSigLevel->setSingleStep(0.01);
    ChkVacuum = new QCheckBox(TrQ("Vacuum wavelengths"), this);
    ChkVacuum->setObjectName("ChkVacuum");
    SetPanelParams(TDetectParams{});
    CmbAtmosphere = new QComboBox(this);
    CmbAtmosphere->setObjectName("CmbAtmosphere");
    for (const TAtmosphere a : {atAir, atCO2, atVacuum, atArgon})
        CmbAtmosphere->addItem(QStr(AtmosphereName(a)), static_cast<int>(a));
    BtnDetect = new QPushButton(TrQ("Detect elements"), this);
    BtnDetect->setObjectName("BtnDetect");
    TblElements = new QTableWidget(0, 3, this);
    TblElements->setObjectName("TblElements");
    TblElements->setHorizontalHeaderLabels({TrQ("Element"), TrQ("Score [%]"), TrQ("Range")});
    TblElements->setSelectionBehavior(QAbstractItemView::SelectRows);
    TblElements->setSelectionMode(QAbstractItemView::SingleSelection);
    TblElements->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TblElements->verticalHeader()->setVisible(false);
    TblElements->horizontalHeader()->setStretchLastSection(true);
    TblVerdicts = new QTableWidget(0, 3, this);
    TblVerdicts->setObjectName("TblVerdicts");
    TblVerdicts->setHorizontalHeaderLabels({TrQ("Element"), TrQ("Verdict"), TrQ("Lines seen")});
    TblVerdicts->setSelectionBehavior(QAbstractItemView::SelectRows);
    TblVerdicts->setSelectionMode(QAbstractItemView::SingleSelection);
    TblVerdicts->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TblVerdicts->verticalHeader()->setVisible(false);
    TblVerdicts->horizontalHeader()->setStretchLastSection(true);

    auto* box = new QGroupBox(TrQ("Element detection"), this);
    auto* form = new QFormLayout;
    form->addRow(TrQ("Half width [layers]"), EdHalfWidth);
    form->addRow(TrQ("Tolerance [steps]"), EdTolerance);
    form->addRow(TrQ("Min. peak height [x noise]"), EdMinHeight);
    form->addRow(TrQ("Significance level"), EdSigLevel);
    form->addRow(QString(), ChkVacuum);
    form->addRow(TrQ("Atmosphere"), CmbAtmosphere);
    auto* boxLay = new QVBoxLayout(box);
    boxLay->addLayout(form);
    boxLay->addWidget(BtnDetect);
    boxLay->addWidget(TblVerdicts, 1);
    boxLay->addWidget(TblElements, 1);

    auto* left = new QSplitter(Qt::Vertical, this);
    left->addWidget(LstSpectra);
    left->addWidget(box);
    auto* split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(ChartView);
    split->setStretchFactor(1, 1);
    split->setSizes({300, 800});
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(split);

    connect(LstSpectra, &QListWidget::itemSelectionChanged, this, [this] { Replot(); });
    connect(BtnDetect, &QPushButton::clicked, this, [this] { DetectClick(); });
    connect(TblElements, &QTableWidget::itemSelectionChanged, this, [this] {
        const int r = TblElements->currentRow();
        if (r >= 0 && static_cast<size_t>(r) < FRanking.size())
            ChooseElement(FRanking[static_cast<size_t>(r)].Z);
    });
    connect(TblVerdicts, &QTableWidget::itemSelectionChanged, this, [this] {
        const int r = TblVerdicts->currentRow();
        const auto listed = ListedVerdicts(FIdentity);
        if (r >= 0 && static_cast<size_t>(r) < listed.size())
            ChooseVerdict(listed[static_cast<size_t>(r)]->Element);
    });
    if (!FSet.Items.empty()) SelectSpectra({0});
    Replot();
}

TWbSpectraView::~TWbSpectraView() {
    // The lists go before the spectra they show: deleting them may still emit signals.
    disconnect(LstSpectra, nullptr, this, nullptr);
    disconnect(TblElements, nullptr, this, nullptr);
    disconnect(TblVerdicts, nullptr, this, nullptr);
}

QString TWbSpectraView::Caption() const {
    return FFileName.empty() ? QStr(FCaption) : TWbView::Caption();
}

void TWbSpectraView::SelectSpectra(const std::vector<int>& rows) {
    LstSpectra->clearSelection();
    for (int r : rows)
        if (r >= 0 && r < LstSpectra->count()) LstSpectra->item(r)->setSelected(true);
    if (!rows.empty() && rows.front() < LstSpectra->count())
        LstSpectra->setCurrentRow(rows.front(), QItemSelectionModel::NoUpdate);
}

std::vector<int> TWbSpectraView::SelectedSpectra() const {
    std::vector<int> rows;
    for (int r = 0; r < LstSpectra->count(); ++r)
        if (LstSpectra->item(r)->isSelected()) rows.push_back(r);
    return rows;
}

TDetectParams TWbSpectraView::PanelParams() const {
    TDetectParams p;
    p.HalfWidth = EdHalfWidth->value();
    p.ToleranceSteps = EdTolerance->value();
    p.MinHeightNoise = EdMinHeight->value();
    p.SigLevel = EdSigLevel->value();
    p.VacuumWavelengths = ChkVacuum->isChecked();
    return p;
}

void TWbSpectraView::SetPanelParams(const TDetectParams& p) {
    EdHalfWidth->setValue(p.HalfWidth);
    EdTolerance->setValue(p.ToleranceSteps);
    EdMinHeight->setValue(p.MinHeightNoise);
    EdSigLevel->setValue(p.SigLevel);
    ChkVacuum->setChecked(p.VacuumWavelengths);
}

void TWbSpectraView::Replot() {
    Chart->removeAllSeries();
    for (QAbstractAxis* a : Chart->axes()) {
        Chart->removeAxis(a);
        delete a;
    }
    auto* ax = new QValueAxis;
    ax->setTitleText(FSet.WlUnit == "layer" ? TrQ("Layer")
                                            : TrQ("Wavelength [<%1%>]", {FSet.WlUnit}));
    ax->setLabelFormat("%.0f");
    auto* ay = new QValueAxis;
    ay->setTitleText(TrQ("Intensity [counts]"));
    ay->setLabelFormat("%.6g");
    Chart->addAxis(ax, Qt::AlignBottom);
    Chart->addAxis(ay, Qt::AlignLeft);
    double xmin = 1e300, xmax = -1e300, ymin = 1e300, ymax = -1e300;
    for (int r : SelectedSpectra()) {
        const TWbSpectrum& s = FSet.Items[static_cast<size_t>(r)];
        // One series per spectrometer range, so no line crosses the gap between two; the
        // legend names the spectrum once, the other parts take the first one's pen.
        QLineSeries* first = nullptr;
        for (const QList<QPointF>& pts :
             SpectrumPlotPoints(s.Wl, s.Values, FindSpectrometerRanges(s.Wl))) {
            for (const QPointF& p : pts) {
                xmin = std::min(xmin, p.x());
                xmax = std::max(xmax, p.x());
                ymin = std::min(ymin, p.y());
                ymax = std::max(ymax, p.y());
            }
            auto* series = new QLineSeries;
            series->setName(QStr(s.Name));
            series->replace(pts);
            Chart->addSeries(series);
            series->attachAxis(ax);
            series->attachAxis(ay);
            if (first) {
                series->setPen(first->pen());
                Chart->legend()->markers(series).front()->setVisible(false);
            } else {
                first = series;
            }
        }
    }
    if (xmin > xmax) {
        xmin = 0;
        xmax = 1;
        ymin = 0;
        ymax = 1;
    }
    if (ymax <= ymin) ymax = ymin + 1;
    size_t drawn = 0;
    for (const TLineCorrelation& l : FMarked) {
        if (drawn++ >= kMaxMarkedLines) break;
        auto* mark = new QLineSeries;
        mark->append(l.Line.WaveLength, ymin);
        mark->append(l.Line.WaveLength, ymax);
        mark->setPen(
            QPen(l.Corr > 0 ? QColor(220, 30, 30) : QColor(160, 160, 160), 1, Qt::DashLine));
        Chart->addSeries(mark);
        mark->attachAxis(ax);
        mark->attachAxis(ay);
        Chart->legend()->markers(mark).front()->setVisible(false);
    }
    DrawEvidence(ax, ay, ymin, ymax);
    ax->setRange(xmin, xmax);
    ax->applyNiceNumbers();
    SetRangeWithRoundTicks(ay, ymin, ymax + 0.05 * (ymax - ymin), 6);
    const int32_t shown = FVerdictChosen > 0 ? FVerdictChosen : FChosen;
    Chart->setTitle(shown > 0
                        ? TrQ("Lines of <%1%>", {ElementSymbols[static_cast<size_t>(shown - 1)]})
                        : QString());
}

// Evidence lines: seen ones solid green at their peak, lines not seen dashed grey at the
// database wavelength, a seen line whose peak another element holds dashed orange.
void TWbSpectraView::DrawEvidence(QValueAxis* ax, QValueAxis* ay, double ymin, double ymax) {
    for (const TLineEvidence& l : FEvidence) {
        const bool own = l.Seen && l.Owner == FVerdictChosen;
        const double x = l.Seen ? l.PeakWl : l.WaveLength;
        auto* mark = new QLineSeries;
        mark->append(x, ymin);
        mark->append(x, ymax);
        const QColor c =
            own ? QColor(20, 150, 40) : (l.Seen ? QColor(230, 140, 20) : QColor(150, 150, 150));
        mark->setPen(QPen(c, own ? 2 : 1, own ? Qt::SolidLine : Qt::DashLine));
        Chart->addSeries(mark);
        mark->attachAxis(ax);
        mark->attachAxis(ay);
        Chart->legend()->markers(mark).front()->setVisible(false);
    }
}

TAtmosphere TWbSpectraView::PanelAtmosphere() const {
    return static_cast<TAtmosphere>(CmbAtmosphere->currentData().toInt());
}

bool TWbSpectraView::DetectClick() {
    const TLibsDB* db = WorkbenchLinesDB();
    if (!db) {
        MessageDialog(TranslateText("MSG_WB_NO_LINES_DB"), mtError, MsgDlgButtons({mbOK}), 0);
        return false;
    }
    std::vector<int> rows = SelectedSpectra();
    if (rows.empty())
        for (int r = 0; r < static_cast<int>(FSet.Items.size()); ++r) rows.push_back(r);
    // The work gets copies: the view may close while it runs.
    struct TDetection {
        std::vector<TWbSpectrum> Spectra;
        TIdentification Identity;
        std::vector<std::vector<TWbElementScore>> All;
    };
    auto job = std::make_shared<TDetection>();
    for (int r : rows) job->Spectra.push_back(FSet.Items[static_cast<size_t>(r)]);
    TIdentifyParams idParams;
    idParams.Atmosphere = PanelAtmosphere();
    StartLongWork(
        this, TrQ("Detecting elements..."),
        [job, db, params = PanelParams(), idParams](TWbProgress& p) {
            std::unique_ptr<TSpectrumDetector> det;
            const TDoubleArray* axis = nullptr;
            for (size_t k = 0; k < job->Spectra.size() && !p.Cancelled(); ++k) {
                const TWbSpectrum& s = job->Spectra[k];
                if (!det || *axis != s.Wl) {
                    det = std::make_unique<TSpectrumDetector>(*db, s.Wl, params);
                    axis = &s.Wl;
                }
                const std::vector<TRangeDetection> ranges = det->Detect(s.Values);
                if (k == 0)
                    job->Identity =
                        IdentifyElements(*db, s.Wl, s.Values, params, idParams, &ranges);
                job->All.push_back(RankElements(ranges));
                p.SetPercent(static_cast<int>(100 * (k + 1) / job->Spectra.size()));
            }
        },
        [this, job](bool completed, const std::string& error) {
            if (!completed) return;
            if (!error.empty()) return ShowFileError("MSG_WB_CANNOT_READ", FFileName, error);
            FRanking = MeanRanking(job->All);
            FIdentity = std::move(job->Identity);
            FillRanking();
            FillVerdicts();
            emit Message(TrQ("<%1%> elements detected", {std::to_string(FRanking.size())}));
        });
    return true;
}

void TWbSpectraView::FillRanking() {
    TblElements->setRowCount(static_cast<int>(FRanking.size()));
    for (size_t i = 0; i < FRanking.size(); ++i) {
        const TWbElementScore& e = FRanking[i];
        const int r = static_cast<int>(i);
        TblElements->setItem(r, 0,
                             new QTableWidgetItem(QString("%1 (%2)").arg(QStr(e.Symbol)).arg(e.Z)));
        TblElements->setItem(r, 1, new QTableWidgetItem(QString::number(e.Score, 'f', 1)));
        TblElements->setItem(r, 2, new QTableWidgetItem(QString::number(e.Range)));
    }
}

void TWbSpectraView::FillVerdicts() {
    const auto listed = ListedVerdicts(FIdentity);
    TblVerdicts->setRowCount(static_cast<int>(listed.size()));
    for (size_t i = 0; i < listed.size(); ++i) {
        const TElementIdentity& e = *listed[i];
        const int r = static_cast<int>(i);
        QString seen;
        for (const TLineEvidence& l : e.Lines)
            if (l.Seen && l.Owner == e.Element)
                seen += (seen.isEmpty() ? "" : " ") + QString::number(l.WaveLength, 'f', 2);
        TblVerdicts->setItem(
            r, 0, new QTableWidgetItem(QStr(ElementSymbols[static_cast<size_t>(e.Element - 1)])));
        TblVerdicts->setItem(r, 1, new QTableWidgetItem(QStr(VerdictName(e.Verdict))));
        TblVerdicts->setItem(r, 2, new QTableWidgetItem(seen));
        TblVerdicts->item(r, 1)->setToolTip(QStr(e.Reason));
    }
}

void TWbSpectraView::ChooseVerdict(int32_t z) {
    FVerdictChosen = z;
    FEvidence.clear();
    FChosen = 0;
    FMarked.clear();
    for (const TElementIdentity& e : FIdentity.Elements)
        if (e.Element == z) FEvidence = e.Lines;
    Replot();
}

void TWbSpectraView::ChooseElement(int32_t z) {
    FChosen = z;
    FMarked.clear();
    FVerdictChosen = 0;
    FEvidence.clear();
    const TLibsDB* db = WorkbenchLinesDB();
    std::vector<int> rows = SelectedSpectra();
    if (z > 0 && db && !rows.empty()) {
        const TWbSpectrum& s = FSet.Items[static_cast<size_t>(rows.front())];
        for (const TRangeDetection& r :
             DetectElementsByRange(*db, s.Wl, s.Values, PanelParams(), z))
            FMarked.insert(FMarked.end(), r.Lines.begin(), r.Lines.end());
        std::stable_sort(
            FMarked.begin(), FMarked.end(),
            [](const TLineCorrelation& a, const TLineCorrelation& b) { return a.Corr > b.Corr; });
    }
    Replot();
}

bool TWbSpectraView::ExportCsv(const std::string& path, std::string& reason) {
    // One table needs one wavelength axis: the first spectrum's; others are written on it
    // only when they share it.
    TSpectraCsv csv;
    csv.WlName = "wavelength";
    csv.Wl = FSet.Items.front().Wl;
    for (const TWbSpectrum& s : FSet.Items) {
        if (s.Wl != csv.Wl) continue;
        csv.Names.push_back(s.Name);
        csv.Spectra.push_back(s.Values);
    }
    if (!WriteFileAtomic(path, WriteSpectraCsv(csv, ','))) {
        reason = "the file could not be written";
        return false;
    }
    return true;
}

QString TWbSpectraView::StatusText() const {
    return (FFileName.empty() ? QStr(FCaption) : QStr(FFileName)) +
           QString("  %1 %2").arg(FSet.Items.size()).arg(TrQ("spectra"));
}

}  // namespace velt
