// The colour palette editor.
#include "dialogs/colormaps.h"

#include <QAction>
#include <QCloseEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>

#include "platform/colors.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/gui/colorscale.h"
#include "platform/gui/gradientpanel.h"
#include "platform/gui/presenter.h"
#include "platform/gui/savedialog.h"
#include "platform/numbers.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"
#include "startup/commdata_logs.h"
#include "uitext/msgdialogs.h"

namespace velt {

TFrmColorMaps* FrmColorMaps = nullptr;

namespace {
namespace fs = std::filesystem;

QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The list of palette files: a report list with a text shown while it is empty.
class TPaletteList : public TReportListView {
    Q_OBJECT
    Q_PROPERTY(QString emptyText READ emptyText WRITE setEmptyText)
public:
    using TReportListView::TReportListView;
    QString emptyText() const { return FEmptyText; }
    void setEmptyText(const QString& t) {
        FEmptyText = t;
        viewport()->update();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        TReportListView::paintEvent(e);
        if (topLevelItemCount() > 0 || FEmptyText.isEmpty()) return;
        QPainter p(viewport());
        p.setPen(palette().color(QPalette::PlaceholderText));
        p.drawText(viewport()->rect().adjusted(4, 8, -4, -4),
                   Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, FEmptyText);
    }

private:
    QString FEmptyText;
};

enum TGlyph {
    gMirror,
    gInvert,
    gClearPal,
    gExchgRB,
    gClearPivots,
    gPrevPivot,
    gNextPivot,
    gSave,
    gHelp
};

// The button glyphs, drawn rather than loaded so that the editor needs no image files.
QIcon Glyph(TGlyph kind) {
    QPixmap pm(20, 20);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing, true);
    const QColor ink(40, 40, 60);
    auto triangle = [&](QPointF a, QPointF b, QPointF c, const QColor& col) {
        QPainterPath path;
        path.moveTo(a);
        path.lineTo(b);
        path.lineTo(c);
        path.closeSubpath();
        p.fillPath(path, col);
    };
    switch (kind) {
        case gMirror:
            triangle({1, 10}, {8, 4}, {8, 16}, ink);
            triangle({19, 10}, {12, 4}, {12, 16}, ink);
            p.fillRect(QRectF(9.5, 2, 1, 16), QColor(200, 0, 0));
            break;
        case gInvert:
            p.setPen(ink);
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(2, 2, 16, 16));
            p.setBrush(ink);
            p.drawPie(QRectF(2, 2, 16, 16), 90 * 16, 180 * 16);
            break;
        case gClearPal:
            p.setPen(ink);
            p.setBrush(ToQColor(kClearedPaletteColor));
            p.drawRect(QRectF(2.5, 4.5, 15, 11));
            p.setPen(QPen(QColor(200, 0, 0), 2));
            p.drawLine(QPointF(5, 7), QPointF(15, 13));
            p.drawLine(QPointF(15, 7), QPointF(5, 13));
            break;
        case gExchgRB:
            p.fillRect(QRectF(1, 3, 7, 7), QColor(220, 0, 0));
            p.fillRect(QRectF(12, 10, 7, 7), QColor(0, 0, 220));
            p.setPen(QPen(ink, 1.5));
            p.drawLine(QPointF(5, 13), QPointF(9, 13));
            p.drawLine(QPointF(11, 6), QPointF(15, 6));
            triangle({9, 10.5}, {9, 15.5}, {11.5, 13}, ink);
            triangle({11, 3.5}, {11, 8.5}, {8.5, 6}, ink);
            break;
        case gClearPivots:
            for (int i = 0; i < 3; ++i)
                triangle({2.0 + 6 * i, 4}, {7.0 + 6 * i, 4}, {4.5 + 6 * i, 9}, ink);
            p.setPen(QPen(QColor(200, 0, 0), 2));
            p.drawLine(QPointF(6, 11), QPointF(14, 18));
            p.drawLine(QPointF(14, 11), QPointF(6, 18));
            break;
        case gPrevPivot:
            triangle({3, 10}, {13, 4}, {13, 16}, ink);
            p.fillRect(QRectF(15, 4, 2, 12), ink);
            break;
        case gNextPivot:
            triangle({17, 10}, {7, 4}, {7, 16}, ink);
            p.fillRect(QRectF(3, 4, 2, 12), ink);
            break;
        case gSave:
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 60, 140));
            p.drawRoundedRect(QRectF(2, 2, 16, 16), 2, 2);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(5, 3, 10, 6));
            p.setBrush(QColor(180, 180, 190));
            p.drawRect(QRectF(6, 12, 8, 6));
            break;
        case gHelp: {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 90, 200));
            p.drawEllipse(QRectF(1, 1, 18, 18));
            p.setPen(Qt::white);
            QFont f = p.font();
            f.setPixelSize(14);
            f.setBold(true);
            p.setFont(f);
            p.drawText(QRectF(1, 1, 18, 18), Qt::AlignCenter, "?");
            break;
        }
    }
    return QIcon(pm);
}

}  // namespace

