// Particle view: table cells as the export writes them, the label image, linked selection,
// the editing rules and tools, save and CSV export.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QUndoStack>
#include <filesystem>

#include "core/bm_metadata.h"
#include "particles/bm_particles.h"
#include "platform/files.h"
#include "platform/text.h"
#include "wb_test_util.h"
#include "workbench/wb_imagewidget.h"
#include "workbench/wb_open.h"
#include "workbench/wb_partview.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TWbTestEnvironment);

// The table of a particle view, its sorting proxy and the model under it.
QSortFilterProxyModel* ParticleProxy(const TWbParticleView& v) {
    return qobject_cast<QSortFilterProxyModel*>(Child<QTableView>(v, "Table")->model());
}
TWbParticleModel* ParticleModel(const TWbParticleView& v) {
    return qobject_cast<TWbParticleModel*>(ParticleProxy(v)->sourceModel());
}

// Two classes on a 6 x 4 image: class 1 has a 2 x 2 block and a single pixel, class 2 a
// bar of three pixels.
std::unique_ptr<TParticles> SmallList() {
    auto p = std::make_unique<TParticles>();
    TDouble2DArray img(6, 4);
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}, {4, 3}}) img[x][y] = 5;
    for (int x = 3; x <= 5; ++x) img[x][1] = 9;
    int32_t cls = 0;
    EXPECT_EQ(p->AnalyseAndAppend(img, TBool2DArray(), 4, 6, 1, cls, "grain", "G"), 2);
    EXPECT_EQ(p->AnalyseAndAppend(img, TBool2DArray(), 8, 10, 1, cls, "bar", "B"), 1);
    return p;
}

TEST(ParticleTable, CellsFollowTheExport) {
    auto p = SmallList();
    const QStringList cols = ParticleColumnNames();
    ASSERT_EQ(cols.front(), "Particle");
    const int size = static_cast<int>(cols.indexOf("Size [px]"));
    const int cls = static_cast<int>(cols.indexOf("Class Idx"));
    const int name = static_cast<int>(cols.indexOf("Class Name"));
    const int left = static_cast<int>(cols.indexOf("Left Edge"));
    const int right = static_cast<int>(cols.indexOf("Right Edge"));
    struct Row {
        int32_t part;
        qlonglong size, cls;
        const char* name;
        qlonglong left, right;  // 1-based pixel numbers
    } rows[] = {{1, 4, 1, "grain", 1, 2}, {2, 1, 1, "grain", 5, 5}, {3, 3, 2, "bar", 4, 6}};
    for (const Row& r : rows) {
        EXPECT_EQ(ParticleCell(*p, r.part, size).toLongLong(), r.size) << r.part;
        EXPECT_EQ(ParticleCell(*p, r.part, cls).toLongLong(), r.cls) << r.part;
        EXPECT_EQ(ParticleCell(*p, r.part, name).toString(), r.name) << r.part;
        EXPECT_EQ(ParticleCell(*p, r.part, left).toLongLong(), r.left) << r.part;
        EXPECT_EQ(ParticleCell(*p, r.part, right).toLongLong(), r.right) << r.part;
    }
}

TEST(ParticleImage, ClassColoursAndSelection) {
    auto p = SmallList();
    const QImage img = ParticleLabelImage(*p, {3});
    ASSERT_EQ(img.size(), QSize(6, 4));
    const TColor c1 = p->GetClassColor(1), c0 = p->GetClassColor(0);
    EXPECT_EQ(img.pixel(0, 0), qRgb(c1 & 0xFF, (c1 >> 8) & 0xFF, (c1 >> 16) & 0xFF));
    EXPECT_EQ(img.pixel(2, 2), qRgb(c0 & 0xFF, (c0 >> 8) & 0xFF, (c0 >> 16) & 0xFF));
    EXPECT_EQ(img.pixel(4, 1), qRgb(255, 255, 255)) << "selected particle 3";
    EXPECT_EQ(ParticleAt(*p, 1, 1), 1);
    EXPECT_EQ(ParticleAt(*p, 5, 1), 3);
    EXPECT_EQ(ParticleAt(*p, 2, 2), 0);
    EXPECT_EQ(ParticleAt(*p, 60, 2), 0);
}

