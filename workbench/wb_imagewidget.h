// An image on screen with zoom and pan, an optional overlay, and the pixel under the mouse:
// the picture area of the cube and particle views.
#pragma once

#include <QImage>
#include <QPointF>
#include <QWidget>

namespace velt {

class TWbImageWidget : public QWidget {
    Q_OBJECT
public:
    explicit TWbImageWidget(QWidget* parent = nullptr);

    // The picture (one image pixel per data pixel) and an overlay of the same size drawn
    // over it (transparent where nothing is marked; a null image for none).
    void SetImage(const QImage& img);
    void SetOverlay(const QImage& overlay);
    const QImage& Image() const { return FImage; }

    // Screen pixels per image pixel (0.25 .. 64); the point under `anchor` (widget
    // coordinates) stays where it is.
    double Zoom() const { return FZoom; }
    void SetZoom(double z, QPointF anchor);
    void SetZoom(double z) { SetZoom(z, QPointF(width() / 2.0, height() / 2.0)); }
    // Zoom so that the whole image fits.
    void ZoomToFit();
    // Moves the picture by (dx, dy) screen pixels.
    void Pan(double dx, double dy);
    // A marker (a ring with a cross) on image pixel (x, y), 0-based; (-1, -1) for none.
    void SetMarker(int x, int y);
    QPoint Marker() const { return FMarker; }
    // The image pixel (0-based) under a widget position; false outside the image.
    bool PixelAt(QPointF pos, int& x, int& y) const;

    QSize sizeHint() const override { return {520, 520}; }

signals:
    void PixelHovered(int x, int y);
    // A click (press and release on the same pixel) with the left button.
    void PixelClicked(int x, int y);
    // A left-button drag from one pixel to another: the rectangle's corners.
    void RectDragged(int x1, int y1, int x2, int y2);

protected:
    void paintEvent(QPaintEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    QImage FImage, FOverlay;
    double FZoom = 1.0;
    QPointF FOffset;       // widget position of the image's top-left corner
    bool FAutoFit = true;  // fit on every resize until the user zooms or pans
    QPointF FPanFrom;
    bool FPanning = false;
    int FPressX = -1, FPressY = -1;
    QRect FDragRect;
    QPoint FMarker{-1, -1};
};

}  // namespace velt