TFrmColorMaps::TFrmColorMaps(QWidget* AOwner) : QDialog(AOwner) {
    setObjectName("FrmColorMaps");
    CreateControls();
    FormCreate();
}

TFrmColorMaps::~TFrmColorMaps() {
    // FormDestroy.
    if (FrmColorMaps == this) FrmColorMaps = nullptr;
}

void TFrmColorMaps::CreateControls() {
    setWindowTitle("BF_Color Palette Editor");
    QFont f("Tahoma");
    f.setPixelSize(13);
    setFont(f);
    setFixedSize(518, 430);
    setAttribute(Qt::WA_DeleteOnClose);  // the form frees itself on closing

    Panel1 = new TGradientPanel(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, 518, 31);

    auto button = [this](const char* name, int x, int y, const char* hint) {
        auto* b = new QToolButton(Panel1);
        b->setObjectName(name);
        b->setAutoRaise(true);  // flat
        b->setGeometry(x, y, 31, 27);
        b->setToolTip(hint);
        b->setIconSize(QSize(20, 20));
        b->setFocusPolicy(Qt::NoFocus);  // speed buttons take no focus
        return b;
    };
    SButInterpol =
        button("SButInterpol", 8, 3, "BF_interpolate the colors between the pivot points");
    SButInterpol->resize(161, 25);
    SButInterpol->setText("BF_Interpolate Colors");
    SButMirror = button("SButMirror", 200, 2, "BF_mirror the colors of the scale");
    SButInvertColors = button("SButInvertColors", 233, 2, "BF_invert the colors of the scale");
    SButClearColPal = button("SButClearColPal", 268, 2, "BF_clear the color palette");
    SbutExchgRB = button("SbutExchgRB", 303, 2, "BF_reverse RGB order");
    SbutClearPivots =
        button("SbutClearPivots", 338, 2, "remove all but the first and the last pivot points ");
    SButPrevPivot = button("SButPrevPivot", 373, 2, "BF_move cursor to previous pivot color");
    SButNextPivot = button("SButNextPivot", 406, 2, "BF_move cursor to next pivot color");
    SButSaveColorMap = button("SButSaveColorMap", 453, 2, "BF_save color palette on disk");
    SButHelp = button("SButHelp", 486, 2, "BF_help");

    Label1 = new QLabel("BF_Low", this);
    Label1->setObjectName("Label1");
    Label1->setGeometry(8, 35, 48, 16);
    Label2 = new QLabel("BF_High", this);
    Label2->setObjectName("Label2");
    Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned: the label's right edge stays where the scale ends.
    Label2->setGeometry(462 - 2, 35, 48, 16);

    ColSclUDef = new TColorScale(this);
    ColSclUDef->setObjectName("ColSclUDef");
    ColSclUDef->setGeometry(8, 52, 500, 91);
    ColSclUDef->setCaption("BF_Color Index");
    ColSclUDef->SetNumColors(kPaletteSize);
    ColSclUDef->SetColorRange(1, kPaletteSize);
    ColSclUDef->SetRangeHigh(kPaletteSize);
    ColSclUDef->ExtendColors = true;
    ColSclUDef->Framed = true;
    ColSclUDef->CrossHairColor = 0x0000FF;
    ColSclUDef->setContextMenuPolicy(Qt::CustomContextMenu);

    NTColorArray = new TNTabEd(this);
    NTColorArray->setObjectName("NTColorArray");
    NTColorArray->setGeometry(286, 149, 222, 276);
    NTColorArray->SetNrOfColumns(1);
    NTColorArray->SetNrOfRows(kPaletteSize);
    NTColorArray->AttribsVisible = true;
    NTColorArray->Editable = true;
    NTColorArray->SetColWidth(0, 80);
    NTColorArray->SetAttribColWidth(32);
    NTColorArray->SetDefaultColWidth(80);
    NTColorArray->SetRowHeight(20);
    NTColorArray->AutoAdvanceDown = true;

    auto* list = new TPaletteList(this);
    RLUDefColorScales = list;
    list->setObjectName("RLUDefColorScales");
    list->setGeometry(8, 149, 272, 276);
    list->Data().SetNumCols(1);
    list->UpdateView();
    list->SetColumnWidth(1, 240);  // row selection and sorting by the header are the list's own
    list->setEmptyText("BF_no color palettes defined");

    USDiag = new TUnivSaveDialog(this);
    USDiag->setObjectName("USDiag");

    PopMenColorScl = new QMenu(this);
    PopMenColorScl->setObjectName("PopMenColorScl");
    PopmenSetPivotColor = PopMenColorScl->addAction("BF_Set Pivot Color");
    PopmenSetPivotColor->setObjectName("PopmenSetPivotColor");
    PopmenClearAllPivots = PopMenColorScl->addAction("BF_Clear All Pivots");
    PopmenClearAllPivots->setObjectName("PopmenClearAllPivots");

    // Wiring.
    connect(SButInterpol, &QToolButton::clicked, this, [this] { SButInterpolClick(); });
    connect(SButMirror, &QToolButton::clicked, this, [this] { SButMirrorClick(); });
    connect(SButInvertColors, &QToolButton::clicked, this, [this] { SButInvertColorsClick(); });
    connect(SButClearColPal, &QToolButton::clicked, this, [this] { SButClearColPalClick(); });
    connect(SbutExchgRB, &QToolButton::clicked, this, [this] { SbutExchgRBClick(); });
    connect(SbutClearPivots, &QToolButton::clicked, this, [this] { SbutClearPivotsClick(); });
    connect(SButPrevPivot, &QToolButton::clicked, this, [this] { SButPrevPivotClick(); });
    connect(SButNextPivot, &QToolButton::clicked, this, [this] { SButNextPivotClick(); });
    connect(SButSaveColorMap, &QToolButton::clicked, this, [this] { SButSaveColorMapClick(); });
    connect(SButHelp, &QToolButton::clicked, this, [this] { SButHelpClick(); });
    connect(PopmenSetPivotColor, &QAction::triggered, this, [this] { PopmenSetPivotColorClick(); });
    connect(PopmenClearAllPivots, &QAction::triggered, this, [this] { SbutClearPivotsClick(); });
    connect(ColSclUDef, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pt) { PopMenColorScl->popup(ColSclUDef->mapToGlobal(pt)); });
    connect(list, &QTreeWidget::itemSelectionChanged, this,
            [this] { RLUDefColorScalesSelectedChange(); });

    ColSclUDef->OnMouseMoveInScale = [this](TColorScale*, double v) {
        ColSclUDefMouseMoveInScale(v);
    };
    ColSclUDef->OnClick = [this](TColorScale*) { ColSclUDefClick(); };
    ColSclUDef->OnDblClick = [this](TColorScale*) { NTColorArrayDblClick(); };
    ColSclUDef->OnDataRendered = [this](TColorScale*, QPainter& p) { ColSclUDefDataRendered(p); };
    NTColorArray->OnClick = [this](TNTabEd*) { NTColorArrayClick(); };
    NTColorArray->OnDblClick = [this](TNTabEd*) { NTColorArrayDblClick(); };
    NTColorArray->OnGetEditText = [this](TNTabEd*, int32_t c, int32_t r, std::string& t) {
        NTColorArrayGetEditText(c, r, t);
    };
    NTColorArray->OnSetEditText = [this](TNTabEd*, int32_t c, int32_t r, const std::string& t) {
        NTColorArraySetEditText(c, r, t);
    };
    NTColorArray->OnMouseDown = [this](TNTabEd*, Qt::MouseButton b, Qt::KeyboardModifiers,
                                       int32_t c, int32_t r) { NTColorArrayMouseDown(b, c, r); };
    NTColorArray->OnAttributeChanged = [this](TNTabEd*, int32_t r) {
        NTColorArrayAttributeChanged(r);
    };
    NTColorArray->OnBeforeRenderCell = [this](TNTabEd*, int32_t c, int32_t r,
                                              TCellRenderInfo& info) {
        NTColorArrayBeforeRenderCell(c, r, info);
    };
    USDiag->OnOverwrite = [this](TUnivSaveDialog*, const std::string& n, int32_t& reply) {
        USDiagOverwrite(n, reply);
    };
    USDiag->OnForbiddenDir = [this](TUnivSaveDialog*, const std::string& p, int32_t& reply) {
        USDiagForbiddenDir(p, reply);
    };
    ShowPalette();
}

