// Colour helpers.
#include "platform/colors.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"

namespace velt {

TColor HSVToRGB(double hue, double sat, double val) {
    if (!(hue >= 0.0 && hue < 360.0)) hue = 0.0;
    sat = std::clamp(sat, 0.0, 1.0);
    val = std::clamp(val, 0.0, 1.0);
    double r = val, g = val, b = val;
    if (sat > 0.0) {
        int s = static_cast<int>(hue / 60.0);
        double f = hue / 60.0 - s;
        double p = val * (1 - sat), q = val * (1 - f * sat), t = val * (1 - (1 - f) * sat);
        switch (s) {
            case 0:
                r = val;
                g = t;
                b = p;
                break;
            case 1:
                r = q;
                g = val;
                b = p;
                break;
            case 2:
                r = p;
                g = val;
                b = t;
                break;
            case 3:
                r = p;
                g = q;
                b = val;
                break;
            case 4:
                r = t;
                g = p;
                b = val;
                break;
            default:
                r = val;
                g = p;
                b = q;
                break;
        }
    }
    auto ch = [](double x) { return static_cast<int>(RoundHalfEven(x * 255.0)); };
    return RGBColor(ch(r), ch(g), ch(b));
}

TColor InterpolateColor(TColor c1, TColor c2, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto mix = [t](int a, int b) { return static_cast<int>(std::trunc(a + (b - a) * t)); };
    return RGBColor(mix(RedOf(c1), RedOf(c2)), mix(GreenOf(c1), GreenOf(c2)),
                    mix(BlueOf(c1), BlueOf(c2)));
}

}  // namespace velt
