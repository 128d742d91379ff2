// Spectra view: spectra from collections and CSV tables, the ranking rules, detection on
// the measured BHVO-2 spectrum, element lines on the plot, CSV export.
#include <gtest/gtest.h>

#include <QChart>
#include <QChartView>
#include <QLegendMarker>
#include <QLineSeries>
#include <QListWidget>
#include <QTableWidget>
#include <QValueAxis>
#include <filesystem>
#include <set>

#include "core/bm_wavecalib.h"
#include "emission/bm_libsdb.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"
#include "wb_test_util.h"
#include "workbench/wb_specview.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TWbTestEnvironment);

// The plot's series that draw spectra (named after their spectrum) and the marks (no name).
qsizetype SpectrumSeries(const TWbSpectraView& view) {
    qsizetype n = 0;
    for (const QAbstractSeries* s : Child<QChartView>(view, "ChartView")->chart()->series())
        n += s->name().isEmpty() ? 0 : 1;
    return n;
}
qsizetype MarkSeries(const TWbSpectraView& view) {
    return Child<QChartView>(view, "ChartView")->chart()->series().size() - SpectrumSeries(view);
}

TWbSpectraSet SampleCollection() {
    TSpecCollection coll;
    EXPECT_GT(coll.Load(SamplePath("bhvo2_spectra.scl")), 0);
    return SpectraFromCollection(coll);
}

TEST(SpectraSources, CollectionOnItsCalibratedAxis) {
    TSpecCollection coll;
    ASSERT_EQ(coll.Load(SamplePath("bhvo2_spectra.scl")), 5);
    const TWbSpectraSet set = SpectraFromCollection(coll);
    ASSERT_EQ(set.Items.size(), 5u);
    EXPECT_EQ(set.Items[0].Name, "ChemCam BHVO-2");
    EXPECT_EQ(set.WlUnit, "nm");
    const TWbSpectrum& s = set.Items[1];
    ASSERT_EQ(s.Wl.size(), s.Values.size());
    ASSERT_EQ(static_cast<int32_t>(s.Wl.size()), coll.NLayers());
    for (int32_t l : {1, 2000, coll.NLayers()}) {
        EXPECT_EQ(s.Wl[static_cast<size_t>(l - 1)], coll.IndexToWL(l)) << l;
        EXPECT_EQ(s.Values[static_cast<size_t>(l - 1)], coll.GetItem(1)->GetSpecVal(l - 1)) << l;
    }
}

TEST(SpectraSources, CollectionWithoutCalibrationUsesLayers) {
    TSpecCollection coll;
    coll.AddSpecOfPixel(1, 1, 1, 0, "", "", {5.0, 6.0, 7.0});
    const TWbSpectraSet set = SpectraFromCollection(coll);
    ASSERT_EQ(set.Items.size(), 1u);
    EXPECT_EQ(set.WlUnit, "layer");
    EXPECT_EQ(set.Items[0].Wl, (TDoubleArray{1, 2, 3}));
    EXPECT_EQ(set.Items[0].Name.rfind("spectrum ", 0), 0u);
}

TEST(SpectraSources, CsvTable) {
    TSpectraCsv csv;
    ASSERT_EQ(ReadSpectraCsv("wl;a;b\n1;10;20\n2;11;21\n", csv), csvOk);
    const TWbSpectraSet set = SpectraFromCsv(csv);
    ASSERT_EQ(set.Items.size(), 2u);
    EXPECT_EQ(set.Items[1].Name, "b");
    EXPECT_EQ(set.Items[1].Wl, (TDoubleArray{1, 2}));
    EXPECT_EQ(set.Items[1].Values, (TDoubleArray{20, 21}));
}

TRangeDetection Range(int32_t number, int32_t code, std::vector<std::pair<int, double>> scores) {
    TRangeDetection r;
    r.Range = number;
    r.Code = code;
    r.Scores.assign(kElementCount, 0.0);
    for (auto [z, s] : scores) r.Scores[static_cast<size_t>(z - 1)] = s;
    return r;
}

TEST(ElementRanking, BestRangeAndOrder) {
    const auto ranked = RankElements({Range(1, 0, {{26, 40}, {14, 70}}),
                                      Range(2, 0, {{26, 80}, {11, 70}}), Range(3, -1, {{1, 99}})});
    ASSERT_EQ(ranked.size(), 3u) << "the range with an error code counts for nothing";
    EXPECT_EQ(ranked[0].Symbol, "Fe");
    EXPECT_EQ(ranked[0].Score, 80);
    EXPECT_EQ(ranked[0].Range, 2);
    EXPECT_EQ(ranked[1].Z, 11) << "ties: lower atomic number first";
    EXPECT_EQ(ranked[2].Z, 14);
    EXPECT_EQ(ranked[2].Range, 1);
    EXPECT_TRUE(RankElements({}).empty());
}

