// The panel behind a form's row of speed buttons: a horizontal colour gradient.
#pragma once

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QWidget>

namespace velt {

class TGradientPanel : public QWidget {
public:
    // from: the left colour; an invalid colour takes the button face colour of the palette.
    explicit TGradientPanel(QWidget* parent, QColor from = QColor(), QColor to = Qt::white)
        : QWidget(parent), FFrom(from), FTo(to) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QLinearGradient g(0, 0, width(), 0);
        g.setColorAt(0, FFrom.isValid() ? FFrom : palette().color(QPalette::Button));
        g.setColorAt(1, FTo);
        p.fillRect(rect(), g);
    }

private:
    QColor FFrom, FTo;
};

}  // namespace velt
