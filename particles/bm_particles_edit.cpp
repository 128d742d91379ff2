// Particle region editing: painting and erasing pixels, adding and cutting regions,
// growing a particle and moving it to another class, each keeping the list's invariants.
#include <algorithm>
#include <cmath>

#include "particles/bm_particles.h"
#include "particles/bm_particles_shape.h"
#include "platform/numbers.h"

namespace velt {

namespace {

// Hands out the smallest identifiers that no particle uses, in ascending order, without
// rescanning the list for every new particle of one operation.
class TIdAllocator {
public:
    explicit TIdAllocator(const std::vector<int32_t>& Ids) : FUsed(Ids.size() + 2, false) {
        for (int32_t id : Ids) {
            if (id < 1) continue;
            if (static_cast<size_t>(id) < FUsed.size())
                FUsed[static_cast<size_t>(id)] = true;
            else
                FBig.push_back(id);
        }
        std::sort(FBig.begin(), FBig.end());
    }
    int32_t Next() {
        for (;;) {
            if (FCur >= FUsed.size())
                FUsed.push_back(
                    std::binary_search(FBig.begin(), FBig.end(), static_cast<int32_t>(FCur)));
            if (!FUsed[FCur]) {
                FUsed[FCur] = true;
                return static_cast<int32_t>(FCur);
            }
            ++FCur;
        }
    }

private:
    std::vector<bool> FUsed;
    std::vector<int32_t> FBig;  // identifiers beyond the table, sorted
    size_t FCur = 1;
};

int32_t Rnd(double v) {
    return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(v), INT32_MIN, INT32_MAX));
}

}  // namespace

bool TParticles::RecountParticle(int32_t i, int32_t& FirstX, int32_t& FirstY) {
    TPartParams p = IntParams(i);
    const TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassOf(i) - 1)];
    const int32_t x1 = std::max(Rnd(p[ppLeftEdge]), 0);
    const int32_t x2 = std::min(Rnd(p[ppRightEdge]), img.SizeX() - 1);
    const int32_t y1 = std::max(Rnd(p[ppBottomEdge]), 0);
    const int32_t y2 = std::min(Rnd(p[ppTopEdge]), img.SizeY() - 1);
    int64_t n = 0;
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int32_t x = x1; x <= x2; ++x) {
        const int32_t* col = img[x];
        for (int32_t y = y1; y <= y2; ++y) {
            if (col[y] != i) continue;
            if (n == 0) {
                FirstX = minX = maxX = x;
                FirstY = minY = maxY = y;
            }
            maxX = x;
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
            ++n;
        }
    }
    if (n == 0) return false;
    p[ppSize] = static_cast<double>(n);
    p[ppLeftEdge] = minX;
    p[ppRightEdge] = maxX;
    p[ppBottomEdge] = minY;
    p[ppTopEdge] = maxY;
    PutInts(i, p);
    return true;
}

void TParticles::MeasureStored(int32_t i) {
    // Whole-number records are measured from the label image whenever they are asked for.
    if (!FPartParams.SetMeasured(static_cast<size_t>(i - 1))) MeasureStoredRegion(i, nullptr);
}

int32_t TParticles::AppendRegionParticle(int32_t ClassIdx, int32_t PartID, const TSegRegion& R,
                                         const std::vector<int64_t>& Pixels) {
    const int32_t k = AppendParticle(ClassIdx, PartID);
    TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassIdx - 1)];
    const int32_t H = img.SizeY();
    for (int64_t off : Pixels)
        img[static_cast<int32_t>(off / H)][static_cast<int32_t>(off % H)] = k;
    TPartParams p = IntParams(k);
    p[ppXPos] = R.SeedX;
    p[ppYPos] = R.SeedY;
    p[ppLeftEdge] = R.MinX;
    p[ppRightEdge] = R.MaxX;
    p[ppBottomEdge] = R.MinY;
    p[ppTopEdge] = R.MaxY;
    p[ppSize] = static_cast<double>(R.Count);
    PutInts(k, p);
    MeasureStored(k);
    return k;
}

