// Report list view over a TRLData table.
#include "platform/gui/reportlistview.h"

#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <numeric>
#include <vector>

#include "platform/text.h"

namespace velt {

TReportListView::TReportListView(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setSortingEnabled(false);  // sorting goes through the table, see SortByColumn
    // A fixed smallest column width (as a report list's columns have), instead of one
    // measured from the font: measuring would load the font database for every view,
    // also for those on forms that are created at start-up and seldom shown.
    header()->setMinimumSectionSize(kMinColumnWidth);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(false);
    connect(this, &QTreeWidget::itemChanged, this, &TReportListView::ItemChanged);
    connect(header(), &QHeaderView::sectionClicked, this, &TReportListView::HeaderClicked);
}

void TReportListView::ClearAll() {
    FData.Clear();
    UpdateView();
}

std::string TReportListView::CellText(int col, int row) const {
    std::string t = FData.Elem(col, row);
    if (FData.CheckedColumn(col) && !t.empty()) {
        size_t n = 1;  // the slot may hold any character, keep UTF-8 whole
        while (n < t.size() && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) ++n;
        t.erase(0, n);
    }
    return t;
}

void TReportListView::UpdateView() {
    FUpdating = true;
    clear();
    const int cols = FData.NumCols();
    setColumnCount(std::max(cols, 1));
    QStringList titles;
    for (int c = 1; c <= cols; ++c) titles << QString::fromStdString(FData.ColName(c));
    setHeaderLabels(titles);
    QList<QTreeWidgetItem*> items;
    for (int r = 1; r <= FData.NumRows(); ++r) {
        auto* item = new QTreeWidgetItem;
        for (int c = 1; c <= cols; ++c) {
            item->setText(c - 1, QString::fromStdString(CellText(c, r)));
            if (FData.CheckedColumn(c))
                item->setCheckState(c - 1, FData.CellChecked(c, r) ? Qt::Checked : Qt::Unchecked);
        }
        items << item;
    }
    addTopLevelItems(items);
    FUpdating = false;
}

void TReportListView::SetCellChecked(int col, int row, bool v) {
    FData.SetCellChecked(col, row, v);
    QTreeWidgetItem* item = topLevelItem(row - 1);
    if (!item || col < 1 || col > FData.NumCols() || !FData.CheckedColumn(col)) return;
    FUpdating = true;
    item->setCheckState(col - 1, v ? Qt::Checked : Qt::Unchecked);
    FUpdating = false;
}

int TReportListView::CountChecked(int col) const {
    int n = 0;
    for (int r = 1; r <= FData.NumRows(); ++r) n += FData.CellChecked(col, r) ? 1 : 0;
    return n;
}

void TReportListView::ItemChanged(QTreeWidgetItem* item, int column) {
    if (FUpdating || !item) return;
    const int row = indexOfTopLevelItem(item) + 1;
    const int col = column + 1;
    if (FData.CheckedColumn(col))
        FData.SetCellChecked(col, row, item->checkState(column) == Qt::Checked);
}

void TReportListView::SetSortable(bool v) {
    FSortable = v;
    header()->setSectionsClickable(v);
}

void TReportListView::HeaderClicked(int section) {
    if (!FSortable) return;
    const int col = section + 1;
    SortByColumn(col, col == FSortColumn ? !FSortAscending : true);
}

void TReportListView::SortByColumn(int col, bool ascending) {
    if (col < 1 || col > FData.NumCols()) return;
    const int rows = FData.NumRows(), cols = FData.NumCols();
    std::vector<int> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 1);
    std::vector<std::string> keys(static_cast<size_t>(rows) + 1);
    for (int r = 1; r <= rows; ++r) keys[static_cast<size_t>(r)] = CellText(col, r);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const std::string& ka = keys[static_cast<size_t>(a)];
        const std::string& kb = keys[static_cast<size_t>(b)];
        const std::string la = LowerCase(ka), lb = LowerCase(kb);
        const bool less = la != lb ? la < lb : ka < kb;
        const bool greater = la != lb ? lb < la : kb < ka;
        return ascending ? less : greater;
    });
    TRLData sorted = FData;
    for (int i = 0; i < rows; ++i) {
        const int from = order[static_cast<size_t>(i)];
        for (int c = 0; c <= cols; ++c) {
            sorted.SetElem(c, i + 1, FData.Elem(c, from));
            sorted.SetCellChecked(c, i + 1, FData.CellChecked(c, from));
        }
    }
    FData = sorted;
    FSortColumn = col;
    FSortAscending = ascending;
    UpdateView();
}

void TReportListView::HighlightRow(int row) {
    QTreeWidgetItem* item = topLevelItem(row - 1);
    if (!item) return;
    setCurrentItem(item);
    scrollToItem(item, QAbstractItemView::PositionAtTop);
}

void TReportListView::RemoveHighlight() {
    clearSelection();
    setCurrentItem(nullptr);
    if (QTreeWidgetItem* first = topLevelItem(0))
        scrollToItem(first, QAbstractItemView::PositionAtTop);
}

int TReportListView::HighlightedRow() const {
    const QList<QTreeWidgetItem*> sel = selectedItems();
    return sel.isEmpty() ? 0 : indexOfTopLevelItem(sel.first()) + 1;
}

void TReportListView::SetColumnWidth(int col, int width) {
    if (col >= 1 && col <= columnCount()) setColumnWidth(col - 1, width);
}

int TReportListView::ColumnWidth(int col) const {
    return col >= 1 && col <= columnCount() ? columnWidth(col - 1) : 0;
}

void TReportListView::FitColumnWidth(int col) {
    if (col >= 1 && col <= columnCount()) resizeColumnToContents(col - 1);
}

void TReportListView::FillWidthWithColumn(int col) {
    if (col < 1 || col > columnCount()) return;
    int others = 0;
    for (int c = 0; c < columnCount(); ++c)
        if (c != col - 1) others += columnWidth(c);
    // Before the first show the viewport has no size yet; the frame is all there is then.
    const int visible = isVisible() ? viewport()->width() : width() - 2 * frameWidth();
    const int avail = visible - others;
    if (avail > columnWidth(col - 1)) setColumnWidth(col - 1, avail);
}

}  // namespace velt