TEST(ParticleEditRules, ChangeClassAndRectangles) {
    auto p = SmallList();
    EXPECT_EQ(ChangeParticleClass(*p, 9, 1), -1);
    EXPECT_EQ(ChangeParticleClass(*p, 1, 3), -2);
    const int32_t moved = ChangeParticleClass(*p, 2, 2);  // the single pixel at (4, 3)
    ASSERT_GT(moved, 0);
    EXPECT_EQ(p->NParticles(), 3);
    EXPECT_EQ(p->NParticlesOfClass(1), 1);
    EXPECT_EQ(p->NParticlesOfClass(2), 2);
    EXPECT_EQ(ParticleAt(*p, 4, 3), moved);
    EXPECT_EQ(std::llround(p->GetPartParam(moved, ppClassIx)), 2);

    const TInt2DArray r = RectRegion(6, 4, 1, 2, 7, 3);
    int count = 0;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 4; ++y) count += r[x][y];
    EXPECT_EQ(count, 5 * 2) << "x 1 .. 5 and y 2 .. 3, clipped to the image";
}

TEST(ParticleView, SelectionIsLinkedBothWays) {
    TWbParticleView view(SmallList(), "/tmp/none.txt", "cube", "");
    view.resize(900, 500);
    view.show();
    ASSERT_EQ(ParticleModel(view)->rowCount(), 3);
    // Image -> table.
    view.ImageClick(5, 1);
    EXPECT_EQ(view.Selected(), (std::set<int32_t>{3}));
    auto rows = Child<QTableView>(view, "Table")->selectionModel()->selectedRows();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(ParticleProxy(view)->mapToSource(rows[0]).row(), 2);
    // Table -> image, also with the table sorted by size (descending).
    Child<QTableView>(view, "Table")->sortByColumn(1, Qt::DescendingOrder);
    Child<QTableView>(view, "Table")->selectRow(0);
    EXPECT_EQ(view.Selected(), (std::set<int32_t>{1})) << "the largest particle";
    EXPECT_EQ(Child<TWbImageWidget>(view, "Image")->Image().pixel(0, 0), qRgb(255, 255, 255));
    // A dragged rectangle selects what it touches.
    view.ImageRect(1, 0, 4, 1);
    EXPECT_EQ(view.Selected(), (std::set<int32_t>{1, 3}));
    EXPECT_FALSE(view.Modified());
}

TEST(ParticleView, EditingTools) {
    TWbParticleView view(SmallList(), "/tmp/none.txt", "cube", "");
    TParticles& p = view.Particles();
    // Add a pixel to class 1 that joins the block: still two particles of class 1.
    view.SetTool(ptAddPixels);
    Child<QComboBox>(view, "CbClass")->setCurrentIndex(0);
    view.ImageClick(2, 0);
    EXPECT_TRUE(view.Modified());
    EXPECT_EQ(p.NParticlesOfClass(1), 2);
    EXPECT_EQ(std::llround(p.GetPartParam(ParticleAt(p, 2, 0), ppSize)), 5);
    // Remove the middle of the bar (class 2): it falls apart into two.
    view.SetTool(ptRemovePixels);
    Child<QComboBox>(view, "CbClass")->setCurrentIndex(1);
    view.ImageClick(4, 1);
    EXPECT_EQ(p.NParticlesOfClass(2), 2);
    // A rectangle added to class 2.
    view.SetTool(ptAddPixels);
    view.ImageRect(0, 3, 1, 3);
    EXPECT_EQ(p.NParticlesOfClass(2), 3);
    EXPECT_EQ(ParticleModel(view)->rowCount(), p.NParticles());
    // Delete the selected particles; change the class of another.
    view.SetTool(ptSelect);
    view.ImageClick(4, 3);
    view.DeleteSelectedClick();
    EXPECT_EQ(ParticleAt(p, 4, 3), 0);
    view.ImageClick(0, 0);
    Child<QComboBox>(view, "CbClass")->setCurrentIndex(1);
    view.ChangeClassClick();
    EXPECT_EQ(std::llround(p.GetPartParam(ParticleAt(p, 0, 0), ppClassIx)), 2);
    EXPECT_EQ(p.NParticlesOfClass(1), 0);
}

