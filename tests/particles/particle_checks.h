// Test helpers for particle lists: access to the protected helpers, a checker of the
// list's six invariants recounted from the label images, and independent reference
// computations of labelling and shape.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <sstream>
#include <utility>
#include <vector>

#include "particles/bm_particles.h"

namespace velt::test {

class TPartTest : public TParticles {
public:
    using TParticles::FillRegion;
    using TParticles::MeasureParticleShape;
    using TParticles::SegmentImage;
    using TParticles::TSegRegion;
    using TParticles::TShape;
};

inline int RoundI(double v) { return static_cast<int>(std::nearbyint(v)); }

// Recounts everything from the label images and compares with the stored model.
// With shapes, the stored shape parameters must equal a fresh measurement of the box.
inline ::testing::AssertionResult CheckInvariants(const TPartTest& P, bool shapes = true) {
    std::ostringstream err;
    const int N = P.NParticles(), K = P.NClasses();
    const int W = P.PartImgSizeX(), H = P.PartImgSizeY();
    struct Acc {
        long n = 0;
        int minX = 1 << 30, maxX = -1, minY = 1 << 30, maxY = -1;
    };
    std::vector<Acc> acc(static_cast<size_t>(N) + 1);
    std::vector<int> perClass(static_cast<size_t>(K) + 1, 0);
    for (int i = 1; i <= N; ++i) {
        int c = RoundI(P.GetPartParam(i, ppClassIx));
        if (c < 1 || c > K) {
            err << "particle " << i << " has class " << c << "; ";
            continue;
        }
        ++perClass[static_cast<size_t>(c)];
    }
    for (int k = 1; k <= K; ++k) {
        const TInt2DArray& img = P.GetPartImgData(k);
        if (img.SizeX() != W || img.SizeY() != H) err << "image " << k << " has another size; ";
        // 3. class counts
        if (P.NParticlesOfClass(k) != perClass[static_cast<size_t>(k)])
            err << "NParticlesOfClass(" << k << ") = " << P.NParticlesOfClass(k) << ", counted "
                << perClass[static_cast<size_t>(k)] << "; ";
        for (int x = 0; x < img.SizeX(); ++x)
            for (int y = 0; y < img.SizeY(); ++y) {
                int v = img[x][y];
                if (v == 0) continue;
                // 1. labels belong to particles of this class
                if (v < 0 || v > N) {
                    err << "pixel (" << x << "," << y << ") of class " << k << " holds " << v
                        << "; ";
                    continue;
                }
                if (RoundI(P.GetPartParam(v, ppClassIx)) != k)
                    err << "pixel of particle " << v << " in image of class " << k << "; ";
                Acc& a = acc[static_cast<size_t>(v)];
                ++a.n;
                a.minX = std::min(a.minX, x);
                a.maxX = std::max(a.maxX, x);
                a.minY = std::min(a.minY, y);
                a.maxY = std::max(a.maxY, y);
                // 5b. different particles of one class never share an edge
                if (x + 1 < W && img[x + 1][y] != 0 && img[x + 1][y] != v)
                    err << "particles " << v << " and " << img[x + 1][y] << " touch; ";
                if (y + 1 < H && img[x][y + 1] != 0 && img[x][y + 1] != v)
                    err << "particles " << v << " and " << img[x][y + 1] << " touch; ";
            }
    }
    for (int i = 1; i <= N; ++i) {
        const Acc& a = acc[static_cast<size_t>(i)];
        // 2. dense indices: every index is a particle with pixels
        if (a.n == 0) {
            err << "particle " << i << " has no pixels; ";
            continue;
        }
        // 4. size, box, seed
        if (P.GetPartParam(i, ppSize) != static_cast<double>(a.n))
            err << "particle " << i << " size " << P.GetPartParam(i, ppSize) << " counted " << a.n
                << "; ";
        if (P.GetPartParam(i, ppLeftEdge) != a.minX || P.GetPartParam(i, ppRightEdge) != a.maxX ||
            P.GetPartParam(i, ppBottomEdge) != a.minY || P.GetPartParam(i, ppTopEdge) != a.maxY)
            err << "particle " << i << " box differs; ";
        int c = RoundI(P.GetPartParam(i, ppClassIx));
        if (c < 1 || c > K) continue;
        const TInt2DArray& img = P.GetPartImgData(c);
        int sx = RoundI(P.GetPartParam(i, ppXPos)), sy = RoundI(P.GetPartParam(i, ppYPos));
        if (!img.InRange(sx, sy) || img[sx][sy] != i) {
            err << "seed of particle " << i << " is not its pixel; ";
            continue;
        }
        // 5a. 4-connected: a flood from the seed reaches every pixel
        std::vector<uint8_t> seen(static_cast<size_t>(W) * static_cast<size_t>(H), 0);
        std::deque<std::pair<int, int>> q{{sx, sy}};
        seen[static_cast<size_t>(sx) * H + sy] = 1;
        long reached = 0;
        while (!q.empty()) {
            auto [x, y] = q.front();
            q.pop_front();
            ++reached;
            const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& d : nb) {
                if (!img.InRange(d[0], d[1]) || img[d[0]][d[1]] != i) continue;
                uint8_t& s = seen[static_cast<size_t>(d[0]) * H + d[1]];
                if (!s) {
                    s = 1;
                    q.emplace_back(d[0], d[1]);
                }
            }
        }
        if (reached != a.n) err << "particle " << i << " is not 4-connected; ";
        if (shapes) {
            TPartTest::TShape s =
                P.MeasureParticleShape(i, a.minX, a.minY, a.maxX, a.maxY, img, nullptr);
            double dir = s.Direction * 180.0 / 3.14159265358979323846;
            if (dir >= 180.0) dir -= 180.0;
            if (P.GetPartParam(i, ppCenterX) != s.CentX ||
                P.GetPartParam(i, ppCenterY) != s.CentY ||
                P.GetPartParam(i, ppPC1LdX) != s.PC1LdX ||
                P.GetPartParam(i, ppPC1LdY) != s.PC1LdY ||
                P.GetPartParam(i, ppLength) != s.Length || P.GetPartParam(i, ppWidth) != s.Width ||
                P.GetPartParam(i, ppDirection) != dir)
                err << "particle " << i << " shape is stale; ";
        }
    }
    // 6. one feature object and one quantity row per particle
    if (P.PartFeatures.NrOfObjects() != N)
        err << "feature objects " << P.PartFeatures.NrOfObjects() << "; ";
    if (P.QuantityRows() != N) err << "quantity rows " << P.QuantityRows() << "; ";
    std::string e = err.str();
    if (e.empty()) return ::testing::AssertionSuccess();
    if (e.size() > 2000) e.resize(2000);
    return ::testing::AssertionFailure() << e;
}

