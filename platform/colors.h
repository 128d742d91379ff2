// Colour helpers: TColor is red in the lowest byte, then green, then blue.
#pragma once

#include <cstdint>

#include "platform/containers.h"

namespace velt {

inline int RedOf(TColor c) { return c & 0xFF; }
inline int GreenOf(TColor c) { return (c >> 8) & 0xFF; }
inline int BlueOf(TColor c) { return (c >> 16) & 0xFF; }
inline TColor RGBColor(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// Hue in degrees (outside 0 .. below 360 becomes 0), saturation and value clamped to
// 0 .. 1; channels are rounded to 0 .. 255.
TColor HSVToRGB(double hue, double sat, double val);

// Per channel c1 + (c2 - c1) * t, truncated towards zero, with t limited to 0 .. 1.
TColor InterpolateColor(TColor c1, TColor c2, double t);

}  // namespace velt
