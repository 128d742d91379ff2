// The numeric table editor.
#include "platform/gui/tabeditor.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "platform/numbers.h"

namespace velt {
namespace {

QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

}  // namespace

TNTabEd::TNTabEd(QWidget* parent) : QAbstractScrollArea(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    verticalScrollBar()->setSingleStep(1);
    SetNrOfColumns(1);
    SetNrOfRows(1);
}

void TNTabEd::SetNrOfColumns(int32_t n) {
    n = std::max(n, 1);
    std::vector<double> cells(static_cast<size_t>(n) * static_cast<size_t>(FRows), 0.0);
    for (int32_t r = 0; r < FRows; ++r)
        for (int32_t c = 0; c < std::min(n, FCols); ++c)
            cells[static_cast<size_t>(r) * static_cast<size_t>(n) + static_cast<size_t>(c)] =
                FData[static_cast<size_t>(r) * static_cast<size_t>(FCols) + static_cast<size_t>(c)];
    FData = std::move(cells);
    FCols = n;
    FColNames.resize(static_cast<size_t>(n) + 1);
    FColWidths.resize(static_cast<size_t>(n) + 1, FDefaultWidth);
    FCurCol = std::clamp(FCurCol, 1, FCols);
    Repaint();
}

void TNTabEd::SetNrOfRows(int32_t n) {
    n = std::max(n, 1);
    FData.resize(static_cast<size_t>(n) * static_cast<size_t>(FCols), 0.0);
    FRows = n;
    FRowNames.resize(static_cast<size_t>(n) + 1);
    FAttribs.resize(static_cast<size_t>(n) + 1, false);
    FCurRow = std::clamp(FCurRow, 1, FRows);
    UpdateScrollBar();
    Repaint();
}

double TNTabEd::Elem(int32_t col, int32_t row) const {
    if (col < 1 || col > FCols || row < 1 || row > FRows) return 0;
    return FData[static_cast<size_t>(row - 1) * static_cast<size_t>(FCols) +
                 static_cast<size_t>(col - 1)];
}

void TNTabEd::SetElem(int32_t col, int32_t row, double v) {
    if (col < 1 || col > FCols || row < 1 || row > FRows) return;
    FData[static_cast<size_t>(row - 1) * static_cast<size_t>(FCols) +
          static_cast<size_t>(col - 1)] = v;
    Repaint();
}

std::string TNTabEd::ColName(int32_t col) const {
    return col >= 0 && col <= FCols ? FColNames[static_cast<size_t>(col)] : std::string();
}

void TNTabEd::SetColName(int32_t col, const std::string& s) {
    if (col < 0 || col > FCols) return;
    FColNames[static_cast<size_t>(col)] = s;
    Repaint();
}

std::string TNTabEd::RowName(int32_t row) const {
    return row >= 0 && row <= FRows ? FRowNames[static_cast<size_t>(row)] : std::string();
}

void TNTabEd::SetRowName(int32_t row, const std::string& s) {
    if (row < 0 || row > FRows) return;
    FRowNames[static_cast<size_t>(row)] = s;
    Repaint();
}

bool TNTabEd::RowAttrib(int32_t row) const {
    return row >= 1 && row <= FRows && FAttribs[static_cast<size_t>(row)];
}

void TNTabEd::SetRowAttrib(int32_t row, bool v) {
    if (row < 1 || row > FRows || FAttribs[static_cast<size_t>(row)] == v) return;
    FAttribs[static_cast<size_t>(row)] = v;
    if (FUpdating == 0 && OnAttributeChanged) OnAttributeChanged(this, row);
    Repaint();
}

int TNTabEd::ColWidth(int32_t col) const {
    return col >= 0 && col <= FCols ? FColWidths[static_cast<size_t>(col)] : 0;
}

void TNTabEd::SetColWidth(int32_t col, int w) {
    if (col < 0 || col > FCols) return;
    FColWidths[static_cast<size_t>(col)] = std::max(w, 0);
    PlaceEditor();
    Repaint();
}

void TNTabEd::SetAttribColWidth(int w) {
    FAttribWidth = std::max(w, 0);
    Repaint();
}

void TNTabEd::SetDefaultColWidth(int w) {
    FDefaultWidth = std::max(w, 0);
    for (size_t c = 1; c < FColWidths.size(); ++c) FColWidths[c] = FDefaultWidth;
    Repaint();
}

void TNTabEd::SetRowHeight(int h) {
    FRowHeight = std::max(h, 4);
    UpdateScrollBar();
    Repaint();
}

int TNTabEd::FirstDataLeft() const { return ColWidth(0) + (AttribsVisible ? FAttribWidth : 0); }

int TNTabEd::DataColLeft(int32_t col) const {
    int x = FirstDataLeft();
    for (int32_t c = 1; c < col; ++c) x += ColWidth(c);
    return x;
}

int TNTabEd::DataColWidth(int32_t col) const {
    if (col == FCols) return std::max(ColWidth(col), viewport()->width() - DataColLeft(col));
    return ColWidth(col);
}

int32_t TNTabEd::VisibleRows() const {
    return std::max((viewport()->height() - FRowHeight) / FRowHeight, 1);
}

int32_t TNTabEd::TopRow() const { return verticalScrollBar()->value() + 1; }

void TNTabEd::SetTopRow(int32_t row) { verticalScrollBar()->setValue(row - 1); }

void TNTabEd::UpdateScrollBar() {
    QScrollBar* sb = verticalScrollBar();
    sb->setRange(0, std::max(FRows - VisibleRows(), 0));
    sb->setPageStep(VisibleRows());
}

void TNTabEd::EnsureVisible(int32_t row) {
    if (row < TopRow())
        SetTopRow(row);
    else if (row >= TopRow() + VisibleRows())
        SetTopRow(row - VisibleRows() + 1);
}

void TNTabEd::SelectCell(int32_t col, int32_t row) {
    if (Editing()) EndEdit();
    FCurCol = std::clamp(col, 1, FCols);
    FCurRow = std::clamp(row, 1, FRows);
    EnsureVisible(FCurRow);
    Repaint();
}

void TNTabEd::MoveCursor(int32_t row, bool fireClick) {
    SelectCell(FCurCol, row);
    if (fireClick && OnClick) OnClick(this);
}

bool TNTabEd::CellAt(QPoint pos, int32_t& col, int32_t& row) const {
    if (pos.x() < 0 || pos.y() < 0 || pos.y() >= viewport()->height()) return false;
    if (pos.y() < FRowHeight) {
        row = 0;
    } else {
        row = TopRow() + (pos.y() - FRowHeight) / FRowHeight;
        if (row > FRows) return false;
    }
    if (pos.x() < ColWidth(0)) {
        col = 0;
        return true;
    }
    if (AttribsVisible && pos.x() < FirstDataLeft()) {
        col = kAttribColumn;
        return true;
    }
    for (int32_t c = 1; c <= FCols; ++c) {
        const int left = DataColLeft(c);
        if (pos.x() >= left && pos.x() < left + DataColWidth(c)) {
            col = c;
            return true;
        }
    }
    return false;
}

QRect TNTabEd::CellRect(int32_t col, int32_t row) const {
    int y = 0;
    if (row > 0) {
        if (row < TopRow() || row >= TopRow() + VisibleRows() + 1) return {};
        y = FRowHeight * (row - TopRow() + 1);
    }
    if (col == 0) return QRect(0, y, ColWidth(0), FRowHeight);
    if (col == kAttribColumn)
        return QRect(ColWidth(0), y, AttribsVisible ? FAttribWidth : 0, FRowHeight);
    if (col < 1 || col > FCols) return {};
    return QRect(DataColLeft(col), y, DataColWidth(col), FRowHeight);
}

std::string TNTabEd::NumberText(double v) { return FormatShortest(v); }

void TNTabEd::EndUpdate() {
    if (FUpdating > 0) --FUpdating;
    Repaint();
}

void TNTabEd::Repaint() {
    if (FUpdating == 0) viewport()->update();
}

void TNTabEd::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    UpdateScrollBar();
    PlaceEditor();
}

