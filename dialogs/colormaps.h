// Unit colormaps: the colour palette editor TFrmColorMaps.
//
// The user marks rows of a 500-colour palette as pivots, sets their colours and lets the
// editor interpolate between them; mirror, invert, red/blue swap and clearing work on the
// whole palette. Palettes are ".colmap" files in WorkDir + "colormaps/" (see
// dialogs/colmapfile.h, which also holds the rules behind the buttons).
//
// The palette itself is Palette(); the colour scale and the table show it. Every handler
// is a public member named after its control and event, so it can be driven without a
// mouse. Modal questions go through the presenter (platform/gui/presenter.h).
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>

#include "dialogs/colmapfile.h"
#include "platform/gui/reportlistview.h"
#include "platform/gui/tabeditor.h"

class QLabel;
class QMenu;
class QAction;
class QPainter;
class QToolButton;
class QWidget;

namespace velt {

class TColorScale;
class TUnivSaveDialog;

class TFrmColorMaps : public QDialog {
    Q_OBJECT
public:
    explicit TFrmColorMaps(QWidget* AOwner = nullptr);
    ~TFrmColorMaps() override;  // FormDestroy

    // Controls, named as their objectName.
    QWidget* Panel1;
    QToolButton* SButInterpol;
    QToolButton* SButMirror;
    QToolButton* SButInvertColors;
    QToolButton* SButClearColPal;
    QToolButton* SbutExchgRB;
    QToolButton* SbutClearPivots;
    QToolButton* SButPrevPivot;
    QToolButton* SButNextPivot;
    QToolButton* SButSaveColorMap;
    QToolButton* SButHelp;
    QLabel* Label1;
    QLabel* Label2;
    TColorScale* ColSclUDef;
    TNTabEd* NTColorArray;
    TReportListView* RLUDefColorScales;  // the palette files
    TUnivSaveDialog* USDiag;
    QMenu* PopMenColorScl;
    QAction* PopmenSetPivotColor;
    QAction* PopmenClearAllPivots;

    // The scale value under the mouse, kept while the mouse moves over the scale.
    double LastMPos = 0;
    // The palette was changed since the dialog was shown or last saved.
    bool ColorsChanged = false;

    const TColorPalette& Palette() const { return FPalette; }

    // Form events.
    void FormCreate();
    void FormShow();
    // True when the key was used (Escape closing the dialog).
    bool FormShortCut(int key);
    void FormCloseQuery(bool& CanClose);
    void FormClose();

    void SButHelpClick();
    void ColSclUDefMouseMoveInScale(double value);
    void ColSclUDefClick();
    void ColSclUDefCrossHMove();
    void ColSclUDefDataRendered(QPainter& painter);
    void NTColorArrayClick();
    void NTColorArrayDblClick();
    void NTColorArrayGetEditText(int32_t col, int32_t row, std::string& text);
    void NTColorArraySetEditText(int32_t col, int32_t row, const std::string& text);
    void NTColorArrayMouseDown(Qt::MouseButton button, int32_t col, int32_t row);
    void NTColorArrayAttributeChanged(int32_t row);
    void NTColorArrayBeforeRenderCell(int32_t col, int32_t row, TCellRenderInfo& info);
    void RLUDefColorScalesSelectedChange();
    void PopmenSetPivotColorClick();

    void SButInterpolClick();
    void SButMirrorClick();
    void SButInvertColorsClick();
    void SbutExchgRBClick();
    void SButClearColPalClick();
    void SbutClearPivotsClick();
    void SButNextPivotClick();
    void SButPrevPivotClick();
    void SButSaveColorMapClick();
    void USDiagOverwrite(const std::string& FileName, int32_t& Reply);
    void USDiagForbiddenDir(const std::string& Path, int32_t& Reply);

    // Loads WorkDir + "colormaps/" + name into the palette (the list selection does this).
    // ColorsChanged keeps its value. Raises EInOutError when the file cannot be read; the
    // palette then keeps what was read so far.
    void LoadColorMap(const std::string& name);
    // Fills the list control from ColorMapList.
    void FillColorMapList();
    // The directory of the palette files, WorkDir + "colormaps/".
    static std::string ColorMapDir();
    // The row under the cross-hair (rounded, 1 .. 500).
    int32_t CrossHairRow() const;
    // Moves the cross-hair to row and proceeds as ColSclUDefCrossHMove.
    void MoveCrossHairTo(int32_t row);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void CreateControls();
    // Copies the palette into the scale and the table (painting suspended), then repaints.
    void ShowPalette();
    void ShowRow(int32_t row);

    TColorPalette FPalette;
    bool FInClose = false;
};

// The one editor of the program; nullptr before it is created and after it was freed.
extern TFrmColorMaps* FrmColorMaps;

}  // namespace velt