// Every edit is a step of the view's undo stack: undoing them all gives the list back as
// it was (the same file bytes) and the view unmodified; redoing gives the edits again.
TEST(ParticleView, EditsAreUndoneAndRedone) {
    TWbParticleView view(SmallList(), "/tmp/none.txt", "cube", "");
    TParticles& p = view.Particles();
    QUndoStack* undo = view.UndoStack();
    ASSERT_NE(undo, nullptr);
    const std::string original = p.FormatParticleFile("cube", "");
    view.SetTool(ptAddPixels);
    view.ImageClick(2, 0);
    view.SetTool(ptRemovePixels);
    Child<QComboBox>(view, "CbClass")->setCurrentIndex(1);
    view.ImageClick(4, 1);
    const std::string edited = p.FormatParticleFile("cube", "");
    view.SetTool(ptSelect);
    view.ImageClick(0, 0);
    view.DeleteSelectedClick();
    const std::string deleted = p.FormatParticleFile("cube", "");
    ASSERT_EQ(undo->count(), 3);
    EXPECT_EQ(undo->undoText(), "Delete particles");
    EXPECT_TRUE(view.Modified());

    undo->undo();
    EXPECT_EQ(p.FormatParticleFile("cube", ""), edited);
    EXPECT_EQ(ParticleModel(view)->rowCount(), p.NParticles());
    undo->undo();
    undo->undo();
    EXPECT_EQ(p.FormatParticleFile("cube", ""), original);
    EXPECT_EQ(ParticleModel(view)->rowCount(), 3);
    EXPECT_FALSE(view.Modified());
    undo->redo();
    undo->redo();
    undo->redo();
    EXPECT_EQ(p.FormatParticleFile("cube", ""), deleted);
    EXPECT_EQ(ParticleModel(view)->rowCount(), p.NParticles());
    EXPECT_TRUE(view.Modified());
    // A click that changes nothing is no step.
    view.SetTool(ptRemovePixels);
    Child<QComboBox>(view, "CbClass")->setCurrentIndex(0);
    view.ImageClick(5, 3);
    EXPECT_EQ(undo->count(), 3);
}

// Deleting tells the table which rows went (no reset), so the rows keep the order the
// user sorted them in and the others keep their identifiers.
TEST(ParticleView, DeletingKeepsTheSortedOrder) {
    TWbParticleView view(SmallList(), "/tmp/none.txt", "cube", "");
    Child<QTableView>(view, "Table")
        ->sortByColumn(1, Qt::AscendingOrder);  // by size: 1 px, 3 px, 4 px
    auto ids = [&] {
        std::vector<int> out;
        for (int r = 0; r < ParticleProxy(view)->rowCount(); ++r)
            out.push_back(ParticleProxy(view)->index(r, 0).data(Qt::UserRole).toInt());
        return out;
    };
    const std::vector<int> before = ids();
    ASSERT_EQ(before.size(), 3u);
    int resets = 0, removed = 0;
    QObject::connect(ParticleModel(view), &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(ParticleModel(view), &QAbstractItemModel::rowsRemoved,
                     [&](const QModelIndex&, int first, int last) { removed += last - first + 1; });
    // The particle in the middle of the sorted table goes.
    view.SelectParticles(
        {ParticleProxy(view)->mapToSource(ParticleProxy(view)->index(1, 0)).row() + 1});
    view.DeleteSelectedClick();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(ids(), (std::vector<int>{before[0], before[2]}));
    // Undo brings it back into its place of the sorted table.
    view.UndoStack()->undo();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(ids(), before);
}

TEST(ParticleView, SaveAndExportSample) {
    std::string dataId, refs, reason;
    auto p = LoadParticleFile(SamplePath("bhvo2_particles.txt"), dataId, refs, reason);
    ASSERT_TRUE(p) << reason;
    EXPECT_EQ(dataId, "bhvo2_libs_map");
    const int32_t n = p->NParticles();
    ASSERT_GT(n, 0);
    TWbParticleView view(std::move(p), SamplePath("bhvo2_particles.txt"), dataId, refs);
    view.resize(1000, 560);
    view.show();
    view.ImageClick(8, 9);  // a grain in the middle of the first round region
    EXPECT_EQ(view.Selected().size(), 1u);
    Screenshot(&view, "workbench_particles");

    const fs::path dir = fs::temp_directory_path() / ("velt_wbpart_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    view.SetTool(ptAddPixels);
    view.ImageClick(0, 0);
    ASSERT_TRUE(view.Modified());
    std::string err;
    ASSERT_TRUE(view.SaveAs((dir / "edited.txt").string(), err)) << err;
    EXPECT_FALSE(view.Modified());
    EXPECT_EQ(view.FileName(), (dir / "edited.txt").string());
    std::string id2, refs2;
    auto back = LoadParticleFile((dir / "edited.txt").string(), id2, refs2, reason);
    ASSERT_TRUE(back) << reason;
    EXPECT_EQ(back->NParticles(), view.Particles().NParticles());
    EXPECT_EQ(ParticleAt(*back, 0, 0), ParticleAt(view.Particles(), 0, 0));
    EXPECT_EQ(id2, "bhvo2_libs_map");

    ASSERT_TRUE(view.ExportCsv((dir / "edited.csv").string(), err)) << err;
    std::string csv;
    ASSERT_TRUE(ReadFileBytes(dir / "edited.csv", csv));
    const auto lines = SplitLines(csv);
    EXPECT_EQ(lines.front(), "Data ID:;bhvo2_libs_map");
    const std::string last =
        lines.size() > 1 && lines.back().empty() ? lines[lines.size() - 2] : lines.back();
    EXPECT_EQ(std::count(last.begin(), last.end(), ';') > 20, true) << last;
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velt
