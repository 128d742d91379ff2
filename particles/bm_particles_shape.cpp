// Particle shape measurement and the 4-connected region fill.
#include "particles/bm_particles_shape.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "particles/bm_particles.h"
#include "platform/numbers.h"
#include "platform/numeric.h"

namespace velt {

namespace partshape {

void CorrectCentre(const TInt2DArray& Img, int32_t Label, int32_t X1, int32_t Y1, int32_t X2,
                   int32_t Y2, double& cx, double& cy) {
    auto holds = [&](int64_t x, int64_t y) {
        return Img.InRange(static_cast<int>(x), static_cast<int>(y)) &&
               Img[static_cast<int>(x)][static_cast<int>(y)] == Label;
    };
    int64_t rx = RoundHalfEven(cx), ry = RoundHalfEven(cy);
    if (holds(rx, ry)) return;
    int64_t fx = rx;
    while (fx > X1 && !holds(fx, ry)) --fx;
    if (!holds(fx, ry)) {
        fx = rx;
        while (fx < X2 && !holds(fx, ry)) ++fx;
    }
    int64_t fy = ry;
    while (fy > Y1 && !holds(rx, fy)) --fy;
    if (!holds(rx, fy)) {
        fy = ry;
        while (fy < Y2 && !holds(rx, fy)) ++fy;
    }
    if (std::fabs(static_cast<double>(fy) - cy) <= std::fabs(static_cast<double>(fx) - cx))
        cy = static_cast<double>(fy);
    else
        cx = static_cast<double>(fx);
}

}  // namespace partshape

TParticles::TShape TParticles::MeasureParticleShape(int32_t Label, int32_t X1, int32_t Y1,
                                                    int32_t X2, int32_t Y2,
                                                    const TInt2DArray& LabelImage,
                                                    const TDouble2DArray* ClassifData) const {
    using namespace partshape;
    TShape s;
    // Only the part of the box that lies inside the image can hold pixels.
    X1 = std::max(X1, 0);
    Y1 = std::max(Y1, 0);
    X2 = std::min(X2, LabelImage.SizeX() - 1);
    Y2 = std::min(Y2, LabelImage.SizeY() - 1);
    bool ask = FOnRelvRequ && ClassifData != nullptr;
    TMoments m;
    bool first = true;
    for (int32_t x = X1; x <= X2; ++x) {
        const int32_t* col = LabelImage[x];
        for (int32_t y = Y1; y <= Y2; ++y) {
            if (col[y] != Label) continue;
            if (first) {
                m.RefX = x;
                m.RefY = y;
                first = false;
            }
            m.AddPixel(x, y);
            if (ask) {
                double r = 0.0;
                FOnRelvRequ(nullptr, *ClassifData, x, y, r);
                s.Relevance += r;
            }
        }
    }
    if (m.N == 0) return s;
    if (m.N > 1) s.Relevance /= static_cast<double>(m.N);
    Means(m, s.CentX, s.CentY);
    CorrectCentre(LabelImage, Label, X1, Y1, X2, Y2, s.CentX, s.CentY);
    if (m.N < 2) return s;
    double sxx, syy, sxy;
    Covariance(m, sxx, syy, sxy);
    PrincipalAxis2x2(sxx, syy, sxy, s.PC1LdX, s.PC1LdY);
    s.Direction = DirectionOf(s.PC1LdX, s.PC1LdY);
    TAxisLines lines(s.CentX, s.CentY, s.PC1LdX, s.PC1LdY);
    TExtent e;
    for (int32_t x = X1; x <= X2; ++x) {
        const int32_t* col = LabelImage[x];
        for (int32_t y = Y1; y <= Y2; ++y)
            if (col[y] == Label) e.Add(lines, x, y);
    }
    s.Length = e.Max1 - e.Min1;
    s.Width = e.Max2 - e.Min2;
    return s;
}

void TParticles::StoreShape(TPartParams& P, const TShape& S) {
    P[ppCenterX] = S.CentX;
    P[ppCenterY] = S.CentY;
    P[ppPC1LdX] = S.PC1LdX;
    P[ppPC1LdY] = S.PC1LdY;
    P[ppLength] = S.Length;
    P[ppWidth] = S.Width;
    P[ppDirection] = partshape::DirectionDegrees(S.Direction);
    P[ppRelevance] = S.Relevance;
}

int32_t TParticles::FillRegion(int32_t x, int32_t y, int32_t NewValue, TInt2DArray& Image,
                               int32_t& MinX, int32_t& MaxX, int32_t& MinY, int32_t& MaxY,
                               std::vector<int64_t>* Pixels) {
    if (!Image.InRange(x, y)) return -1;
    if (NewValue == 0) return -3;
    const int32_t oldValue = Image[x][y];
    if (oldValue == NewValue) return -2;
    const int32_t W = Image.SizeX(), H = Image.SizeY();
    MinX = MaxX = x;
    MinY = MaxY = y;
    int64_t count = 0;
    // Explicit stack of seeds; every seed opens one vertical run (runs follow the storage,
    // which is contiguous in y). The filled set does not depend on the order.
    std::vector<std::pair<int32_t, int32_t>> stack;
    stack.emplace_back(x, y);
    while (!stack.empty()) {
        auto [sx, sy] = stack.back();
        stack.pop_back();
        int32_t* col = Image[sx];
        if (col[sy] != oldValue) continue;
        int32_t y0 = sy, y1 = sy;
        while (y0 > 0 && col[y0 - 1] == oldValue) --y0;
        while (y1 < H - 1 && col[y1 + 1] == oldValue) ++y1;
        for (int32_t yy = y0; yy <= y1; ++yy) {
            col[yy] = NewValue;
            if (Pixels) Pixels->push_back(static_cast<int64_t>(sx) * H + yy);
        }
        count += y1 - y0 + 1;
        MinX = std::min(MinX, sx);
        MaxX = std::max(MaxX, sx);
        MinY = std::min(MinY, y0);
        MaxY = std::max(MaxY, y1);
        for (int32_t nx : {sx - 1, sx + 1}) {
            if (nx < 0 || nx >= W) continue;
            const int32_t* ncol = Image[nx];
            bool inRun = false;
            for (int32_t yy = y0; yy <= y1; ++yy) {
                bool hit = ncol[yy] == oldValue;
                if (hit && !inRun) stack.emplace_back(nx, yy);
                inRun = hit;
            }
        }
    }
    return static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
}

}  // namespace velt