// Independent shape of a pixel set, written straight from the definition: two-pass
// moments in doubles, the axis by one Jacobi rotation, distances pixel by pixel.
struct TRefShape {
    double CentX = 0, CentY = 0, LdX = 0, LdY = 0, Length = 0, Width = 0, DirDeg = 0;
};
inline TRefShape RefShape(const std::vector<std::pair<int, int>>& px, const TInt2DArray& img,
                          int label) {
    TRefShape r;
    const double n = static_cast<double>(px.size());
    int x1 = 1 << 30, x2 = -1, y1 = 1 << 30, y2 = -1;
    for (auto [x, y] : px) {
        r.CentX += x;
        r.CentY += y;
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
    }
    r.CentX /= n;
    r.CentY /= n;
    const double mx = r.CentX, my = r.CentY;
    auto holds = [&](int x, int y) { return img.InRange(x, y) && img[x][y] == label; };
    int rx = RoundI(r.CentX), ry = RoundI(r.CentY);
    if (!holds(rx, ry)) {
        int fx = rx;
        while (fx > x1 && !holds(fx, ry)) --fx;
        if (!holds(fx, ry)) {
            fx = rx;
            while (fx < x2 && !holds(fx, ry)) ++fx;
        }
        int fy = ry;
        while (fy > y1 && !holds(rx, fy)) --fy;
        if (!holds(rx, fy)) {
            fy = ry;
            while (fy < y2 && !holds(rx, fy)) ++fy;
        }
        if (std::fabs(fy - r.CentY) <= std::fabs(fx - r.CentX))
            r.CentY = fy;
        else
            r.CentX = fx;
    }
    if (px.size() < 2) return r;
    double sxx = 0, syy = 0, sxy = 0;
    for (auto [x, y] : px) {
        sxx += (x - mx) * (x - mx);
        syy += (y - my) * (y - my);
        sxy += (x - mx) * (y - my);
    }
    sxx /= n - 1;
    syy /= n - 1;
    sxy /= n - 1;
    // One Jacobi rotation diagonalises a 2 x 2 matrix; the columns of the rotation are
    // the eigenvectors.
    double c = 1, s = 0;
    if (sxy != 0) {
        double theta = (syy - sxx) / (2 * sxy);
        double t = (theta >= 0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1));
        c = 1 / std::sqrt(t * t + 1);
        s = t * c;
    }
    double l1 = c * c * sxx - 2 * s * c * sxy + s * s * syy;  // eigenvalue of column (c, -s)
    double l2 = s * s * sxx + 2 * s * c * sxy + c * c * syy;  // of column (s, c)
    double vx, vy;
    if (l1 >= l2) {
        vx = c;
        vy = -s;
    } else {
        vx = s;
        vy = c;
    }
    // Sign: the component along the axis of larger variance is positive.
    bool flip = (sxx >= syy) ? vx < 0 : vy < 0;
    if (sxy == 0) {
        vx = sxx >= syy ? 1 : 0;
        vy = sxx >= syy ? 0 : 1;
    } else if (flip) {
        vx = -vx;
        vy = -vy;
    }
    r.LdX = vx;
    r.LdY = vy;
    double mn1 = 0, mx1 = 0, mn2 = 0, mx2 = 0;
    for (auto [x, y] : px) {
        double d1 = (x - r.CentX) * vx + (y - r.CentY) * vy;
        double d2 = -(x - r.CentX) * vy + (y - r.CentY) * vx;
        mn1 = std::min(mn1, d1);
        mx1 = std::max(mx1, d1);
        mn2 = std::min(mn2, d2);
        mx2 = std::max(mx2, d2);
    }
    r.Length = mx1 - mn1;
    r.Width = mx2 - mn2;
    double a = std::atan2(vy, vx) * 180.0 / 3.14159265358979323846;
    if (a < 0) a += 360.0;
    if (a >= 180.0) a -= 180.0;
    r.DirDeg = a;
    return r;
}