void TFrmColorMaps::FormCreate() {
    ColSclUDef->SetRangeLow(0);
    ColorsChanged = false;
}

void TFrmColorMaps::FormShow() {
    if (Babelfish) {
        Babelfish->TranslateComponent(this);
    } else {
        // Without a loaded language the English texts still lose their marks.
        TBabelfish2000 english("");
        english.TranslateComponent(this);
    }
    RLUDefColorScales->Data().SetColName(1, TranslateText("Color Palette"));
    NTColorArray->SetColName(1, TranslateText("Color Code") + " [Hex]");
    NTColorArray->SetColName(0, TranslateText("Pivot"));
    NTColorArray->SetColWidth(0, 40);
    for (int32_t r = 1; r <= kPaletteSize; ++r) NTColorArray->SetRowName(r, PaletteRowName(r));

    FPalette.SetPivot(1, true);
    FPalette.SetPivot(kPaletteSize, true);
    NTColorArray->SetRowAttrib(1, true);
    NTColorArray->SetRowAttrib(kPaletteSize, true);
    ColSclUDef->SetNumColors(kPaletteSize);
    ShowPalette();
    ColSclUDef->MouseAction = smaDragCrossHair;
    ColSclUDef->OnCrossHMove = [this](TColorScale*) { ColSclUDefCrossHMove(); };

    std::error_code ec;
    fs::create_directories(fs::path(WorkDir) / "colormaps", ec);
    LoadColorMapList();
    FillColorMapList();
    ColorsChanged = false;
}