void TNTabEd::scrollContentsBy(int, int) {
    PlaceEditor();
    Repaint();
}

void TNTabEd::paintEvent(QPaintEvent*) {
    QPainter p(viewport());
    const QPalette& pal = palette();
    p.fillRect(viewport()->rect(), pal.base());
    const QColor grid = pal.color(QPalette::Mid);
    const QColor face = pal.color(QPalette::Button);
    const QColor faceText = pal.color(QPalette::ButtonText);

    auto headerCell = [&](const QRect& r, const QString& text, bool bold) {
        p.fillRect(r, face);
        p.setPen(grid);
        p.drawLine(r.topRight(), r.bottomRight());
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.setPen(faceText);
        QFont f = font();
        f.setBold(bold);
        p.setFont(f);
        p.drawText(r.adjusted(3, 0, -3, 0), Qt::AlignCenter, text);
        p.setFont(font());
    };

    // Title row.
    headerCell(QRect(0, 0, ColWidth(0), FRowHeight), QString::fromStdString(FColNames[0]), false);
    if (AttribsVisible)
        headerCell(QRect(ColWidth(0), 0, FAttribWidth, FRowHeight), QString(), false);
    for (int32_t c = 1; c <= FCols; ++c)
        headerCell(CellRect(c, 0), QString::fromStdString(FColNames[static_cast<size_t>(c)]),
                   false);

    const int32_t last = std::min(FRows, TopRow() + VisibleRows());
    for (int32_t r = TopRow(); r <= last; ++r) {
        headerCell(CellRect(0, r), QString::fromStdString(FRowNames[static_cast<size_t>(r)]),
                   r == FCurRow);
        if (AttribsVisible) {
            const QRect ar = CellRect(kAttribColumn, r);
            headerCell(ar, QString(), false);
            if (FAttribs[static_cast<size_t>(r)]) {
                // A filled dot marks the row.
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setPen(Qt::NoPen);
                p.setBrush(pal.color(QPalette::Highlight));
                const int d = std::min(ar.height(), ar.width()) / 2;
                p.drawEllipse(QRect(ar.center().x() - d / 2, ar.center().y() - d / 2, d, d));
                p.setBrush(Qt::NoBrush);
                p.setRenderHint(QPainter::Antialiasing, false);
            }
        }
        for (int32_t c = 1; c <= FCols; ++c) {
            const QRect cr = CellRect(c, r);
            TCellRenderInfo info;
            info.Text = NumberText(Elem(c, r));
            if (OnBeforeRenderCell) OnBeforeRenderCell(this, c, r, info);
            p.fillRect(cr, ToQColor(info.Background));
            p.setPen(grid);
            p.drawLine(cr.topRight(), cr.bottomRight());
            p.drawLine(cr.bottomLeft(), cr.bottomRight());
            p.setPen(ToQColor(info.TextColor));
            p.drawText(cr.adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       QString::fromStdString(info.Text));
            if (c == FCurCol && r == FCurRow) {
                // The cursor frame must show on every cell colour: dark and light rings.
                p.setPen(QPen(Qt::black, 1));
                p.drawRect(cr.adjusted(0, 0, -2, -2));
                p.setPen(QPen(Qt::white, 1));
                p.drawRect(cr.adjusted(1, 1, -3, -3));
            }
        }
    }
}