TEST(ElementRanking, MeanOverSpectra) {
    const auto mean = MeanRanking({{{26, "Fe", 80, 2}, {14, "Si", 20, 1}}, {{14, "Si", 60, 1}}});
    ASSERT_EQ(mean.size(), 2u);
    EXPECT_EQ(mean[0].Z, 14) << "Si (20 + 60) / 2 ties with Fe (80 + 0) / 2: lower first";
    EXPECT_EQ(mean[0].Score, 40);
    EXPECT_EQ(mean[1].Z, 26);
    EXPECT_EQ(mean[1].Score, 40);
    EXPECT_EQ(mean[1].Range, 2);
}

TEST(SpectraView, DetectsTheMajorElementsOfBasaltAndMarksLines) {
    ASSERT_NE(WorkbenchLinesDB(), nullptr);
    TWbSpectraView view(SampleCollection(), SamplePath("bhvo2_spectra.scl"));
    view.resize(1100, 700);
    view.show();
    EXPECT_EQ(Child<QListWidget>(view, "LstSpectra")->count(), 5);
    EXPECT_EQ(view.SelectedSpectra(), (std::vector<int>{0}));
    const TDetectParams defaults;
    EXPECT_EQ(view.PanelParams().HalfWidth, defaults.HalfWidth);
    EXPECT_EQ(view.PanelParams().SigLevel, defaults.SigLevel);
    ASSERT_TRUE(view.DetectClick());
    ASSERT_TRUE(WaitForLongWork());
    const auto& ranking = view.Ranking();
    ASSERT_GE(ranking.size(), 7u);
    const std::set<int32_t> majors = {14, 26, 20, 13, 12, 11, 22};  // Si Fe Ca Al Mg Na Ti
    int found = 0;
    for (size_t i = 0; i < 10; ++i) found += majors.count(ranking[i].Z) ? 1 : 0;
    EXPECT_GE(found, 5);
    EXPECT_EQ(Child<QTableWidget>(view, "TblElements")->rowCount(),
              static_cast<int>(ranking.size()));

    // The same numbers as the library's detection of that spectrum.
    const TWbSpectrum& s = view.Spectra().Items[0];
    const auto direct = RankElements(DetectElementsByRange(*WorkbenchLinesDB(), s.Wl, s.Values));
    ASSERT_EQ(direct.size(), ranking.size());
    EXPECT_EQ(direct[0].Z, ranking[0].Z);
    EXPECT_EQ(direct[0].Score, ranking[0].Score);

    // Choosing an element from the table marks its lines inside the spectrum's range.
    Child<QTableWidget>(view, "TblElements")->selectRow(0);
    ASSERT_FALSE(view.MarkedLines().empty());
    for (const TLineCorrelation& l : view.MarkedLines()) {
        // Copies: the database record is packed, its fields are not aligned.
        const int32_t element = l.Line.Element;
        const double wl = l.Line.WaveLength;
        EXPECT_EQ(element, ranking[0].Z);
        EXPECT_GE(wl, s.Wl.front() - 1);
        EXPECT_LE(wl, s.Wl.back() + 1);
    }
    EXPECT_GT(Child<QChartView>(view, "ChartView")->chart()->series().size(), 1);
    Screenshot(&view, "workbench_spectra");
    view.ChooseElement(0);
    EXPECT_TRUE(view.MarkedLines().empty());
    EXPECT_EQ(MarkSeries(view), 0);
}

// The identification of the first spectrum lists present and possible elements; choosing
// one marks its evidence lines, the seen ones at their peaks.
TEST(SpectraView, IdentifiesTheFirstSpectrumAndMarksTheEvidence) {
    ASSERT_NE(WorkbenchLinesDB(), nullptr);
    TWbSpectraView view(SampleCollection(), SamplePath("bhvo2_spectra.scl"));
    view.resize(1100, 800);
    view.show();
    EXPECT_EQ(view.PanelAtmosphere(), atAir);
    ASSERT_TRUE(view.DetectClick());
    ASSERT_TRUE(WaitForLongWork());
    const TIdentification& id = view.Identification();
    const auto present = ElementsWithVerdict(id, evPresent);
    const auto possible = ElementsWithVerdict(id, evPossible);
    EXPECT_EQ(Child<QTableWidget>(view, "TblVerdicts")->rowCount(),
              static_cast<int>(present.size() + possible.size()));
    ASSERT_FALSE(present.empty());
    // The same verdicts as the library's identification of that spectrum.
    const TWbSpectrum& s = view.Spectra().Items[0];
    const TIdentification direct = IdentifyElements(*WorkbenchLinesDB(), s.Wl, s.Values);
    EXPECT_EQ(ElementsWithVerdict(direct, evPresent), present);
    EXPECT_EQ(Child<QTableWidget>(view, "TblVerdicts")->item(0, 0)->text().toStdString(),
              ElementSymbols[static_cast<size_t>(present[0] - 1)]);
    EXPECT_EQ(Child<QTableWidget>(view, "TblVerdicts")->item(0, 1)->text(), "present");

    Child<QTableWidget>(view, "TblVerdicts")->selectRow(0);
    ASSERT_FALSE(view.EvidenceMarks().empty());
    int own = 0;
    for (const TLineEvidence& l : view.EvidenceMarks()) own += l.Seen && l.Owner == present[0];
    EXPECT_GE(own, 1);
    EXPECT_EQ(MarkSeries(view), static_cast<qsizetype>(view.EvidenceMarks().size()));
    Screenshot(&view, "workbench_identify");
    view.ChooseVerdict(0);
    EXPECT_TRUE(view.EvidenceMarks().empty());
    EXPECT_EQ(MarkSeries(view), 0);
}

