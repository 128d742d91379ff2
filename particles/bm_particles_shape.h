// Shape arithmetic shared by the per-particle measurement and the run-based analysis, so
// that both give bit-identical parameters for the same set of pixels.
#pragma once

#include <cmath>
#include <cstdint>

#include "platform/containers.h"

namespace velt::partshape {

using int128 = __int128;

// Sums of the pixel coordinates relative to a reference pixel (the first pixel in x-major
// scan order); kept as exact integers so that the order of summation does not matter.
struct TMoments {
    int64_t RefX = 0, RefY = 0;
    int64_t N = 0;
    int128 Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0;

    void AddPixel(int64_t x, int64_t y) {
        int64_t dx = x - RefX, dy = y - RefY;
        ++N;
        Sx += dx;
        Sy += dy;
        Sxx += int128{dx} * dx;
        Syy += int128{dy} * dy;
        Sxy += int128{dx} * dy;
    }
    // Pixels (x, y0) .. (x, y1), y0 <= y1.
    void AddRun(int64_t x, int64_t y0, int64_t y1) {
        int128 dx = x - RefX, a = y0 - RefY, b = y1 - RefY, len = b - a + 1;
        int128 sy = (a + b) * len / 2;
        N += static_cast<int64_t>(len);
        Sx += dx * len;
        Sy += sy;
        Sxx += dx * dx * len;
        Syy += SumSq(b) - SumSq(a - 1);
        Sxy += dx * sy;
    }
    // 1^2 + ... + k^2 extended to all integers, so that SumSq(b) - SumSq(a - 1) is the
    // sum of t^2 for t = a .. b whatever the signs.
    static int128 SumSq(int128 k) { return k * (k + 1) * (2 * k + 1) / 6; }
};

// Means of x and y (the uncorrected centre), as sum / n.
inline void Means(const TMoments& m, double& cx, double& cy) {
    int128 n = m.N;
    cx = static_cast<double>(n * m.RefX + m.Sx) / static_cast<double>(m.N);
    cy = static_cast<double>(n * m.RefY + m.Sy) / static_cast<double>(m.N);
}

// Sample covariance (denominator n - 1) of the coordinates; n >= 2.
inline void Covariance(const TMoments& m, double& sxx, double& syy, double& sxy) {
    int128 n = m.N;
    double d = static_cast<double>(m.N) * static_cast<double>(m.N - 1);
    sxx = static_cast<double>(n * m.Sxx - m.Sx * m.Sx) / d;
    syy = static_cast<double>(n * m.Syy - m.Sy * m.Sy) / d;
    sxy = static_cast<double>(n * m.Sxy - m.Sx * m.Sy) / d;
}

// Angle of (ldx, ldy) in radians, 0 .. 2 pi.
inline double DirectionOf(double ldx, double ldy) {
    constexpr double pi = 3.14159265358979323846;
    if (ldx == 0.0) return ldy > 0.0 ? pi / 2.0 : 3.0 * pi / 2.0;
    double a = std::atan2(ldy, ldx);
    if (a < 0.0) a += 2.0 * pi;
    return a;
}

// Direction in degrees, 0 <= d < 180, as the parameters store it.
inline double DirectionDegrees(double rad) {
    constexpr double pi = 3.14159265358979323846;
    double d = rad * 180.0 / pi;
    if (d >= 180.0) d -= 180.0;
    return d;
}

// Signed distances of a pixel from the line through the centre normal to the axis (D1,
// along the axis) and from the axis itself (D2). The expressions are monotonic in y for a
// fixed x, so the extremes over a run of pixels lie at its ends.
struct TAxisLines {
    double A = 0, B = 0, C = 0, N1 = 1;     // line A: normal (ldx, ldy)
    double A2 = 0, B2 = 0, C2 = 0, N2 = 1;  // line B: normal (-ldy, ldx)
    enum TNoNorm { kNoNorm };
    TAxisLines() = default;
    TAxisLines(double cx, double cy, double ldx, double ldy, TNoNorm) {
        A = ldx;
        B = ldy;
        C = -(cx * A + cy * B);
        A2 = -B;
        B2 = A;
        C2 = -(cx * A2 + cy * B2);
    }
    TAxisLines(double cx, double cy, double ldx, double ldy)
        : TAxisLines(cx, cy, ldx, ldy, kNoNorm) {
        N1 = std::sqrt(A * A + B * B);
        N2 = std::sqrt(A2 * A2 + B2 * B2);
    }
    // The numerators alone; dividing by the positive norms keeps their order.
    double Num1(double x, double y) const { return A * x + B * y + C; }
    double Num2(double x, double y) const { return A2 * x + B2 * y + C2; }
    double D1(double x, double y) const { return Num1(x, y) / N1; }
    double D2(double x, double y) const { return Num2(x, y) / N2; }
};

// Running extremes of the two distances; they start at 0.
struct TExtent {
    double Min1 = 0, Max1 = 0, Min2 = 0, Max2 = 0;
    void Add(const TAxisLines& l, double x, double y) {
        double d1 = l.D1(x, y), d2 = l.D2(x, y);
        if (d1 > Max1) Max1 = d1;
        if (d1 < Min1) Min1 = d1;
        if (d2 > Max2) Max2 = d2;
        if (d2 < Min2) Min2 = d2;
    }
};

// Moves the centre onto a pixel of the particle: when (Round(cx), Round(cy)) does not hold
// Label, the nearer of the first hits along its row and its column replaces one coordinate.
void CorrectCentre(const TInt2DArray& Img, int32_t Label, int32_t X1, int32_t Y1, int32_t X2,
                   int32_t Y2, double& cx, double& cy);

}  // namespace velt::partshape