bool TFrmColorMaps::FormShortCut(int key) {
    if (key != Qt::Key_Escape || !EscClosesDialogs || EscBlocked) return false;
    close();
    return true;
}

void TFrmColorMaps::FormCloseQuery(bool& CanClose) {
    CanClose = true;
    if (!ColorsChanged) return;
    CanClose = MessageDialog(TranslateText("MSG_COLORSNOTSAVED_CLOSE_ANYWAY"), mtConfirmation,
                             MsgDlgButtons({mbYes, mbCancel}), 0) == mrYes;
}

void TFrmColorMaps::FormClose() {
    // Nothing to keep: the form is freed on closing (WA_DeleteOnClose).
}

void TFrmColorMaps::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous()) return;
    // The glyphs are painted when the form first appears: the help glyph's text would
    // load the font database at start-up, where the form is created but not shown.
    if (SButMirror->icon().isNull()) {
        SButMirror->setIcon(Glyph(gMirror));
        SButInvertColors->setIcon(Glyph(gInvert));
        SButClearColPal->setIcon(Glyph(gClearPal));
        SbutExchgRB->setIcon(Glyph(gExchgRB));
        SbutClearPivots->setIcon(Glyph(gClearPivots));
        SButPrevPivot->setIcon(Glyph(gPrevPivot));
        SButNextPivot->setIcon(Glyph(gNextPivot));
        SButSaveColorMap->setIcon(Glyph(gSave));
        SButHelp->setIcon(Glyph(gHelp));
    }
    if (QWidget* mainForm = MainForm(); mainForm && mainForm != this)
        move(mainForm->geometry().center() - rect().center());
    FormShow();
}

void TFrmColorMaps::closeEvent(QCloseEvent* e) {
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        e->ignore();
        return;
    }
    FInClose = true;
    QDialog::closeEvent(e);  // ends a modal loop through reject()
    FInClose = false;
    e->accept();
    FormClose();
}