// Pixels of one label in x-major order.
inline std::vector<std::pair<int, int>> PixelsOf(const TInt2DArray& img, int label) {
    std::vector<std::pair<int, int>> v;
    for (int x = 0; x < img.SizeX(); ++x)
        for (int y = 0; y < img.SizeY(); ++y)
            if (img[x][y] == label) v.emplace_back(x, y);
    return v;
}

// Reference labelling by breadth-first search in scan order, regions below MinSize
// dropped (their label reused).
struct TRefRegion {
    int SeedX, SeedY, MinX, MaxX, MinY, MaxY;
    long Count;
};
inline int RefLabel(const std::vector<uint8_t>& cand, int W, int H, int MinSize,
                    TInt2DArray& labels, std::vector<TRefRegion>& regions) {
    labels.Clear();
    labels.Resize(W, H);
    regions.clear();
    std::vector<uint8_t> done(cand.size(), 0);
    int L = 0;
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) {
            size_t o = static_cast<size_t>(x) * H + y;
            if (!cand[o] || done[o]) continue;
            std::vector<std::pair<int, int>> px;
            std::deque<std::pair<int, int>> q{{x, y}};
            done[o] = 1;
            while (!q.empty()) {
                auto [cx, cy] = q.front();
                q.pop_front();
                px.emplace_back(cx, cy);
                const int nb[4][2] = {{cx - 1, cy}, {cx + 1, cy}, {cx, cy - 1}, {cx, cy + 1}};
                for (const auto& d : nb) {
                    if (d[0] < 0 || d[1] < 0 || d[0] >= W || d[1] >= H) continue;
                    size_t oo = static_cast<size_t>(d[0]) * H + d[1];
                    if (cand[oo] && !done[oo]) {
                        done[oo] = 1;
                        q.emplace_back(d[0], d[1]);
                    }
                }
            }
            if (static_cast<int>(px.size()) < MinSize) continue;
            ++L;
            TRefRegion g{x, y, x, x, y, y, static_cast<long>(px.size())};
            for (auto [px_, py_] : px) {
                labels[px_][py_] = L;
                g.MinX = std::min(g.MinX, px_);
                g.MaxX = std::max(g.MaxX, px_);
                g.MinY = std::min(g.MinY, py_);
                g.MaxY = std::max(g.MaxY, py_);
            }
            regions.push_back(g);
        }
    return L;
}

}  // namespace velt::test
