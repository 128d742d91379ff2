// Particle analysis: segmentation of classified images into particles, scaled parameters,
// pruning, size statistics and the classifier raw data.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/bm_metadata.h"
#include "particles/bm_particles.h"
#include "particles/bm_particles_shape.h"
#include "platform/numbers.h"
#include "platform/numeric.h"

namespace velt {

namespace {

// Vertical runs of candidate pixels, column by column, joined into 4-connected regions.
// Runs are stored in scan order (x outer, y inner), so the first run of a region holds
// the region's first pixel in scan order and regions are numbered in that order.
struct TRunLabels {
    std::vector<int32_t> Y0, Y1;      // run k covers (x, Y0[k]) .. (x, Y1[k])
    std::vector<int64_t> ColStart;    // runs of column x: ColStart[x] .. ColStart[x + 1] - 1
    std::vector<int32_t> Region;      // region number (1-based) of each run
    std::vector<int64_t> Count;       // pixels of each region, [0] unused
    int32_t NRegions = 0;
};

// Builds the runs from a per-column candidate test and labels the regions by union-find
// over overlapping runs of neighbouring columns (smallest run index is the root).
template <class ColumnTest>
void LabelRuns(int32_t W, int32_t H, ColumnTest&& test, TRunLabels& r) {
    std::vector<uint8_t> cand(static_cast<size_t>(H) + 1, 0);
    std::vector<int32_t>& parent = r.Region;
    r.ColStart.assign(static_cast<size_t>(W) + 1, 0);
    auto find = [&](int32_t a) {
        while (parent[static_cast<size_t>(a)] != a) {
            int32_t& pa = parent[static_cast<size_t>(a)];
            pa = parent[static_cast<size_t>(pa)];
            a = pa;
        }
        return a;
    };
    for (int32_t x = 0; x < W; ++x) {
        const size_t start = r.Y0.size();
        r.ColStart[static_cast<size_t>(x)] = static_cast<int64_t>(start);
        test(x, cand.data());
        cand[static_cast<size_t>(H)] = 0;  // sentinel ends the last run
        const uint8_t* c = cand.data();
        int32_t y = 0;
        while (y < H) {
            while (y < H && !c[y]) ++y;
            if (y >= H) break;
            const int32_t y0 = y;
            while (c[y]) ++y;
            r.Y0.push_back(y0);
            r.Y1.push_back(y - 1);
            parent.push_back(static_cast<int32_t>(parent.size()));
        }
        if (x == 0) continue;
        size_t i = static_cast<size_t>(r.ColStart[static_cast<size_t>(x) - 1]), j = start;
        const size_t pe = start, ce = r.Y0.size();
        while (i < pe && j < ce) {
            if (r.Y1[i] < r.Y0[j]) {
                ++i;
                continue;
            }
            if (r.Y1[j] < r.Y0[i]) {
                ++j;
                continue;
            }
            int32_t a = find(static_cast<int32_t>(i)), b = find(static_cast<int32_t>(j));
            if (a != b) {
                if (a < b)
                    parent[static_cast<size_t>(b)] = a;
                else
                    parent[static_cast<size_t>(a)] = b;
            }
            if (r.Y1[i] < r.Y1[j])
                ++i;
            else
                ++j;
        }
    }
    r.ColStart[static_cast<size_t>(W)] = static_cast<int64_t>(r.Y0.size());
    // Parents always point to smaller indices, so one ascending sweep turns every entry
    // into its region number (stored negated while the sweep runs).
    int32_t nreg = 0;
    const size_t nr = parent.size();
    for (size_t k = 0; k < nr; ++k) {
        const int32_t p = parent[k];
        parent[k] = (p == static_cast<int32_t>(k)) ? -(++nreg) : parent[static_cast<size_t>(p)];
    }
    r.NRegions = nreg;
    r.Count.assign(static_cast<size_t>(nreg) + 1, 0);
    for (size_t k = 0; k < nr; ++k) {
        parent[k] = -parent[k];
        r.Count[static_cast<size_t>(parent[k])] += r.Y1[k] - r.Y0[k] + 1;
    }
}

// Dense labels 1 .. L for the regions within MinSize .. MaxSize (MaxSize 0: no limit), in
// region order; 0 for the others. Result L.
int32_t KeepRegions(const TRunLabels& r, int64_t MinSize, int64_t MaxSize,
                    std::vector<int32_t>& Final) {
    Final.assign(static_cast<size_t>(r.NRegions) + 1, 0);
    int32_t L = 0;
    for (int32_t g = 1; g <= r.NRegions; ++g) {
        const int64_t c = r.Count[static_cast<size_t>(g)];
        if (c >= MinSize && (MaxSize == 0 || c <= MaxSize)) Final[static_cast<size_t>(g)] = ++L;
    }
    return L;
}

// Exact integer moments relative to the seed; 64 bits suffice for the images the
// analysis meets (checked by the caller), which halves the working memory.
struct TMoments64 {
    int64_t N = 0, Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0;
    void AddRun(int64_t dx, int64_t a, int64_t b) {
        const int64_t len = b - a + 1, sy = (a + b) * len / 2;
        N += len;
        Sx += dx * len;
        Sy += sy;
        Sxx += dx * dx * len;
        Syy += SumSq(b) - SumSq(a - 1);
        Sxy += dx * sy;
    }
    static int64_t SumSq(int64_t k) { return k * (k + 1) * (2 * k + 1) / 6; }
};

constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52

}  // namespace

int32_t TParticles::SegmentImage(TInt2DArray& V, const TBool2DArray& Mask, int32_t Lo, int32_t Hi,
                                 int32_t MinSize, int32_t MaxSize,
                                 std::vector<TSegRegion>& Regions) {
    const int32_t W = V.SizeX(), H = V.SizeY();
    const bool useMask = Mask.SizeX() == W && Mask.SizeY() == H && !Mask.Empty();
    TRunLabels r;
    LabelRuns(W, H, [&](int32_t x, uint8_t* c) {
        const int32_t* col = V[x];
        const uint8_t* m = useMask ? Mask[x] : nullptr;
        for (int32_t y = 0; y < H; ++y)
            c[y] = static_cast<uint8_t>(col[y] >= Lo && col[y] <= Hi && !(m && m[y]));
    }, r);
    std::vector<int32_t> fin;
    const int32_t L = KeepRegions(r, MinSize, MaxSize, fin);
    V.Fill(0);
    Regions.assign(static_cast<size_t>(L), TSegRegion{});
    std::vector<bool> seen(static_cast<size_t>(L), false);
    for (int32_t x = 0; x < W; ++x) {
        int32_t* col = V[x];
        for (int64_t k = r.ColStart[static_cast<size_t>(x)]; k < r.ColStart[static_cast<size_t>(x) + 1]; ++k) {
            const size_t kk = static_cast<size_t>(k);
            const int32_t f = fin[static_cast<size_t>(r.Region[kk])];
            if (f == 0) continue;
            const int32_t y0 = r.Y0[kk], y1 = r.Y1[kk];
            std::fill(col + y0, col + y1 + 1, f);
            TSegRegion& g = Regions[static_cast<size_t>(f - 1)];
            if (!seen[static_cast<size_t>(f - 1)]) {
                seen[static_cast<size_t>(f - 1)] = true;
                g.SeedX = g.MinX = g.MaxX = x;
                g.SeedY = g.MinY = y0;
                g.MaxY = y1;
            }
            g.MaxX = x;
            g.MinY = std::min(g.MinY, y0);
            g.MaxY = std::max(g.MaxY, y1);
            g.Count += y1 - y0 + 1;
        }
    }
    return L;
}

int32_t TParticles::AnalyseAndAppend(const TDouble2DArray& ImgData, const TBool2DArray& PixMask,
                                     double Thresh1, double Thresh2, int32_t MinSize,
                                     int32_t& ClassIdx, const std::string& ClassName,
                                     const std::string& ClassID) {
    const int32_t W = ImgData.SizeX(), H = ImgData.SizeY();
    int32_t res = 0;
    if (FNClasses > 0 && (W != PartImgSizeX() || H != FPartImgData[0].SizeY())) res = -1;
    const bool useMask = !(PixMask.SizeX() == 0 && PixMask.SizeY() == 0);
    if (useMask && (PixMask.SizeX() != W || PixMask.SizeY() != H)) res = -2;
    if (!(Thresh2 > Thresh1)) res = -3;
    if (res < 0) return res;

    // Largest absolute value of the pixels taking part; values that are not finite never
    // take part (they would make the integer scale meaningless).
    double M = 0.0;
    bool any = false;
    for (int32_t x = 0; x < W; ++x) {
        const double* col = ImgData[x];
        const uint8_t* m = useMask ? PixMask[x] : nullptr;
        double mx = 0.0;
        bool colAny = false;
        for (int32_t y = 0; y < H; ++y) {
            if (m && m[y]) continue;
            const double a = std::fabs(col[y]);
            if (!(a <= std::numeric_limits<double>::max())) continue;
            colAny = true;
            if (a > mx) mx = a;
        }
        any = any || colAny;
        if (mx > M) M = mx;
    }
    if (!any) M = 2147483647.0;
    const double s = (M == 0.0) ? 1.0 : 1073741823.0 / M;

    const int32_t C = NParticles();
    if (Thresh1 > M) {
        AppendClass(ClassName, ClassID, W, H);
        ClassIdx = FNClasses;
        return 0;
    }
    const double t1 = std::clamp(Thresh1, -M, M), t2 = std::clamp(Thresh2, -M, M);
    const double lo = static_cast<double>(RoundHalfEven(s * t1));
    const double hi = static_cast<double>(RoundHalfEven(s * t2));

    TRunLabels r;
    LabelRuns(W, H, [&](int32_t x, uint8_t* c) {
        const double* col = ImgData[x];
        // s * value is within +-2^30, where adding and removing 1.5 * 2^52 rounds to the
        // nearest integer with halves to even; NaN and infinities fail both comparisons.
        for (int32_t y = 0; y < H; ++y) {
            const double v = (s * col[y] + kRoundMagic) - kRoundMagic;
            c[y] = static_cast<uint8_t>((v >= lo) & (v <= hi));
        }
        if (useMask) {
            const uint8_t* m = PixMask[x];
            for (int32_t y = 0; y < H; ++y) c[y] = static_cast<uint8_t>(c[y] & (m[y] == 0));
        }
    }, r);
    std::vector<int32_t> fin;
    const int32_t N = KeepRegions(r, std::max<int64_t>(MinSize, 0), 0, fin);
    r.Count = std::vector<int64_t>();

    AppendClass(ClassName, ClassID, W, H);
    ClassIdx = FNClasses;
    FNRegions[static_cast<size_t>(ClassIdx - 1)] = N;
    TInt2DArray& img = FPartImgData[static_cast<size_t>(ClassIdx - 1)];

    // Label image, seeds, boxes, counts and moments from the runs in scan order.
    const size_t nTotal = static_cast<size_t>(C) + static_cast<size_t>(N);
    FPartParams.resize(nTotal, TPartParams{});
    TPartParams* P = FPartParams.data() + C;
    std::vector<TMoments64> mom(static_cast<size_t>(N));
    std::vector<double> rel;
    const bool ask = static_cast<bool>(FOnRelvRequ);
    if (ask) rel.assign(static_cast<size_t>(N), 0.0);
    for (int32_t x = 0; x < W; ++x) {
        int32_t* col = img[x];
        const int64_t ke = r.ColStart[static_cast<size_t>(x) + 1];
        for (int64_t k = r.ColStart[static_cast<size_t>(x)]; k < ke; ++k) {
            const size_t kk = static_cast<size_t>(k);
            const int32_t f = fin[static_cast<size_t>(r.Region[kk])];
            if (f == 0) continue;
            const int32_t y0 = r.Y0[kk], y1 = r.Y1[kk];
            std::fill(col + y0, col + y1 + 1, C + f);
            TPartParams& p = P[f - 1];
            TMoments64& m = mom[static_cast<size_t>(f - 1)];
            if (m.N == 0) {
                p[ppXPos] = p[ppLeftEdge] = x;
                p[ppYPos] = p[ppBottomEdge] = y0;
                p[ppTopEdge] = y1;
            }
            p[ppRightEdge] = x;
            if (y0 < p[ppBottomEdge]) p[ppBottomEdge] = y0;
            if (y1 > p[ppTopEdge]) p[ppTopEdge] = y1;
            m.AddRun(x - static_cast<int64_t>(p[ppXPos]), y0 - static_cast<int64_t>(p[ppYPos]),
                     y1 - static_cast<int64_t>(p[ppYPos]));
            if (ask) {
                double& acc = rel[static_cast<size_t>(f - 1)];
                for (int32_t y = y0; y <= y1; ++y) {
                    double v = 0.0;
                    FOnRelvRequ(nullptr, ImgData, x, y, v);
                    acc += v;
                }
            }
        }
    }

    // Centre, axis and direction per particle, with the same arithmetic as
    // MeasureParticleShape.
    for (int32_t f = 1; f <= N; ++f) {
        TPartParams& p = P[f - 1];
        const TMoments64& m = mom[static_cast<size_t>(f - 1)];
        partshape::TMoments mm;
        mm.RefX = static_cast<int64_t>(p[ppXPos]);
        mm.RefY = static_cast<int64_t>(p[ppYPos]);
        mm.N = m.N;
        mm.Sx = m.Sx;
        mm.Sy = m.Sy;
        mm.Sxx = m.Sxx;
        mm.Syy = m.Syy;
        mm.Sxy = m.Sxy;
        p[ppSize] = static_cast<double>(m.N);
        p[ppClassIx] = ClassIdx;
        if (ask) p[ppRelevance] = m.N > 1 ? rel[static_cast<size_t>(f - 1)] / static_cast<double>(m.N)
                                          : rel[static_cast<size_t>(f - 1)];
        double cx, cy;
        partshape::Means(mm, cx, cy);
        partshape::CorrectCentre(img, C + f, static_cast<int32_t>(p[ppLeftEdge]),
                                 static_cast<int32_t>(p[ppBottomEdge]),
                                 static_cast<int32_t>(p[ppRightEdge]),
                                 static_cast<int32_t>(p[ppTopEdge]), cx, cy);
        p[ppCenterX] = cx;
        p[ppCenterY] = cy;
        if (m.N < 2) continue;
        double sxx, syy, sxy, ldx, ldy;
        partshape::Covariance(mm, sxx, syy, sxy);
        PrincipalAxis2x2(sxx, syy, sxy, ldx, ldy);
        p[ppPC1LdX] = ldx;
        p[ppPC1LdY] = ldy;
        p[ppDirection] = partshape::DirectionDegrees(partshape::DirectionOf(ldx, ldy));
    }
    mom = std::vector<TMoments64>();
    rel = std::vector<double>();

    // Length and width: the distances are monotonic along a run, so its two ends decide.
    std::vector<partshape::TExtent> ext(static_cast<size_t>(N));
    for (int32_t x = 0; x < W; ++x) {
        const int64_t ke = r.ColStart[static_cast<size_t>(x) + 1];
        for (int64_t k = r.ColStart[static_cast<size_t>(x)]; k < ke; ++k) {
            const size_t kk = static_cast<size_t>(k);
            const int32_t f = fin[static_cast<size_t>(r.Region[kk])];
            if (f == 0) continue;
            const TPartParams& p = P[f - 1];
            if (p[ppSize] < 2) continue;
            const partshape::TAxisLines lines(p[ppCenterX], p[ppCenterY], p[ppPC1LdX], p[ppPC1LdY]);
            partshape::TExtent& e = ext[static_cast<size_t>(f - 1)];
            e.Add(lines, x, r.Y0[kk]);
            if (r.Y1[kk] != r.Y0[kk]) e.Add(lines, x, r.Y1[kk]);
        }
    }
    for (int32_t f = 1; f <= N; ++f) {
        TPartParams& p = P[f - 1];
        const partshape::TExtent& e = ext[static_cast<size_t>(f - 1)];
        p[ppLength] = e.Max1 - e.Min1;
        p[ppWidth] = e.Max2 - e.Min2;
    }

    FPartIDs.resize(nTotal);
    for (int32_t f = 1; f <= N; ++f) FPartIDs[static_cast<size_t>(C + f - 1)] = C + f;
    FPartFlags.resize(nTotal, 0);
    FPartFlagsSys.resize(nTotal, 0u);
    FAuxPar.resize(nTotal, 0.0);
    FQuantity.resize(nTotal * static_cast<size_t>(FNQuantities), 0.0);
    PartFeatures.Resize(PartFeatures.NrOfFeatures(), static_cast<int32_t>(nTotal));
    return N;
}

int32_t TParticles::CalcScaledPartParams(int32_t PartIx, const TMetaData* MetaData, double& CentX,
                                         double& CentY, double& Length, double& Width,
                                         double& Area, double& Aspect) const {
    if (MetaData == nullptr) return -2;
    const double ux = MetaData->UnitSize(dimX, 1), uy = MetaData->UnitSize(dimY, 1);
    if (ux == 0.0 || uy == 0.0) return -2;
    if (!ValidPart(PartIx)) return -1;
    const TPartParams& p = FPartParams[static_cast<size_t>(PartIx - 1)];
    double ldx = p[ppPC1LdX], ldy = p[ppPC1LdY];
    if (ldx == 0.0 && ldy == 0.0) ldx = ldy = std::sqrt(2.0) / 2.0;
    auto index = [](double v) {
        return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(v + 1.0), INT32_MIN, INT32_MAX));
    };
    CentX = MetaData->IndexToWorld(dimX, index(p[ppCenterX]));
    CentY = MetaData->IndexToWorld(dimY, index(p[ppCenterY]));
    Length = MetaData->UnitSizeXY(ldx, ldy, 1) * (p[ppLength] + 1.0);
    Width = MetaData->UnitSizeXY(ldy, ldx, 1) * (p[ppWidth] + 1.0);
    Area = ux * p[ppSize] * uy;
    Aspect = (p[ppLength] + 1.0) / (p[ppWidth] + 1.0);
    return 0;
}