void TFrmColorMaps::reject() {
    // Every way of closing goes through the close question.
    if (FInClose)
        QDialog::reject();
    else
        close();
}

void TFrmColorMaps::keyPressEvent(QKeyEvent* e) {
    if (FormShortCut(e->key())) {
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_Escape) {  // blocked: the dialog stays
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFrmColorMaps::SButHelpClick() { ShowHelpTopic("color_palette_editor"); }

std::string TFrmColorMaps::ColorMapDir() {
    return (fs::path(WorkDir) / "colormaps").string() + "/";
}

int32_t TFrmColorMaps::CrossHairRow() const {
    return static_cast<int32_t>(
        std::clamp<int64_t>(RoundHalfEven(ColSclUDef->CrossHairPos()), 1, kPaletteSize));
}

void TFrmColorMaps::MoveCrossHairTo(int32_t row) {
    ColSclUDef->SetCrossHairPos(row);
    ColSclUDefCrossHMove();
}

void TFrmColorMaps::ColSclUDefMouseMoveInScale(double value) { LastMPos = value; }

void TFrmColorMaps::ColSclUDefClick() {
    ColSclUDef->SetCrossHairPos(LastMPos);
    ColSclUDefCrossHMove();
}

void TFrmColorMaps::ColSclUDefCrossHMove() {
    const int32_t r = CrossHairRow();
    NTColorArray->SelectCell(1, r);
    NTColorArray->SetTopRow(r - 5);
}

void TFrmColorMaps::ColSclUDefDataRendered(QPainter& painter) {
    for (int32_t r : FPalette.PivotRows())
        DrawMarker(painter, kMarkerPivot, ColSclUDef->ValueToPixel(r), 10, 9,
                   ContrastColor(ColSclUDef->ColorArray(r)));
}

void TFrmColorMaps::NTColorArrayClick() { ColSclUDef->SetCrossHairPos(NTColorArray->Row()); }

void TFrmColorMaps::NTColorArrayDblClick() {
    NTColorArray->EndEdit();
    const int32_t r = NTColorArray->Row();
    TColor c = FPalette.Color(r) & 0xFFFFFF;
    if (!AskColor(c)) return;
    FPalette.SetColor(r, c);
    ShowRow(r);
    FPalette.SetPivot(r, true);
    NTColorArray->SetRowAttrib(r, true);
    ColorsChanged = true;
    ColSclUDef->update();
}

void TFrmColorMaps::NTColorArrayGetEditText(int32_t col, int32_t row, std::string& text) {
    text = ColorEditText(static_cast<TColor>(NTColorArray->Elem(col, row)));
}

void TFrmColorMaps::NTColorArraySetEditText(int32_t col, int32_t row, const std::string& text) {
    TColor c = 0;
    if (col != 1 || !ParseColorEditText(text, c)) return;
    FPalette.SetColor(row, c);
    ShowRow(row);
    ColorsChanged = true;
}

void TFrmColorMaps::NTColorArrayMouseDown(Qt::MouseButton button, int32_t col, int32_t row) {
    if (button != Qt::LeftButton || row < 1) return;
    NTColorArray->SelectCell(1, row);
    if ((col == 0 || col == kAttribColumn) && FPalette.TogglePivot(row))
        NTColorArray->SetRowAttrib(row, FPalette.Pivot(row));
}

void TFrmColorMaps::NTColorArrayAttributeChanged(int32_t) {
    ColorsChanged = true;
    ColSclUDef->update();
}

void TFrmColorMaps::NTColorArrayBeforeRenderCell(int32_t col, int32_t row, TCellRenderInfo& info) {
    if (col != 1) return;
    const TColor c = static_cast<TColor>(NTColorArray->Elem(col, row)) & 0xFFFFFF;
    info.Background = c;
    info.Text = ColorEditText(c);
    info.TextColor = ContrastColor(c);
}

void TFrmColorMaps::RLUDefColorScalesSelectedChange() {
    const QList<QTreeWidgetItem*> selected = RLUDefColorScales->selectedItems();
    if (selected.isEmpty()) return;
    LoadColorMap(selected.first()->text(0).toStdString());
}

void TFrmColorMaps::PopmenSetPivotColorClick() {
    WriteActionLog(1, "[ ] FrmColorMaps.SetPivotColor");
    const int32_t r = CrossHairRow();
    FPalette.SetPivot(r, true);
    NTColorArray->SetRowAttrib(r, true);
}

void TFrmColorMaps::LoadColorMap(const std::string& name) {
    try {
        ReadColMapFile(fs::path(ColorMapDir()) / name, FPalette);
    } catch (...) {
        ShowPalette();
        throw;
    }
    ShowPalette();
}

void TFrmColorMaps::FillColorMapList() {
    const QSignalBlocker block(RLUDefColorScales);
    TRLData& names = RLUDefColorScales->Data();
    names.SetNumRows(0);
    names.SetNumCols(1);
    for (const std::string& name : ColorMapList) names.SetElem(1, names.AddRow(), name);
    RLUDefColorScales->UpdateView();
    RLUDefColorScales->SetColumnWidth(1, 240);
    RLUDefColorScales->viewport()->update();
}

void TFrmColorMaps::ShowRow(int32_t row) {
    NTColorArray->SetElem(1, row, FPalette.Color(row));
    ColSclUDef->SetColorArray(row, FPalette.Color(row));
}

void TFrmColorMaps::ShowPalette() {
    NTColorArray->BeginUpdate();
    ColSclUDef->BeginUpdate();
    for (int32_t r = 1; r <= kPaletteSize; ++r) {
        ShowRow(r);
        NTColorArray->SetRowAttrib(r, FPalette.Pivot(r));
    }
    ColSclUDef->EndUpdate();
    NTColorArray->EndUpdate();
}

void TFrmColorMaps::SButInterpolClick() {
    FPalette.Interpolate();
    ShowPalette();
    ColorsChanged = true;
}

void TFrmColorMaps::SButMirrorClick() {
    FPalette.Mirror();
    ShowPalette();
    ColorsChanged = true;
}

void TFrmColorMaps::SButInvertColorsClick() {
    FPalette.Invert();
    ShowPalette();
    ColorsChanged = true;
}

void TFrmColorMaps::SbutExchgRBClick() {
    FPalette.SwapRedBlue();
    ShowPalette();
    ColorsChanged = true;
}

void TFrmColorMaps::SButClearColPalClick() {
    FPalette.Clear();
    ShowPalette();
    ColorsChanged = true;
}

void TFrmColorMaps::SbutClearPivotsClick() {
    WriteActionLog(1, "[ ] FrmColorMaps.ClearAllPivots");
    FPalette.ClearPivots();
    ShowPalette();
    ColorsChanged = true;
}

void TFrmColorMaps::SButNextPivotClick() { MoveCrossHairTo(FPalette.NextPivot(CrossHairRow())); }

void TFrmColorMaps::SButPrevPivotClick() { MoveCrossHairTo(FPalette.PrevPivot(CrossHairRow())); }

void TFrmColorMaps::SButSaveColorMapClick() {
    USDiag->Filter = "Veltrano Color Maps|*.colmap";
    USDiag->Title = "Saving an Veltrano Color Map";
    USDiag->DefaultExt = "colmap";
    USDiag->InitialDir = ColorMapDir();
    USDiag->ForbiddenDir = ScratchDir;
    USDiag->FileName.clear();
    if (!USDiag->Execute()) return;  // nothing saved: the changes are still unsaved
    WriteColMapFile(USDiag->FileName, FPalette);
    LoadColorMapList();
    FillColorMapList();
    ColorsChanged = false;
}

void TFrmColorMaps::USDiagOverwrite(const std::string& FileName, int32_t& Reply) {
    Reply = MessageDialog(TranslateText("MSG_COLORARRAY_OVWRT", {FileName}), mtConfirmation,
                          MsgDlgButtons({mbYes, mbNo, mbCancel}), 0);
}

void TFrmColorMaps::USDiagForbiddenDir(const std::string&, int32_t& Reply) {
    Reply = MessageDialog(TranslateText("MSG_WORKTEMP_FORBIDDEN"), mtConfirmation,
                          MsgDlgButtons({mbYes, mbNo, mbCancel}), 0);
}

}  // namespace velt

#include "colormaps.moc"
