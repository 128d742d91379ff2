// TColorScale: a colour bar with an axis, a caption and a cross-hair, painting a colour
// array over a range of scale values.
//
// The colour array holds NumColors() colours, numbered 1 .. NumColors(); colour 1 sits at
// the scale value ColorRangeLow and the last colour at ColorRangeHigh, evenly spread.
// Values outside the colour range show the edge colours when ExtendColors is true and
// the background otherwise. Only the horizontal layout is drawn.
#pragma once

#include <QPoint>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/containers.h"

class QPainter;

namespace velt {

// What a left-button press and drag on the scale does.
enum TColorScaleMouseAction : uint8_t { smaNone, smaDragCrossHair };

// The marker shapes the suite draws over data; only the pivot marker is used by the
// scale's clients so far.
inline constexpr int32_t kMarkerPivot = 36;  // a downward triangle pointing at a value
// Draws marker `shape` centred at (x, y), about `size` pixels across, filled in color.
void DrawMarker(QPainter& p, int32_t shape, int x, int y, int size, TColor color);

class TColorScale : public QWidget {
    Q_OBJECT
    // Translated like any other text of a form.
    Q_PROPERTY(QString caption READ caption WRITE setCaption)
public:
    explicit TColorScale(QWidget* parent = nullptr);

    // Colours (TColor, red in the lowest byte), 1-based; 0 outside.
    int32_t NumColors() const { return static_cast<int32_t>(FColors.size()); }
    void SetNumColors(int32_t n);
    TColor ColorArray(int32_t i) const;
    void SetColorArray(int32_t i, TColor c);
    // The colour shown at scale value v (the nearest colour of the array).
    TColor ColorAtValue(double v) const;

    double RangeLow() const { return FRangeLow; }
    double RangeHigh() const { return FRangeHigh; }
    void SetRangeLow(double v);
    void SetRangeHigh(double v);
    double ColorRangeLow() const { return FColorLow; }
    double ColorRangeHigh() const { return FColorHigh; }
    void SetColorRange(double low, double high);
    bool ExtendColors = true;
    bool Framed = true;

    QString caption() const { return FCaption; }
    void setCaption(const QString& c);

    // Cross-hair: a vertical line at the scale value CrossHairPos() and a horizontal line
    // through the bar, dotted, in CrossHairColor.
    bool CrossHairVisible = true;
    TColor CrossHairColor = 0x0000FF;  // red
    double CrossHairPos() const { return FCrossX; }
    void SetCrossHairPos(double v);  // limited to the scale range; does not fire OnCrossHMove

    TColorScaleMouseAction MouseAction = smaNone;

    // Painting can be suspended while many colours change; EndUpdate repaints.
    void BeginUpdate() { ++FUpdating; }
    void EndUpdate();

    // Geometry: the colour bar, and value <-> horizontal pixel inside it.
    QRect BarRect() const;
    int ValueToPixel(double v) const;
    double PixelToValue(int x) const;

    // Events.
    std::function<void(TColorScale* Sender, double value)> OnMouseMoveInScale;
    std::function<void(TColorScale* Sender)> OnClick;
    std::function<void(TColorScale* Sender)> OnDblClick;
    // The cross-hair was moved by the mouse (also while it is dragged).
    std::function<void(TColorScale* Sender)> OnCrossHMove;
    // After the bar, axis and caption are drawn, before the cross-hair.
    std::function<void(TColorScale* Sender, QPainter& painter)> OnDataRendered;

    QSize sizeHint() const override { return {500, 91}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    void Changed();
    void DragTo(int x);

    std::vector<TColor> FColors;
    double FRangeLow = 0, FRangeHigh = 100;
    double FColorLow = 1, FColorHigh = 100;
    double FCrossX = 0;
    int FCrossY = -1;  // pixel row of the horizontal line; -1: middle of the bar
    QString FCaption;
    int FUpdating = 0;
    bool FDragging = false;
    bool FPressed = false;
};

}  // namespace velt
