// Image with zoom and pan.
#include "workbench/wb_imagewidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace velt {

TWbImageWidget::TWbImageWidget(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(200, 200);
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(48, 48, 48));
    setPalette(p);
}

void TWbImageWidget::SetImage(const QImage& img) {
    if (img.size() != FImage.size()) FAutoFit = true;
    FImage = img;
    if (FAutoFit) ZoomToFit();
    update();
}

void TWbImageWidget::SetOverlay(const QImage& overlay) {
    FOverlay = overlay;
    update();
}

void TWbImageWidget::SetZoom(double z, QPointF anchor) {
    z = std::clamp(z, 0.25, 64.0);
    FAutoFit = false;
    const QPointF img = (anchor - FOffset) / FZoom;
    FZoom = z;
    FOffset = anchor - img * FZoom;
    update();
}

void TWbImageWidget::ZoomToFit() {
    if (FImage.isNull() || width() <= 0 || height() <= 0) return;
    const double z = std::min(width() / double(FImage.width()), height() / double(FImage.height()));
    FZoom = std::clamp(z, 0.25, 64.0);
    FOffset =
        QPointF((width() - FImage.width() * FZoom) / 2, (height() - FImage.height() * FZoom) / 2);
    FAutoFit = true;
    update();
}

void TWbImageWidget::Pan(double dx, double dy) {
    FAutoFit = false;
    FOffset += QPointF(dx, dy);
    update();
}

bool TWbImageWidget::PixelAt(QPointF pos, int& x, int& y) const {
    if (FImage.isNull()) return false;
    const QPointF p = (pos - FOffset) / FZoom;
    x = static_cast<int>(std::floor(p.x()));
    y = static_cast<int>(std::floor(p.y()));
    return x >= 0 && y >= 0 && x < FImage.width() && y < FImage.height();
}

void TWbImageWidget::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (FImage.isNull()) return;
    const QRectF target(FOffset, QSizeF(FImage.width() * FZoom, FImage.height() * FZoom));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, FImage);
    if (!FOverlay.isNull()) p.drawImage(target, FOverlay);
    if (FMarker.x() >= 0) {
        // Black under white keeps the marker visible on any palette.
        const QPointF c = FOffset + (QPointF(FMarker) + QPointF(0.5, 0.5)) * FZoom;
        const double r = std::max(6.0, FZoom);
        p.setRenderHint(QPainter::Antialiasing, true);
        for (const auto& [colour, width] : {std::pair{Qt::black, 3.0}, std::pair{Qt::white, 1.0}}) {
            p.setPen(QPen(colour, width));
            p.drawEllipse(c, r, r);
            p.drawLine(c - QPointF(2 * r, 0), c - QPointF(r, 0));
            p.drawLine(c + QPointF(r, 0), c + QPointF(2 * r, 0));
            p.drawLine(c - QPointF(0, 2 * r), c - QPointF(0, r));
            p.drawLine(c + QPointF(0, r), c + QPointF(0, 2 * r));
        }
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    if (FDragRect.isValid()) {
        p.setPen(QPen(Qt::yellow, 1, Qt::DashLine));
        p.drawRect(QRectF(FOffset + QPointF(FDragRect.left(), FDragRect.top()) * FZoom,
                          QSizeF(FDragRect.width() * FZoom, FDragRect.height() * FZoom)));
    }
}

void TWbImageWidget::SetMarker(int x, int y) {
    FMarker = x >= 0 && y >= 0 ? QPoint(x, y) : QPoint(-1, -1);
    update();
}

void TWbImageWidget::wheelEvent(QWheelEvent* e) {
    const double steps = e->angleDelta().y() / 120.0;
    SetZoom(FZoom * std::pow(1.25, steps), e->position());
    e->accept();
}

void TWbImageWidget::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) {
        if (!PixelAt(e->position(), FPressX, FPressY)) FPressX = FPressY = -1;
    } else {
        FPanning = true;
        FPanFrom = e->position();
    }
}

void TWbImageWidget::mouseMoveEvent(QMouseEvent* e) {
    if (FPanning) {
        Pan(e->position().x() - FPanFrom.x(), e->position().y() - FPanFrom.y());
        FPanFrom = e->position();
        return;
    }
    int x = 0, y = 0;
    if (!PixelAt(e->position(), x, y)) return;
    emit PixelHovered(x, y);
    if ((e->buttons() & Qt::LeftButton) && FPressX >= 0) {
        FDragRect = QRect(QPoint(std::min(x, FPressX), std::min(y, FPressY)),
                          QPoint(std::max(x, FPressX), std::max(y, FPressY)));
        update();
    }
}

void TWbImageWidget::mouseReleaseEvent(QMouseEvent* e) {
    if (FPanning) {
        FPanning = false;
        return;
    }
    FDragRect = QRect();
    update();
    int x = 0, y = 0;
    if (e->button() != Qt::LeftButton || FPressX < 0 || !PixelAt(e->position(), x, y)) return;
    if (x == FPressX && y == FPressY)
        emit PixelClicked(x, y);
    else
        emit RectDragged(std::min(x, FPressX), std::min(y, FPressY), std::max(x, FPressX),
                         std::max(y, FPressY));
    FPressX = FPressY = -1;
}

void TWbImageWidget::resizeEvent(QResizeEvent*) {
    if (FAutoFit) ZoomToFit();
}

}  // namespace velt