TEST(SpectraView, PlotsTheSelectedSpectraWithUnits) {
    TWbSpectraView view(SampleCollection(), SamplePath("bhvo2_spectra.scl"));
    view.SelectSpectra({1, 3});
    EXPECT_EQ(view.SelectedSpectra(), (std::vector<int>{1, 3}));
    EXPECT_EQ(MarkSeries(view), 0);
    std::set<QString> names;
    for (const QAbstractSeries* series : Child<QChartView>(view, "ChartView")->chart()->series())
        names.insert(series->name());
    EXPECT_EQ(names, (std::set<QString>{QStr(view.Spectra().Items[1].Name),
                                        QStr(view.Spectra().Items[3].Name)}));
    const auto axes = Child<QChartView>(view, "ChartView")->chart()->axes(Qt::Horizontal);
    ASSERT_EQ(axes.size(), 1);
    EXPECT_EQ(axes[0]->titleText(), "Wavelength [nm]");
    auto* ax = qobject_cast<QValueAxis*>(axes[0]);
    ASSERT_NE(ax, nullptr);
    EXPECT_LE(ax->min(), view.Spectra().Items[1].Wl.front());
    EXPECT_GE(ax->max(), view.Spectra().Items[1].Wl.back());
}

// Each spectrometer range of a spectrum is a line of its own: no stroke crosses the gaps
// between the ranges (340 to 382 nm and 469 to 492 nm in the BHVO-2 spectra), and the
// legend names the spectrum once.
TEST(SpectraView, DrawsEachSpectrometerRangeAsItsOwnLine) {
    TWbSpectraView view(SampleCollection(), SamplePath("bhvo2_spectra.scl"));
    view.resize(1100, 800);
    view.show();
    view.SelectSpectra({0});
    QApplication::processEvents();
    const TWbSpectrum& s = view.Spectra().Items[0];
    const size_t ranges = FindSpectrometerRanges(s.Wl).size();
    ASSERT_GE(ranges, 3u);
    ASSERT_EQ(SpectrumSeries(view), static_cast<qsizetype>(ranges));
    int legendEntries = 0;
    for (QAbstractSeries* series : Child<QChartView>(view, "ChartView")->chart()->series()) {
        legendEntries += Child<QChartView>(view, "ChartView")
                                 ->chart()
                                 ->legend()
                                 ->markers(series)
                                 .front()
                                 ->isVisible()
                             ? 1
                             : 0;
        const QList<QPointF> pts = qobject_cast<QLineSeries*>(series)->points();
        for (qsizetype i = 1; i < pts.size(); ++i)
            EXPECT_FALSE(pts[i - 1].x() < 345 && pts[i].x() > 375)
                << "a line from " << pts[i - 1].x() << " to " << pts[i].x() << " nm";
    }
    EXPECT_EQ(legendEntries, 1);
    Screenshot(&view, "workbench_spectra_bhvo2");
}

TEST(SpectraView, CsvExportReadsBack) {
    TWbSpectraView view(SampleCollection(), SamplePath("bhvo2_spectra.scl"));
    const fs::path out =
        fs::temp_directory_path() / ("velt_wbspec_" + std::to_string(::getpid()) + ".csv");
    std::string reason;
    ASSERT_TRUE(view.ExportCsv(out.string(), reason)) << reason;
    TSpectraCsv csv;
    ASSERT_EQ(LoadSpectraCsv(out.string(), csv), csvOk);
    ASSERT_EQ(csv.Spectra.size(), 5u);
    EXPECT_EQ(csv.Names[2], view.Spectra().Items[2].Name);
    EXPECT_EQ(csv.Wl, view.Spectra().Items[0].Wl);
    EXPECT_EQ(csv.Spectra[4], view.Spectra().Items[4].Values);
    fs::remove(out);
    EXPECT_FALSE(view.ExportCsv("/nonexistent-dir/x.csv", reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace velt