int32_t TParticles::MarkRegionParticles(int32_t ClassIdx, const TInt2DArray& Region, bool Touching,
                                        std::vector<bool>& Marked) const {
    const int32_t n = NParticles();
    Marked.assign(static_cast<size_t>(n) + 1, false);
    const TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassIdx - 1)];
    const int32_t W = img.SizeX(), H = img.SizeY();
    int32_t count = 0;
    auto mark = [&](int32_t v) {
        if (v > 0 && v <= n && !Marked[static_cast<size_t>(v)]) {
            Marked[static_cast<size_t>(v)] = true;
            ++count;
        }
    };
    for (int32_t x = 0; x < W; ++x) {
        const int32_t* r = Region[x];
        const int32_t* col = img[x];
        for (int32_t y = 0; y < H; ++y) {
            if (r[y] == 0) continue;
            mark(col[y]);
            if (!Touching) continue;
            if (x > 0) mark(img[x - 1][y]);
            if (x < W - 1) mark(img[x + 1][y]);
            if (y > 0) mark(col[y - 1]);
            if (y < H - 1) mark(col[y + 1]);
        }
    }
    return count;
}

int32_t TParticles::AddParticlePixel(int32_t ClassIdx, int32_t px, int32_t py) {
    if (!ValidClass(ClassIdx)) return -1;
    TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassIdx - 1)];
    if (!img.InRange(px, py)) return -2;
    // Painting over a particle of the class would give its pixel to a second particle.
    if (img[px][py] != 0) return img[px][py];

    int32_t nb[4] = {img.Get(px - 1, py), img.Get(px + 1, py), img.Get(px, py - 1),
                     img.Get(px, py + 1)};
    std::vector<int32_t> labels;
    for (int32_t v : nb)
        if (v != 0) labels.push_back(v);
    std::sort(labels.begin(), labels.end());
    labels.erase(std::unique(labels.begin(), labels.end()), labels.end());

    if (labels.empty()) {
        const int32_t k = AppendParticle(ClassIdx, GetNextEmptyPartID());
        TPartParams p = IntParams(k);
        p[ppXPos] = p[ppLeftEdge] = p[ppRightEdge] = p[ppCenterX] = px;
        p[ppYPos] = p[ppBottomEdge] = p[ppTopEdge] = p[ppCenterY] = py;
        p[ppSize] = 1;
        FPartParams.Put(static_cast<size_t>(k - 1), p);
        img[px][py] = k;
        return k;
    }

    const int32_t S = labels[0];
    img[px][py] = S;
    TPartParams ps = IntParams(S);
    ps[ppLeftEdge] = std::min<double>(ps[ppLeftEdge], px);
    ps[ppRightEdge] = std::max<double>(ps[ppRightEdge], px);
    ps[ppBottomEdge] = std::min<double>(ps[ppBottomEdge], py);
    ps[ppTopEdge] = std::max<double>(ps[ppTopEdge], py);
    std::vector<bool> remove;
    if (labels.size() > 1) remove.assign(static_cast<size_t>(NParticles()) + 1, false);
    for (size_t j = 1; j < labels.size(); ++j) {
        const int32_t v = labels[j];
        const TPartParams pv = IntParams(v);
        ps[ppLeftEdge] = std::min(ps[ppLeftEdge], pv[ppLeftEdge]);
        ps[ppRightEdge] = std::max(ps[ppRightEdge], pv[ppRightEdge]);
        ps[ppBottomEdge] = std::min(ps[ppBottomEdge], pv[ppBottomEdge]);
        ps[ppTopEdge] = std::max(ps[ppTopEdge], pv[ppTopEdge]);
        const int32_t x1 = std::max(Rnd(ps[ppLeftEdge]), 0);
        const int32_t x2 = std::min(Rnd(ps[ppRightEdge]), img.SizeX() - 1);
        const int32_t y1 = std::max(Rnd(ps[ppBottomEdge]), 0);
        const int32_t y2 = std::min(Rnd(ps[ppTopEdge]), img.SizeY() - 1);
        for (int32_t x = x1; x <= x2; ++x) {
            int32_t* col = img[x];
            for (int32_t y = y1; y <= y2; ++y)
                if (col[y] == v) col[y] = S;
        }
        for (int32_t q = 1; q <= FNQuantities; ++q) Quant(S, q) += Quant(v, q);
        remove[static_cast<size_t>(v)] = true;
    }
    PutInts(S, ps);
    int32_t fx, fy;
    RecountParticle(S, fx, fy);
    MeasureStored(S);
    FAuxPar[static_cast<size_t>(S - 1)] = 0.0;
    // The merged particles lie above S, so S keeps its index.
    if (!remove.empty()) DeleteParticlesKeepOrder(remove);
    return S;
}

