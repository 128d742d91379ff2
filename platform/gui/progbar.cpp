// Progress bar with the value text centred in the bar.
#include "platform/gui/progbar.h"

#include <QPainter>
#include <algorithm>

namespace velt {

TProgBar::TProgBar(QWidget* parent) : QWidget(parent) {
    QFont f = font();
    f.setBold(true);
    setFont(f);
}

void TProgBar::SetRange(int32_t min, int32_t max) {
    FMin = min;
    FMax = max > min ? max : min + 1;
    SetValue(FValue);
}

void TProgBar::SetValue(int32_t v) {
    v = std::clamp(v, FMin, FMax);
    if (v == FValue) return;
    FValue = v;
    update();
}

std::string TProgBar::ShownText() {
    if (!ShowValue) return {};
    std::string text = std::to_string(FValue);
    if (OnShowValue) OnShowValue(this, text);
    return text;
}

void TProgBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, TroughColor);
    const double part = static_cast<double>(FValue - FMin) / static_cast<double>(FMax - FMin);
    const int w = static_cast<int>(part * (r.width() - 2) + 0.5);
    if (w > 0) p.fillRect(QRect(r.left() + 1, r.top() + 1, w, r.height() - 2), BarColor);
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const std::string text = ShownText();
    if (!text.empty()) {
        p.setPen(ValueColor);
        p.setFont(font());
        p.drawText(r, Qt::AlignCenter, QString::fromStdString(text));
    }
}

}  // namespace velt
