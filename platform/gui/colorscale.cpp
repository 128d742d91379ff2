// The colour scale control.
#include "platform/gui/colorscale.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace velt {
namespace {

QColor ToQColor(TColor c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// Room for the frame left and right of the bar, and the axis and caption below it.
constexpr int kSideMargin = 6;
constexpr int kTopMargin = 3;
constexpr int kAxisHeight = 38;

// A "nice" tick distance giving about `wanted` ticks over span.
double TickStep(double span, int wanted) {
    if (span <= 0) return 1;
    double raw = span / wanted;
    double mag = std::pow(10.0, std::floor(std::log10(raw)));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (raw <= f * mag) return f * mag;
    return 10 * mag;
}

QString NumberText(double v) {
    if (std::fabs(v - std::round(v)) < 1e-9)
        return QString::number(static_cast<long long>(std::llround(v)));
    return QString::number(v, 'g', 6);
}

}  // namespace

void DrawMarker(QPainter& p, int32_t shape, int x, int y, int size, TColor color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const double h = size / 2.0;
    QPainterPath path;
    if (shape == kMarkerPivot) {
        path.moveTo(x - h, y - h);
        path.lineTo(x + h, y - h);
        path.lineTo(x, y + h);
        path.closeSubpath();
    } else {  // a small square for shapes nobody asked for yet
        path.addRect(x - h, y - h, size, size);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(ToQColor(color));
    p.drawPath(path);
    p.restore();
}

TColorScale::TColorScale(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    SetNumColors(100);
}

void TColorScale::SetNumColors(int32_t n) {
    FColors.resize(static_cast<size_t>(std::max(n, 0)), 0);
    Changed();
}

TColor TColorScale::ColorArray(int32_t i) const {
    return i >= 1 && i <= NumColors() ? FColors[static_cast<size_t>(i - 1)] : 0;
}

void TColorScale::SetColorArray(int32_t i, TColor c) {
    if (i < 1 || i > NumColors()) return;
    FColors[static_cast<size_t>(i - 1)] = c;
    Changed();
}

TColor TColorScale::ColorAtValue(double v) const {
    const int32_t n = NumColors();
    if (n == 0) return 0;
    double pos = n == 1 || FColorHigh == FColorLow
                     ? 1.0
                     : 1.0 + (v - FColorLow) * (n - 1) / (FColorHigh - FColorLow);
    long idx = std::lround(pos);
    return ColorArray(static_cast<int32_t>(std::clamp<long>(idx, 1, n)));
}

void TColorScale::SetRangeLow(double v) {
    FRangeLow = v;
    Changed();
}

void TColorScale::SetRangeHigh(double v) {
    FRangeHigh = v;
    Changed();
}

void TColorScale::SetColorRange(double low, double high) {
    FColorLow = low;
    FColorHigh = high;
    Changed();
}

void TColorScale::setCaption(const QString& c) {
    FCaption = c;
    Changed();
}

void TColorScale::SetCrossHairPos(double v) {
    const double lo = std::min(FRangeLow, FRangeHigh), hi = std::max(FRangeLow, FRangeHigh);
    FCrossX = std::clamp(v, lo, hi);
    Changed();
}

void TColorScale::EndUpdate() {
    if (FUpdating > 0) --FUpdating;
    Changed();
}

void TColorScale::Changed() {
    if (FUpdating == 0) update();
}

QRect TColorScale::BarRect() const {
    return QRect(kSideMargin, kTopMargin, std::max(width() - 2 * kSideMargin, 1),
                 std::max(height() - kTopMargin - kAxisHeight, 1));
}

int TColorScale::ValueToPixel(double v) const {
    const QRect bar = BarRect();
    if (FRangeHigh == FRangeLow) return bar.left();
    double f = (v - FRangeLow) / (FRangeHigh - FRangeLow);
    return bar.left() + static_cast<int>(std::lround(f * (bar.width() - 1)));
}

double TColorScale::PixelToValue(int x) const {
    const QRect bar = BarRect();
    if (bar.width() <= 1) return FRangeLow;
    return FRangeLow + (x - bar.left()) * (FRangeHigh - FRangeLow) / (bar.width() - 1);
}

void TColorScale::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    const QRect bar = BarRect();

    // Colour bar, one pixel column at a time.
    const double cLo = std::min(FColorLow, FColorHigh), cHi = std::max(FColorLow, FColorHigh);
    for (int x = bar.left(); x <= bar.right(); ++x) {
        const double v = PixelToValue(x);
        if (!ExtendColors && (v < cLo - 0.5 || v > cHi + 0.5)) continue;
        p.setPen(ToQColor(ColorAtValue(v)));
        p.drawLine(x, bar.top(), x, bar.bottom());
    }
    if (Framed) {
        p.setPen(palette().color(QPalette::Dark));
        p.setBrush(Qt::NoBrush);
        p.drawRect(bar.adjusted(-1, -1, 0, 0));
    }

    // Axis with ticks and labels, caption below.
    p.setPen(palette().color(QPalette::WindowText));
    const int axisY = bar.bottom() + 2;
    const QFontMetrics fm(font());
    const double step = TickStep(std::fabs(FRangeHigh - FRangeLow), 5);
    const double lo = std::min(FRangeLow, FRangeHigh), hi = std::max(FRangeLow, FRangeHigh);
    for (double t = std::ceil(lo / step) * step; t <= hi + step * 1e-9; t += step) {
        const int x = ValueToPixel(t);
        p.drawLine(x, axisY, x, axisY + 4);
        const QString label = NumberText(t);
        const int w = fm.horizontalAdvance(label);
        const int lx = std::clamp(x - w / 2, 0, std::max(width() - w, 0));
        p.drawText(lx, axisY + 5 + fm.ascent(), label);
    }
    // Minor ticks at a fifth of the label distance.
    for (double t = std::ceil(lo / (step / 5)) * (step / 5); t <= hi + step * 1e-9; t += step / 5) {
        const int x = ValueToPixel(t);
        p.drawLine(x, axisY, x, axisY + 2);
    }
    if (!FCaption.isEmpty()) {
        const QRect capRect(0, axisY + 6 + fm.height(), width(),
                            height() - (axisY + 6 + fm.height()));
        p.drawText(capRect, Qt::AlignHCenter | Qt::AlignTop, FCaption);
    }
    if (Framed) {
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }

    if (OnDataRendered) OnDataRendered(this, p);

    if (CrossHairVisible) {
        QPen pen(ToQColor(CrossHairColor));
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        const int cx = ValueToPixel(FCrossX);
        p.drawLine(cx, bar.top(), cx, bar.bottom());
        const int cy = FCrossY >= bar.top() && FCrossY <= bar.bottom() ? FCrossY : bar.center().y();
        p.drawLine(bar.left(), cy, bar.right(), cy);
    }
}

void TColorScale::DragTo(int x) {
    SetCrossHairPos(PixelToValue(x));
    if (OnCrossHMove) OnCrossHMove(this);
}

void TColorScale::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mousePressEvent(e);
    FPressed = true;
    const QPoint pt = e->position().toPoint();
    if (MouseAction == smaDragCrossHair && BarRect().contains(pt)) {
        FDragging = true;
        FCrossY = pt.y();
        DragTo(pt.x());
    }
}

void TColorScale::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pt = e->position().toPoint();
    const QRect bar = BarRect();
    if (pt.x() >= bar.left() && pt.x() <= bar.right() && OnMouseMoveInScale)
        OnMouseMoveInScale(this, PixelToValue(pt.x()));
    if (FDragging && (e->buttons() & Qt::LeftButton)) {
        FCrossY = std::clamp(pt.y(), bar.top(), bar.bottom());
        DragTo(std::clamp(pt.x(), bar.left(), bar.right()));
    }
}

void TColorScale::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(e);
    FDragging = false;
    if (FPressed && rect().contains(e->position().toPoint()) && OnClick) {
        FPressed = false;
        OnClick(this);
    }
    FPressed = false;
}

void TColorScale::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton && OnDblClick) OnDblClick(this);
}

}  // namespace velt