int32_t TParticles::PruneParticles(TPruneMode PruneMode, double ThreshLow, double ThreshHigh) {
    if (ThreshLow > ThreshHigh) return -1;
    const int32_t n = NParticles();
    std::vector<bool> remove(static_cast<size_t>(n) + 1, false);
    bool anyRemoved = false;
    for (int32_t i = 1; i <= n; ++i) {
        const TPartParams& p = FPartParams[static_cast<size_t>(i - 1)];
        double v = 0.0;
        switch (PruneMode) {
            case pmSize: v = p[ppSize]; break;
            case pmClassIx: v = p[ppClassIx]; break;
            case pmLeftEdge: v = p[ppLeftEdge]; break;
            case pmRightEdge: v = p[ppRightEdge]; break;
            case pmBottomEdge: v = p[ppBottomEdge]; break;
            case pmTopEdge: v = p[ppTopEdge]; break;
            case pmCenterX: v = p[ppCenterX]; break;
            case pmCenterY: v = p[ppCenterY]; break;
            case pmLength: v = p[ppLength]; break;
            case pmWidth: v = p[ppWidth]; break;
            case pmDirection: v = p[ppDirection]; break;
            case pmRelevance: v = p[ppRelevance]; break;
            case pmAspectRatio: v = (p[ppLength] + 1.0) / (p[ppWidth] + 1.0); break;
        }
        if (!(ThreshLow <= v && v <= ThreshHigh)) {
            remove[static_cast<size_t>(i)] = true;
            anyRemoved = true;
        }
    }
    if (anyRemoved) DeleteParticlesKeepOrder(remove);
    return NParticles();
}