void TNTabEd::mousePressEvent(QMouseEvent* e) {
    setFocus(Qt::MouseFocusReason);
    int32_t col = 0, row = 0;
    if (!CellAt(e->position().toPoint(), col, row)) return;
    if (Editing()) EndEdit();
    if (OnMouseDown) OnMouseDown(this, e->button(), e->modifiers(), col, row);
    if (e->button() == Qt::LeftButton && row >= 1) {
        if (col >= 1) SelectCell(col, row);
        FPressed = true;
    }
}

void TNTabEd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && FPressed) {
        FPressed = false;
        if (OnClick) OnClick(this);
    }
}

void TNTabEd::mouseDoubleClickEvent(QMouseEvent* e) {
    int32_t col = 0, row = 0;
    if (e->button() == Qt::LeftButton && CellAt(e->position().toPoint(), col, row) && row >= 1 &&
        OnDblClick)
        OnDblClick(this);
}

void TNTabEd::keyPressEvent(QKeyEvent* e) {
    switch (e->key()) {
        case Qt::Key_Up:
            MoveCursor(FCurRow - 1, true);
            return;
        case Qt::Key_Down:
            MoveCursor(FCurRow + 1, true);
            return;
        case Qt::Key_PageUp:
            MoveCursor(FCurRow - VisibleRows(), true);
            return;
        case Qt::Key_PageDown:
            MoveCursor(FCurRow + VisibleRows(), true);
            return;
        case Qt::Key_Home:
            MoveCursor(1, true);
            return;
        case Qt::Key_End:
            MoveCursor(FRows, true);
            return;
        case Qt::Key_Left:
            SelectCell(FCurCol - 1, FCurRow);
            return;
        case Qt::Key_Right:
            SelectCell(FCurCol + 1, FCurRow);
            return;
        case Qt::Key_F2:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (Editable) StartEdit();
            return;
        default:
            break;
    }
    const QString t = e->text();
    if (Editable && t.size() == 1 && t[0].isPrint() && !(e->modifiers() & Qt::ControlModifier)) {
        StartEdit(t, true);
        return;
    }
    e->ignore();
}