int32_t TParticles::RemoveParticlePixel(int32_t ClassIdx, int32_t px, int32_t py) {
    if (!(px >= 0 && py >= 0 && px < PartImgSizeX() && py < PartImgSizeY())) return -2;
    if (!ValidClass(ClassIdx)) return -1;
    TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassIdx - 1)];
    const int32_t i = img[px][py];
    if (i == 0) return -3;
    if (!ValidPart(i)) return -3;

    const int32_t nb[4][2] = {{px - 1, py}, {px + 1, py}, {px, py - 1}, {px, py + 1}};
    int32_t c = 0;
    for (const auto& q : nb)
        if (img.Get(q[0], q[1]) != 0) ++c;

    if (c == 0) {
        DeleteParticle(i);
        return 0;
    }
    if (c == 1) {
        // An end pixel: the rest stays connected, so the particle keeps its index.
        img[px][py] = 0;
        const TPartParams p0 = IntParams(i);
        const bool wasSeed = Rnd(p0[ppXPos]) == px && Rnd(p0[ppYPos]) == py;
        int32_t fx = 0, fy = 0;
        RecountParticle(i, fx, fy);
        if (wasSeed) {
            TPartParams p = IntParams(i);
            p[ppXPos] = fx;
            p[ppYPos] = fy;
            PutInts(i, p);
        }
        MeasureStored(i);
        FAuxPar[static_cast<size_t>(i - 1)] = 0.0;
        return i;
    }

    // The particle may fall apart: every connected remainder becomes a new particle.
    std::vector<double> quant(static_cast<size_t>(FNQuantities));
    for (int32_t q = 1; q <= FNQuantities; ++q) quant[static_cast<size_t>(q - 1)] = Quant(i, q);
    TInt2DArray copy = img;
    copy[px][py] = 0;
    int32_t nbLabel[4];
    for (int j = 0; j < 4; ++j) nbLabel[j] = img.Get(nb[j][0], nb[j][1]);
    DeleteParticle(i);
    TIdAllocator ids(FPartIDs);
    int32_t last = 0;
    std::vector<int64_t> pixels;
    for (int j = 0; j < 4; ++j) {
        if (nbLabel[j] == 0) continue;
        // A neighbour inside a remainder taken before holds the fill value by now:
        // FillRegion then reports -2 and the remainder is not taken twice.
        TSegRegion g;
        g.SeedX = nb[j][0];
        g.SeedY = nb[j][1];
        pixels.clear();
        g.Count =
            FillRegion(g.SeedX, g.SeedY, 999999999, copy, g.MinX, g.MaxX, g.MinY, g.MaxY, &pixels);
        if (g.Count <= 0) continue;
        const int32_t k = AppendRegionParticle(ClassIdx, ids.Next(), g, pixels);
        for (int32_t q = 1; q <= FNQuantities; ++q) Quant(k, q) = quant[static_cast<size_t>(q - 1)];
        last = k;
    }
    return last;
}

int32_t TParticles::AddContigRegionAsParticle(int32_t ClassIdx, TInt2DArray& Region) {
    const int32_t W = PartImgSizeX(), H = PartImgSizeY();
    if (FNClasses == 0 || Region.SizeX() != W || Region.SizeY() != H) return -2;
    if (!ValidClass(ClassIdx)) return -1;
    // The region is scratch space: from here on it holds 1 on its pixels and 0 elsewhere.
    int32_t* r = Region.Data();
    const size_t cnt = Region.Count();
    int64_t lastOff = -1;
    for (size_t j = 0; j < cnt; ++j)
        if (r[j] != 0) {
            r[j] = 1;
            lastOff = static_cast<int64_t>(j);
        }
    if (lastOff < 0) return 0;

    std::vector<bool> marked;
    const int32_t nMarked = MarkRegionParticles(ClassIdx, Region, true, marked);
    TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassIdx - 1)];
    if (nMarked > 0) {
        const int32_t* lab = img.Data();
        const int32_t n = NParticles();
        for (size_t j = 0; j < cnt; ++j) {
            const int32_t v = lab[j];
            if (v > 0 && v <= n && marked[static_cast<size_t>(v)]) {
                r[j] = 1;
                lastOff = std::max(lastOff, static_cast<int64_t>(j));
            }
        }
        DeleteParticlesKeepOrder(marked);
    }

    // One particle per 4-connected part of the region, in the order of their first pixels;
    // each part is seeded at its last pixel in scan order. A connected region (the usual
    // case) thus gives exactly one particle seeded at the region's last pixel.
    TIdAllocator ids(FPartIDs);
    int32_t result = 0;
    std::vector<int64_t> pixels;
    for (size_t j = 0; j < cnt; ++j) {
        if (r[j] != 1) continue;
        const int32_t x0 = static_cast<int32_t>(j / static_cast<size_t>(H));
        const int32_t y0 = static_cast<int32_t>(j % static_cast<size_t>(H));
        TSegRegion g;
        pixels.clear();
        g.Count = FillRegion(x0, y0, 999999999, Region, g.MinX, g.MaxX, g.MinY, g.MaxY, &pixels);
        if (g.Count <= 0) continue;
        const int64_t seed = *std::max_element(pixels.begin(), pixels.end());
        g.SeedX = static_cast<int32_t>(seed / H);
        g.SeedY = static_cast<int32_t>(seed % H);
        const int32_t k = AppendRegionParticle(ClassIdx, ids.Next(), g, pixels);
        if (seed == lastOff) result = k;
    }
    return result;
}