int32_t TParticles::GetMaxPartSize() const {
    if (FPartParams.empty()) return 0;
    double mx = FPartParams[0][ppSize];
    for (const TPartParams& p : FPartParams) mx = std::max(mx, p[ppSize]);
    return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(mx), INT32_MIN, INT32_MAX));
}

int32_t TParticles::SizePercentile(double prob) const {
    const size_t n = FPartParams.size();
    if (n == 0 || !(prob >= 0.0 && prob <= 100.0)) return 0;
    std::vector<double> sizes(n);
    for (size_t i = 0; i < n; ++i) sizes[i] = FPartParams[i][ppSize];
    const int64_t k = std::min<int64_t>(RoundHalfEven(prob * static_cast<double>(n) / 100.0),
                                        static_cast<int64_t>(n) - 1);
    std::nth_element(sizes.begin(), sizes.begin() + k, sizes.end());
    return static_cast<int32_t>(
        std::clamp<int64_t>(RoundHalfEven(sizes[static_cast<size_t>(k)]), INT32_MIN, INT32_MAX));
}

int32_t TParticles::LoadCFRawData(const TDouble3DArray& CFResults) {
    if (CFResults.SizeX() != PartImgSizeX() || CFResults.SizeY() != PartImgSizeY()) return -2;
    FCFRawData = CFResults;
    return CFResults.SizeZ() != FNClasses ? -1 : 0;
}

int32_t TParticles::LoadCFRawData(const TDouble3DArray& CFResults,
                                  const TIntArray& ClassesToProcess) {
    const int32_t W = PartImgSizeX(), H = PartImgSizeY();
    if (CFResults.SizeX() != W || CFResults.SizeY() != H) return -2;
    const int32_t n = static_cast<int32_t>(ClassesToProcess.size());
    FCFRawData.Resize(W, H, n);
    int32_t res = n != FNClasses ? -1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t src = ClassesToProcess[static_cast<size_t>(i)];
        if (src < 1 || src > CFResults.SizeZ()) {
            res = -3;
            continue;
        }
        for (int32_t x = 0; x < W; ++x)
            for (int32_t y = 0; y < H; ++y) FCFRawData[x][y][i] = CFResults[x][y][src - 1];
    }
    return res;
}

}  // namespace velt