void TNTabEd::StartEdit(const QString& initial, bool useInitial) {
    if (!Editable) return;
    FEditCol = FCurCol;
    FEditRow = FCurRow;
    EnsureVisible(FEditRow);
    QString text = initial;
    if (!useInitial) {
        std::string s = NumberText(Elem(FEditCol, FEditRow));
        if (OnGetEditText) OnGetEditText(this, FEditCol, FEditRow, s);
        text = QString::fromStdString(s);
    }
    if (!FEditor) {
        // Made at the first edit: a line edit lays out its text with the fonts at once.
        FEditor = new QLineEdit(viewport());
        FEditor->setObjectName("InplaceEditor");
        FEditor->setFrame(false);
        FEditor->installEventFilter(this);
    }
    FEditor->setText(text);
    FEditor->show();
    PlaceEditor();  // places only a shown editor
    FEditor->setFocus(Qt::OtherFocusReason);
    if (!useInitial) FEditor->selectAll();
}

bool TNTabEd::Editing() const { return FEditor && FEditor->isVisibleTo(viewport()); }

void TNTabEd::EndEdit() {
    if (!Editing() || FEnding) return;
    FEnding = true;
    const std::string text = FEditor->text().toStdString();
    FEditor->hide();
    FEnding = false;
    if (OnSetEditText) {
        OnSetEditText(this, FEditCol, FEditRow, text);
    } else {
        double v = 0;
        if (TryStrToFloat(text, v)) SetElem(FEditCol, FEditRow, v);
    }
    setFocus(Qt::OtherFocusReason);
    Repaint();
}

void TNTabEd::CancelEdit() {
    if (!Editing()) return;
    FEditor->hide();
    setFocus(Qt::OtherFocusReason);
}

void TNTabEd::PlaceEditor() {
    if (!FEditor || FEditor->isHidden()) return;
    const QRect r = CellRect(FEditCol, FEditRow);
    if (r.isEmpty()) {
        FEditor->setGeometry(-100, -100, 10, 10);
    } else {
        FEditor->setGeometry(r.adjusted(1, 1, -1, -1));
    }
}

bool TNTabEd::eventFilter(QObject* obj, QEvent* e) {
    if (obj == FEditor) {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
                EndEdit();
                if (AutoAdvanceDown && FCurRow < FRows) MoveCursor(FCurRow + 1, true);
                return true;
            }
            if (k->key() == Qt::Key_Escape) {
                CancelEdit();
                return true;
            }
            if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down) {
                EndEdit();
                MoveCursor(FCurRow + (k->key() == Qt::Key_Up ? -1 : 1), true);
                return true;
            }
        } else if (e->type() == QEvent::FocusOut && Editing()) {
            EndEdit();
        }
    }
    return QAbstractScrollArea::eventFilter(obj, e);
}

}  // namespace velt