int32_t TParticles::RemoveContigRegionFromParticles(int32_t ClassIdx, TInt2DArray& Region,
                                                    TIntArray& AffectedParts) {
    const int32_t W = PartImgSizeX(), H = PartImgSizeY();
    if (FNClasses == 0 || Region.SizeX() != W || Region.SizeY() != H) return -2;
    if (!ValidClass(ClassIdx)) return -1;
    AffectedParts.clear();
    std::vector<bool> marked;
    const int32_t M = MarkRegionParticles(ClassIdx, Region, false, marked);
    if (M == 0) return 0;
    const int32_t s = std::max(1, M / 100);

    // Remains of the cut particles: their pixels outside the region.
    TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassIdx - 1)];
    {
        const int32_t* lab = img.Data();
        int32_t* r = Region.Data();
        const int32_t n = NParticles();
        for (size_t j = 0, cnt = Region.Count(); j < cnt; ++j) {
            const int32_t v = lab[j];
            const bool part = v > 0 && v <= n && marked[static_cast<size_t>(v)];
            r[j] = (part && r[j] == 0) ? 1 : 0;
        }
    }
    for (int32_t count = 1; count <= M; ++count)
        if (FOnProgress && count % s == 0)
            Report(static_cast<int32_t>(RoundHalfEven(double(count) / s)));
    DeleteParticlesKeepOrder(marked);

    TIdAllocator ids(FPartIDs);
    std::vector<int64_t> pixels;
    for (int32_t x = 0; x < W; ++x) {
        for (int32_t y = 0; y < H; ++y) {
            if (Region[x][y] != 1) continue;
            TSegRegion g;
            g.SeedX = x;
            g.SeedY = y;
            pixels.clear();
            g.Count = FillRegion(x, y, 999999999, Region, g.MinX, g.MaxX, g.MinY, g.MaxY, &pixels);
            if (g.Count <= 0) continue;
            AffectedParts.push_back(AppendRegionParticle(ClassIdx, ids.Next(), g, pixels));
        }
    }
    return M;
}

int32_t TParticles::AddEdgePixels(int32_t PartIx) {
    if (!ValidPart(PartIx)) return -1;
    const int32_t c = ClassOf(PartIx);
    if (!ValidClass(c)) return -1;
    std::vector<double> quant(static_cast<size_t>(FNQuantities));
    for (int32_t q = 1; q <= FNQuantities; ++q)
        quant[static_cast<size_t>(q - 1)] = Quant(PartIx, q);
    const TInt2DArray& img = FPartImgData[static_cast<size_t>(c - 1)];
    const int32_t W = img.SizeX(), H = img.SizeY();
    TInt2DArray region(W, H);
    const TPartParams p = IntParams(PartIx);
    const int32_t x1 = std::max(Rnd(p[ppLeftEdge]) - 1, 0),
                  x2 = std::min(Rnd(p[ppRightEdge]) + 1, W - 1);
    const int32_t y1 = std::max(Rnd(p[ppBottomEdge]) - 1, 0),
                  y2 = std::min(Rnd(p[ppTopEdge]) + 1, H - 1);
    for (int32_t x = x1; x <= x2; ++x)
        for (int32_t y = y1; y <= y2; ++y) {
            if (img[x][y] != PartIx) continue;
            region[x][y] = 1;
            region.Set(x - 1, y, 1);
            region.Set(x + 1, y, 1);
            region.Set(x, y - 1, 1);
            region.Set(x, y + 1, 1);
        }
    const int32_t k = AddContigRegionAsParticle(c, region);
    if (k <= 0) return k;
    FAuxPar[static_cast<size_t>(k - 1)] = 0.0;
    if (!FPartParams.Measured(static_cast<size_t>(k - 1))) SetPartParam(k, ppRelevance, 0.0);
    for (int32_t q = 1; q <= FNQuantities; ++q) Quant(k, q) = quant[static_cast<size_t>(q - 1)];
    return k;
}

}  // namespace velt
