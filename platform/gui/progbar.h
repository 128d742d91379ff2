// TProgBar: a horizontal progress bar that shows its value as text, centred in the bar,
// in a colour and font of its own; OnShowValue may change the shown text ("50" -> "50%").
#pragma once

#include <QColor>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

namespace velt {

class TProgBar : public QWidget {
public:
    explicit TProgBar(QWidget* parent = nullptr);

    int32_t MinValue() const { return FMin; }
    int32_t MaxValue() const { return FMax; }
    // An empty range (max <= min) is widened to one step.
    void SetRange(int32_t min, int32_t max);
    int32_t Value() const { return FValue; }
    // Clamped to the range; repaints when it changes.
    void SetValue(int32_t v);

    bool ShowValue = true;
    QColor BarColor{0x31, 0x6A, 0xC5};
    QColor TroughColor{0x9A, 0x9A, 0x9A};
    QColor ValueColor{Qt::white};

    // Called with the value's decimal text before it is shown; may change it.
    std::function<void(TProgBar* Sender, std::string& ValueText)> OnShowValue;
    // The text the bar shows for its current value ("" when ShowValue is false).
    std::string ShownText();

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int32_t FMin = 0;
    int32_t FMax = 100;
    int32_t FValue = 0;
};

}  // namespace velt
