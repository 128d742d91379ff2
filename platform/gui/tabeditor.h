// TNTabEd: a numeric table editor. Data cells (columns 1 .. NrOfColumns, rows
// 1 .. NrOfRows) hold doubles; column 0 holds the row names, row 0 the column titles,
// and an optional attribute column between them shows a Boolean mark per row.
//
// Painting of a cell can be changed by OnBeforeRenderCell, the text of the cell editor
// by OnGetEditText and OnSetEditText. The row attributes are changed only through
// SetRowAttrib (the table never toggles them on its own); each change made while
// painting is not suspended fires OnAttributeChanged.
#pragma once

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/containers.h"

class QLineEdit;

namespace velt {

// Column index of the attribute column in hit tests and events.
inline constexpr int32_t kAttribColumn = -1;

// How a data cell is painted; OnBeforeRenderCell may change every field.
struct TCellRenderInfo {
    TColor Background = 0xFFFFFF;
    TColor TextColor = 0x000000;
    std::string Text;
};

class TNTabEd : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TNTabEd(QWidget* parent = nullptr);

    int32_t NrOfColumns() const { return FCols; }
    int32_t NrOfRows() const { return FRows; }
    void SetNrOfColumns(int32_t n);
    void SetNrOfRows(int32_t n);  // keeps the values that still fit

    // Data values; 0 outside the table.
    double Elem(int32_t col, int32_t row) const;
    void SetElem(int32_t col, int32_t row, double v);

    // Column titles (col 0 = the row-name column) and row names.
    std::string ColName(int32_t col) const;
    void SetColName(int32_t col, const std::string& s);
    std::string RowName(int32_t row) const;
    void SetRowName(int32_t row, const std::string& s);

    bool RowAttrib(int32_t row) const;
    void SetRowAttrib(int32_t row, bool v);
    bool AttribsVisible = true;

    // Widths: column 0, the attribute column, and the default of the data columns (the
    // last data column takes the room that is left over).
    int ColWidth(int32_t col) const;
    void SetColWidth(int32_t col, int w);
    int AttribColWidth() const { return FAttribWidth; }
    void SetAttribColWidth(int w);
    void SetDefaultColWidth(int w);
    int RowHeight() const { return FRowHeight; }
    void SetRowHeight(int h);

    bool Editable = true;
    // After a cell edit is confirmed with Enter the cursor moves one row down.
    bool AutoAdvanceDown = true;

    // The current cell (data cell, 1-based).
    int32_t Col() const { return FCurCol; }
    int32_t Row() const { return FCurRow; }
    void SelectCell(int32_t col, int32_t row);
    // First visible row (1-based); kept within the rows that can be scrolled to.
    int32_t TopRow() const;
    void SetTopRow(int32_t row);
    int32_t VisibleRows() const;

    // Cell editor.
    void StartEdit(const QString& initial = QString(), bool useInitial = false);
    void EndEdit();     // confirms the text being edited
    void CancelEdit();  // drops it
    bool Editing() const;
    QLineEdit* Editor() const { return FEditor; }  // null before the first edit

    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();
    bool Updating() const { return FUpdating > 0; }

    // Hit test in viewport coordinates: col 0 row names, kAttribColumn, 1 .. n data; row 0
    // the title row, 1 .. n data. False outside the cells.
    bool CellAt(QPoint pos, int32_t& col, int32_t& row) const;
    // Rectangle of a visible cell in viewport coordinates (empty when not visible).
    QRect CellRect(int32_t col, int32_t row) const;

    // Default text of a data value (shortest form that reads back).
    static std::string NumberText(double v);

    std::function<void(TNTabEd* Sender)> OnClick;
    std::function<void(TNTabEd* Sender)> OnDblClick;
    std::function<void(TNTabEd* Sender, Qt::MouseButton button, Qt::KeyboardModifiers mods,
                       int32_t col, int32_t row)>
        OnMouseDown;
    std::function<void(TNTabEd* Sender, int32_t col, int32_t row, std::string& text)> OnGetEditText;
    // When set, the handler decides what the edited text does (the table stores nothing);
    // otherwise a decimal number is stored and other texts are ignored.
    std::function<void(TNTabEd* Sender, int32_t col, int32_t row, const std::string& text)>
        OnSetEditText;
    std::function<void(TNTabEd* Sender, int32_t row)> OnAttributeChanged;
    std::function<void(TNTabEd* Sender, int32_t col, int32_t row, TCellRenderInfo& info)>
        OnBeforeRenderCell;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* obj, QEvent* e) override;

private:
    int DataColLeft(int32_t col) const;
    int DataColWidth(int32_t col) const;
    int FirstDataLeft() const;
    void UpdateScrollBar();
    void Repaint();
    void PlaceEditor();
    void EnsureVisible(int32_t row);
    void MoveCursor(int32_t row, bool fireClick);

    int32_t FCols = 1, FRows = 1;
    std::vector<double> FData = std::vector<double>(1, 0.0);  // row-major, FRows x FCols
    std::vector<std::string> FColNames, FRowNames;
    std::vector<bool> FAttribs;
    std::vector<int> FColWidths;  // index 0 = row-name column
    int FDefaultWidth = 80, FAttribWidth = 32, FRowHeight = 20;
    int32_t FCurCol = 1, FCurRow = 1;
    int FUpdating = 0;
    bool FPressed = false;
    QLineEdit* FEditor = nullptr;
    int32_t FEditCol = 0, FEditRow = 0;
    bool FEnding = false;  // hiding the editor moves the focus, which must not end it twice
};

}  // namespace velt
