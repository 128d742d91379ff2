// TReportListView: a list of rows and columns shown from a report table (TRLData), with
// check boxes in the table's checked columns, row selection and sorting by column.
//
// The table is the model: UpdateView() rebuilds the rows from it, ticking a box in the
// view ticks the cell in the table, and sorting reorders the table's rows, so "row r" is
// the same row in the table and on the screen. Columns and rows are numbered from 1; the
// table's row-header column 0 is not shown. In a checked column the first character of a
// cell's text is the slot of the check mark (see TRLData) and is not shown.
#pragma once

#include <QTreeWidget>
#include <cstdint>
#include <string>

#include "platform/rltable.h"

namespace velt {

class TReportListView : public QTreeWidget {
public:
    // Smallest width of a column, in pixels.
    static constexpr int kMinColumnWidth = 16;

    explicit TReportListView(QWidget* parent = nullptr);

    TRLData& Data() { return FData; }
    const TRLData& Data() const { return FData; }

    // Empties the table and the view.
    void ClearAll();
    // Shows the table as it is now (column titles, cells, ticks).
    void UpdateView();

    // The shown text of a cell (without the check-mark slot in checked columns).
    std::string CellText(int col, int row) const;
    bool CellChecked(int col, int row) const { return FData.CellChecked(col, row); }
    void SetCellChecked(int col, int row, bool v);
    // Number of ticked cells in a column.
    int CountChecked(int col) const;

    // Sorts the rows by the shown text of a column (letter case ignored, then exact).
    void SortByColumn(int col, bool ascending = true);
    // Whether a click on a column title sorts by that column (on by default).
    void SetSortable(bool v);
    bool Sortable() const { return FSortable; }
    // Selects row r and scrolls so that it is near the top.
    void HighlightRow(int row);
    // Removes the selection and scrolls to the first row.
    void RemoveHighlight();
    // Row of the selection, 0 when none.
    int HighlightedRow() const;

    void SetColumnWidth(int col, int width);
    int ColumnWidth(int col) const;
    // Fits a column to its title and contents.
    void FitColumnWidth(int col);
    // Widens a column so that the columns fill the visible width.
    void FillWidthWithColumn(int col);

private:
    void ItemChanged(QTreeWidgetItem* item, int column);
    void HeaderClicked(int section);

    TRLData FData;
    bool FUpdating = false;
    int FSortColumn = 0;
    bool FSortAscending = true;
    bool FSortable = true;
};

}  // namespace velt
