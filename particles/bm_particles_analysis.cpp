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

// Arrays of the analysis in zero-filled memory, on huge pages once large.
template <typename T>
using TZeroedVector = std::vector<T, TZeroedAllocator<T>>;

// A vertical run of candidate pixels (x, Y0) .. (x, Y1); runs are numbered K = 0, 1, ...
// in scan order (x outer, y inner).
struct TCandRun {
    int32_t Y0, Y1, K;
};

// Calls col(x, runs, n) with the n runs of every column x in scan order, from a per-column
// candidate test. The test of column x runs before col(x), so col may overwrite what the
// test read; the runs handed to col(x - 1) stay valid during col(x). The runs are
// numbered the same way at every call, so a pass that needs them again repeats the test
// rather than keeping them.
template <class ColumnTest, class Col>
void ForCandidateRuns(int32_t W, int32_t H, ColumnTest&& test, Col&& col) {
    std::vector<uint8_t> cand(static_cast<size_t>(H) + 1, 0);
    std::vector<TCandRun> buffers[2];
    for (std::vector<TCandRun>& b : buffers) b.resize(static_cast<size_t>(H) / 2 + 2);
    int32_t k0 = 0;
    for (int32_t x = 0; x < W; ++x) {
        std::vector<TCandRun>& runs = buffers[x & 1];
        test(x, cand.data());
        cand[static_cast<size_t>(H)] = 0;  // sentinel ends the last run
        const uint8_t* c = cand.data();
        // Run ends without branches: on noisy images a branch per run end would be
        // mispredicted about every other time.
        size_t ns = 0, ne = 0;
        uint8_t before = 0;
        for (int32_t y = 0; y <= H; ++y) {
            const uint8_t v = c[y];
            runs[ns].Y0 = y;
            ns += static_cast<size_t>(v & (before ^ 1));
            runs[ne].Y1 = y - 1;
            ne += static_cast<size_t>(before & (v ^ 1));
            before = v;
        }
        for (size_t k = 0; k < ns; ++k) runs[k].K = k0 + static_cast<int32_t>(k);
        k0 += static_cast<int32_t>(ns);
        col(x, runs.data(), ns);
    }
}

// 4-connected regions of candidate pixels, found through their vertical runs: runs of
// neighbouring columns that overlap are joined by union-find (the smallest run number is
// the root), so the memory beyond the label image is one number per run.
struct TRunLabels {
    TZeroedVector<int32_t> Region;  // region number (1-based) of run K
    TZeroedVector<int64_t> Count;   // pixels of each region, [0] unused
    int32_t NRegions = 0;
};

// The region numbers of the runs and, with counts, the pixel counts of the regions.
template <class ColumnTest>
void LabelRuns(int32_t W, int32_t H, ColumnTest&& test, bool counts, TRunLabels& r) {
    TZeroedVector<int32_t>& parent = r.Region;
    // A column holds at most (H + 1) / 2 runs. Reserving that bound up front costs only
    // address space (untouched pages stay unallocated) and saves every reallocation.
    parent.reserve(static_cast<size_t>(W) * ((static_cast<size_t>(H) + 1) / 2));
    auto find = [&](int32_t a) {
        while (parent[static_cast<size_t>(a)] != a) {
            int32_t& pa = parent[static_cast<size_t>(a)];
            pa = parent[static_cast<size_t>(pa)];
            a = pa;
        }
        return a;
    };
    const TCandRun* prev = nullptr;
    size_t np = 0;
    ForCandidateRuns(W, H, test, [&](int32_t, const TCandRun* cur, size_t n) {
        for (size_t k = 0; k < n; ++k) parent.push_back(cur[k].K);
        size_t i = 0, j = 0;
        while (i < np && j < n) {
            const TCandRun &a = prev[i], &b = cur[j];
            if (a.Y1 < b.Y0) {
                ++i;
                continue;
            }
            if (b.Y1 < a.Y0) {
                ++j;
                continue;
            }
            const int32_t ra = find(a.K), rb = find(b.K);
            if (ra != rb) parent[static_cast<size_t>(std::max(ra, rb))] = std::min(ra, rb);
            if (a.Y1 < b.Y1)
                ++i;
            else
                ++j;
        }
        prev = cur;
        np = n;
    });
    // Parents always point to smaller indices, so one ascending sweep turns every entry
    // into its region number (stored negated while the sweep runs).
    int32_t nreg = 0;
    const size_t nr = parent.size();
    for (size_t k = 0; k < nr; ++k) {
        const int32_t p = parent[k];
        parent[k] = (p == static_cast<int32_t>(k)) ? -(++nreg) : parent[static_cast<size_t>(p)];
    }
    for (size_t k = 0; k < nr; ++k) parent[k] = -parent[k];
    r.NRegions = nreg;
    if (!counts) return;
    r.Count.assign(static_cast<size_t>(nreg) + 1, 0);
    ForCandidateRuns(W, H, test, [&](int32_t, const TCandRun* cur, size_t n) {
        for (size_t k = 0; k < n; ++k)
            r.Count[static_cast<size_t>(parent[static_cast<size_t>(cur[k].K)])] +=
                cur[k].Y1 - cur[k].Y0 + 1;
    });
}

// Dense labels 1 .. L for the regions within MinSize .. MaxSize (MaxSize 0: no limit), in
// region order; 0 for the others. Result L.
int32_t KeepRegions(const TRunLabels& r, int64_t MinSize, int64_t MaxSize,
                    TZeroedVector<int32_t>& Final) {
    Final.assign(static_cast<size_t>(r.NRegions) + 1, 0);
    int32_t L = 0;
    for (int32_t g = 1; g <= r.NRegions; ++g) {
        const int64_t c = r.Count[static_cast<size_t>(g)];
        if (c >= MinSize && (MaxSize == 0 || c <= MaxSize)) Final[static_cast<size_t>(g)] = ++L;
    }
    return L;
}

// Labels the 4-connected regions of the pixels that pass the column test in Out: the
// regions of MinSize .. MaxSize pixels (MaxSize 0: no limit) get FirstLabel + f for f =
// 1 .. L in the order of their first pixel in scan order, every other pixel 0 (Out is
// all 0 already unless clear is set); fn(x, y0, y1, f) is called for each of their runs
// in scan order, after ready(L), and end(x) after each column. Result L.
template <class ColumnTest, class Ready, class Fn, class End>
int32_t LabelRegions(int32_t W, int32_t H, ColumnTest&& test, int64_t MinSize, int64_t MaxSize,
                     int32_t FirstLabel, TInt2DArray& Out, bool clear, Ready&& ready, Fn&& fn,
                     End&& end) {
    TRunLabels r;
    // Without size limits every region is kept and no pixel needs counting.
    const bool limits = MinSize > 1 || MaxSize > 0;
    LabelRuns(W, H, test, limits, r);
    TZeroedVector<int32_t> fin;  // with limits: region number -> label
    const int32_t L = limits ? KeepRegions(r, MinSize, MaxSize, fin) : r.NRegions;
    r.Count = TZeroedVector<int64_t>();
    ready(L);
    ForCandidateRuns(W, H, test, [&](int32_t x, const TCandRun* cur, size_t n) {
        int32_t* col = Out[x];
        if (clear) std::fill(col, col + H, 0);
        for (size_t k = 0; k < n; ++k) {
            const int32_t g = r.Region[static_cast<size_t>(cur[k].K)];
            const int32_t f = limits ? fin[static_cast<size_t>(g)] : g;
            if (f == 0) continue;
            std::fill(col + cur[k].Y0, col + cur[k].Y1 + 1, FirstLabel + f);
            fn(x, cur[k].Y0, cur[k].Y1, f);
        }
        end(x);
    });
    return L;
}

// 1^2 + ... + k^2 for k >= 0 (0 for k = 0).
int64_t SumSq64(int64_t k) { return k * (k + 1) * (2 * k + 1) / 6; }

// The analysis keeps the moments relative to the seed in 64-bit integers: |dx| < W,
// |dy| < H and n <= W * H, so every sum stays below W * H * max(W, H)^2. Larger images
// (beyond two billion pixels) are measured particle by particle instead.
bool MomentsFit64(int64_t W, int64_t H) {
    const double m = static_cast<double>(std::max(W, H));
    return static_cast<double>(W) * static_cast<double>(H) * m * m < 4.0e18;
}

constexpr double kRoundMagic = 6755399441055744.0;  // 1.5 * 2^52

// Largest absolute value of the pixels taking part; values that are not finite never take
// part (they would make the integer scale meaningless). -1 when no pixel takes part.
double LargestAbsValue(const TDouble2DArray& Img, const TBool2DArray& Mask, bool useMask) {
    const int32_t W = Img.SizeX(), H = Img.SizeY();
    double M = -1.0;
    for (int32_t x = 0; x < W; ++x) {
        const double* col = Img[x];
        const uint8_t* m = useMask ? Mask[x] : nullptr;
        double mx[4] = {-1.0, -1.0, -1.0, -1.0};
        int32_t y = 0;
        auto absOf = [&](int32_t yy) {  // excluded pixels count as -1
            const double a = std::fabs(col[yy]);
            const bool ok = a <= std::numeric_limits<double>::max() && !(m && m[yy]);
            return ok ? a : -1.0;
        };
        for (; y + 4 <= H; y += 4)
            for (int j = 0; j < 4; ++j) mx[j] = std::max(mx[j], absOf(y + j));
        for (; y < H; ++y) mx[0] = std::max(mx[0], absOf(y));
        M = std::max({M, mx[0], mx[1], mx[2], mx[3]});
    }
    return M;
}

// Column test of the pixels whose scaled value Round(s * value) lies in lo .. hi and that
// the mask does not exclude.
auto BandTest(const TDouble2DArray& Img, const TBool2DArray& Mask, bool useMask, double s,
              double lo, double hi) {
    return [&Img, &Mask, useMask, s, lo, hi](int32_t x, uint8_t* c) {
        const int32_t H = Img.SizeY();
        const double* col = Img[x];
        // s * value is within +-2^30, where adding and removing 1.5 * 2^52 rounds to the
        // nearest integer with halves to even; NaN and infinities fail both comparisons.
        for (int32_t y = 0; y < H; ++y) {
            const double v = (s * col[y] + kRoundMagic) - kRoundMagic;
            c[y] = static_cast<uint8_t>((v >= lo) & (v <= hi));
        }
        if (useMask) {
            const uint8_t* m = Mask[x];
            for (int32_t y = 0; y < H; ++y) c[y] = static_cast<uint8_t>(c[y] & (m[y] == 0));
        }
    };
}

// Exact sums over a region's pixels of dx, dy, dx^2, dy^2 and dx * dy relative to its
// seed, of the pixels' relevance, and the lowest and highest y of each of its columns
// (from the seed's on): a distance from a line is monotonic in y for a fixed x, so these
// hold the extremes of the region's distances from its axes.
struct TRegionSums {
    int64_t Sx = 0, Sy = 0, Sxx = 0, Syy = 0, Sxy = 0;
    double Relevance = 0;
    std::vector<std::array<int32_t, 2>> Cols;
    void Reset() {  // keeps the capacity of Cols for the next region
        Sx = Sy = Sxx = Syy = Sxy = 0;
        Relevance = 0;
        Cols.clear();
    }
};

// Running statistics of the regions that the scan (x outer) is inside of, for keys
// 1 .. Keys. A 4-connected region covers a range of columns without gaps, so a region
// that a column does not touch is finished: it takes a slot at its first run and gives it
// back at the end of the first column without it, and the statistics take memory in
// proportion to the regions that a column crosses rather than to all regions.
template <typename T>
class TOpenRegions {
public:
    explicit TOpenRegions(size_t Keys = 0) : FSlot(Keys, 0) {}

    // The statistics of region f in column x, zero at its first run.
    T& At(int32_t f, int32_t x) {
        int32_t& s = FSlot[static_cast<size_t>(f - 1)];
        if (s == 0) {
            if (FFree.empty()) {
                FOpen.push_back({});
                s = static_cast<int32_t>(FOpen.size());
            } else {
                s = FFree.back();
                FFree.pop_back();
                FOpen[static_cast<size_t>(s - 1)].Stats.Reset();
            }
            FOpen[static_cast<size_t>(s - 1)].Key = f;
            FOpenSlots.push_back(s);
        }
        TOpen& o = FOpen[static_cast<size_t>(s - 1)];
        o.Column = x;
        return o.Stats;
    }
    // Hands every open region that column x did not touch to done(f, stats) and frees its
    // slot; called at the end of each column (Finish after the last one).
    template <typename Done>
    void CloseColumn(int32_t x, Done&& done) {
        size_t keep = 0;
        for (int32_t s : FOpenSlots) {
            TOpen& o = FOpen[static_cast<size_t>(s - 1)];
            if (o.Column == x) {
                FOpenSlots[keep++] = s;
                continue;
            }
            done(o.Key, o.Stats);
            FSlot[static_cast<size_t>(o.Key - 1)] = 0;
            FFree.push_back(s);
        }
        FOpenSlots.resize(keep);
    }
    template <typename Done>
    void Finish(Done&& done) {
        CloseColumn(INT32_MIN, done);
    }

private:
    struct TOpen {
        T Stats{};
        int32_t Key = 0, Column = 0;
    };
    TZeroedVector<int32_t> FSlot;  // slot + 1 while the region is open, else 0
    std::vector<TOpen> FOpen;
    std::vector<int32_t> FFree, FOpenSlots;
};

// One run (x, y0 .. y1) of a region of class ClassIdx: class, seed, box and size into its
// record.
void RecordRun(TPartRecords::TRecord& r, int32_t ClassIdx, int32_t x, int32_t y0, int32_t y1) {
    int32_t* p = r.Ints;
    if (p[ppSize] == 0) {  // the region's first run holds its seed
        p[ppClassIx] = ClassIdx;
        p[ppXPos] = p[ppLeftEdge] = x;
        p[ppYPos] = p[ppBottomEdge] = y0;
        p[ppTopEdge] = y1;
    }
    p[ppRightEdge] = x;
    p[ppBottomEdge] = std::min(p[ppBottomEdge], y0);
    p[ppTopEdge] = std::max(p[ppTopEdge], y1);
    p[ppSize] += y1 - y0 + 1;
}

// The moments and column ends of the run (x, y0 .. y1) relative to the seed (sx, sy).
void AddRun(TRegionSums& m, int64_t sx, int64_t sy, int32_t x, int32_t y0, int32_t y1) {
    const size_t c = static_cast<size_t>(x - sx);
    if (m.Cols.size() == c)
        m.Cols.push_back({y0, y1});
    else
        m.Cols[c][1] = y1;  // runs of a column come in ascending y
    const int64_t dx = x - sx;
    const int64_t a = y0 - sy, b = y1 - sy;
    const int64_t len = b - a + 1, s = (a + b) * len / 2;
    m.Sx += dx * len;
    m.Sy += s;
    m.Sxx += dx * dx * len;
    // a^2 + ... + b^2 as len a^2 + a len (len - 1) + 0^2 + ... + (len - 1)^2.
    m.Syy += len * a * a + a * len * (len - 1) + SumSq64(len - 1);
    m.Sxy += dx * s;
}

// Centre (moved onto the particle), principal axis and mean relevance of the finished
// region with label Label, with the arithmetic of MeasureParticleShape.
void FinishRegion(TPartParams& p, const TInt2DArray& Img, int32_t Label, const TRegionSums& s,
                  bool relevance) {
    partshape::TMoments mm;
    mm.RefX = static_cast<int64_t>(p[ppXPos]);
    mm.RefY = static_cast<int64_t>(p[ppYPos]);
    mm.N = static_cast<int64_t>(p[ppSize]);
    mm.Sx = s.Sx;
    mm.Sy = s.Sy;
    mm.Sxx = s.Sxx;
    mm.Syy = s.Syy;
    mm.Sxy = s.Sxy;
    double cx, cy;
    partshape::Means(mm, cx, cy);
    partshape::CorrectCentre(
        Img, Label, static_cast<int32_t>(p[ppLeftEdge]), static_cast<int32_t>(p[ppBottomEdge]),
        static_cast<int32_t>(p[ppRightEdge]), static_cast<int32_t>(p[ppTopEdge]), cx, cy);
    p[ppCenterX] = cx;
    p[ppCenterY] = cy;
    if (relevance) p[ppRelevance] = p[ppSize] > 1.0 ? s.Relevance / p[ppSize] : s.Relevance;
    if (mm.N < 2) return;
    double sxx, syy, sxy, ldx, ldy;
    partshape::Covariance(mm, sxx, syy, sxy);
    PrincipalAxis2x2(sxx, syy, sxy, ldx, ldy);
    p[ppPC1LdX] = ldx;
    p[ppPC1LdY] = ldy;
}

// The regions whose shape is kept in their records (the others are measured from the label
// image when asked for), numbered s = 1 .. S. Until the records are finished, a stored
// region's record holds -1 - s in place of its shape mark.
struct TStoredRegions {
    TPartRecords::TRecord* R = nullptr;
    std::vector<TPartParams> Params;  // [s - 1]
    int32_t Number(int32_t f) const {
        const int32_t m = R[f - 1].Shape;
        return m < TPartRecords::kMeasuredShape ? -1 - m : 0;
    }
    TPartParams* Of(int32_t f) {
        const int32_t n = Number(f);
        return n == 0 ? nullptr : &Params[static_cast<size_t>(n - 1)];
    }
    // Region f becomes stored region S + 1 with the whole numbers of its record.
    TPartParams& Add(int32_t f) {
        TPartRecords::TRecord& rec = R[f - 1];
        TPartParams p{};
        for (int k = ppSize; k <= ppTopEdge; ++k) p[static_cast<size_t>(k)] = rec.Ints[k];
        Params.push_back(p);
        rec.Shape = -1 - static_cast<int32_t>(Params.size());
        return Params.back();
    }
};

// Length, width and direction of a finished region of two or more pixels from the
// extremes of the distance numerators along (1) and across (2) its axis (they start at 0
// like the distances), divided by the norms only at the end, which keeps their order.
void FinishExtent(TPartParams& p, const TRegionSums& m) {
    const partshape::TAxisLines n(p[ppCenterX], p[ppCenterY], p[ppPC1LdX], p[ppPC1LdY],
                                  partshape::TAxisLines::kNoNorm);
    partshape::TExtent e;
    const double x0 = p[ppXPos];
    for (size_t c = 0; c < m.Cols.size(); ++c) {
        const double fx = x0 + static_cast<double>(c);
        for (int32_t y : m.Cols[c]) {
            const double fy = y, n1 = n.Num1(fx, fy), n2 = n.Num2(fx, fy);
            e.Min1 = std::min(e.Min1, n1);
            e.Max1 = std::max(e.Max1, n1);
            e.Min2 = std::min(e.Min2, n2);
            e.Max2 = std::max(e.Max2, n2);
        }
    }
    const partshape::TAxisLines l(p[ppCenterX], p[ppCenterY], p[ppPC1LdX], p[ppPC1LdY]);
    p[ppLength] = e.Max1 / l.N1 - e.Min1 / l.N1;
    p[ppWidth] = e.Max2 / l.N2 - e.Min2 / l.N2;
    p[ppDirection] = partshape::DirectionDegrees(partshape::DirectionOf(p[ppPC1LdX], p[ppPC1LdY]));
}

// A particle whose box holds more pixels than this keeps its shape in its record; smaller
// ones are measured from the label image when asked for, which costs a scan of the box.
constexpr int64_t kMeasuredBoxPixels = 64;

int64_t BoxPixels(const TPartRecords::TRecord& r) {
    return (int64_t{r.Ints[ppRightEdge]} - r.Ints[ppLeftEdge] + 1) *
           (int64_t{r.Ints[ppTopEdge]} - r.Ints[ppBottomEdge] + 1);
}

// Whether a finished region keeps its shape in its record.
bool StoreShapeOf(const TPartRecords::TRecord& r, bool all) {
    return all || BoxPixels(r) > kMeasuredBoxPixels;
}

// The records of the regions of one analysis as the labelling hands out their runs: class,
// seed, box and size of every region; with Exact, its moments (and relevance, when Ask is
// given) while the scan crosses it, and the centre, axis and extents of a region whose
// shape is stored as soon as the scan has left it.
class TRegionScan {
public:
    TRegionScan(TPartRecords& Records, int32_t C, int32_t ClassIdx, const TInt2DArray& Labels,
                bool Exact, const TOnPixelRelevanceRequest* Ask, const TDouble2DArray& Img)
        : FRecords(Records),
          FC(C),
          FClass(ClassIdx),
          FLabels(Labels),
          FExact(Exact),
          FAsk(Ask),
          FImg(Img) {}
    void Ready(int32_t L) {
        FRecords.Resize(static_cast<size_t>(FC) + static_cast<size_t>(L));
        Stored.R = FRecords.Data() + FC;
        if (FExact) FOpen = TOpenRegions<TRegionSums>(static_cast<size_t>(L));
    }
    void Run(int32_t x, int32_t y0, int32_t y1, int32_t f) {
        RecordRun(Stored.R[f - 1], FClass, x, y0, y1);
        if (!FExact) return;
        const int32_t* p = Stored.R[f - 1].Ints;
        if (f != FLastF || x != FLastX) {  // runs of one region often follow each other
            FLastM = &FOpen.At(f, x);
            FLastF = f;
            FLastX = x;
        }
        AddRun(*FLastM, p[ppXPos], p[ppYPos], x, y0, y1);
        if (FAsk == nullptr) return;
        double acc = 0.0;  // summed per run, then per region
        for (int32_t y = y0; y <= y1; ++y) {
            double v = 0.0;
            (*FAsk)(nullptr, FImg, x, y, v);
            acc += v;
        }
        FLastM->Relevance += acc;
    }
    void EndColumn(int32_t x) {
        FOpen.CloseColumn(x, [this](int32_t f, const TRegionSums& m) { Close(f, m); });
    }
    void Finish() {
        FOpen.Finish([this](int32_t f, const TRegionSums& m) { Close(f, m); });
        FOpen = TOpenRegions<TRegionSums>();
    }

    TStoredRegions Stored;

private:
    void Close(int32_t f, const TRegionSums& m) {
        if (!StoreShapeOf(Stored.R[f - 1], FAsk != nullptr)) return;
        TPartParams& p = Stored.Add(f);
        FinishRegion(p, FLabels, FC + f, m, FAsk != nullptr);
        if (p[ppSize] >= 2.0) FinishExtent(p, m);
    }

    TPartRecords& FRecords;
    const int32_t FC, FClass;
    const TInt2DArray& FLabels;
    const bool FExact;
    const TOnPixelRelevanceRequest* FAsk;
    const TDouble2DArray& FImg;
    TOpenRegions<TRegionSums> FOpen;
    int32_t FLastF = 0, FLastX = -1;
    TRegionSums* FLastM = nullptr;
};

}  // namespace

int32_t TParticles::SegmentImage(TInt2DArray& V, const TBool2DArray& Mask, int32_t Lo, int32_t Hi,
                                 int32_t MinSize, int32_t MaxSize,
                                 std::vector<TSegRegion>& Regions) {
    const int32_t W = V.SizeX(), H = V.SizeY();
    const bool useMask = Mask.SizeX() == W && Mask.SizeY() == H && !Mask.Empty();
    auto test = [&](int32_t x, uint8_t* c) {
        const int32_t* col = V[x];
        const uint8_t* m = useMask ? Mask[x] : nullptr;
        for (int32_t y = 0; y < H; ++y)
            c[y] = static_cast<uint8_t>(col[y] >= Lo && col[y] <= Hi && !(m && m[y]));
    };
    auto ready = [&](int32_t L) { Regions.assign(static_cast<size_t>(L), TSegRegion{}); };
    auto run = [&](int32_t x, int32_t y0, int32_t y1, int32_t f) {
        TSegRegion& g = Regions[static_cast<size_t>(f - 1)];
        if (g.Count == 0) {
            g.SeedX = g.MinX = g.MaxX = x;
            g.SeedY = g.MinY = y0;
            g.MaxY = y1;
        }
        g.MaxX = x;
        g.MinY = std::min(g.MinY, y0);
        g.MaxY = std::max(g.MaxY, y1);
        g.Count += y1 - y0 + 1;
    };
    return LabelRegions(W, H, test, MinSize, MaxSize, 0, V, true, ready, run, [](int32_t) {});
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

    double M = LargestAbsValue(ImgData, PixMask, useMask);
    if (M < 0.0) M = 2147483647.0;  // no pixel takes part
    const double s = (M == 0.0) ? 1.0 : 1073741823.0 / M;
    if (Thresh1 > M) {
        AppendClass(ClassName, ClassID, W, H);
        ClassIdx = FNClasses;
        return 0;
    }
    const double lo = static_cast<double>(RoundHalfEven(s * std::clamp(Thresh1, -M, M)));
    const double hi = static_cast<double>(RoundHalfEven(s * std::clamp(Thresh2, -M, M)));
    // The label image is made aside and handed to the new class once it is complete.
    // Beyond two billion pixels the moments could overflow 64 bits: such images are
    // measured particle by particle afterwards.
    const bool exact = MomentsFit64(W, H), ask = static_cast<bool>(FOnRelvRequ);
    const int32_t C = NParticles();
    TInt2DArray labels(W, H);
    TRegionScan scan(FPartParams, C, FNClasses + 1, labels, exact, ask ? &FOnRelvRequ : nullptr,
                     ImgData);
    const int32_t N = LabelRegions(
        W, H, BandTest(ImgData, PixMask, useMask, s, lo, hi), std::max<int64_t>(MinSize, 0), 0, C,
        labels, false, [&](int32_t L) { scan.Ready(L); },
        [&](int32_t x, int32_t y0, int32_t y1, int32_t f) { scan.Run(x, y0, y1, f); },
        [&](int32_t x) { scan.EndColumn(x); });
    scan.Finish();
    TStoredRegions& st = scan.Stored;
    if (!exact)
        for (int32_t f = 1; f <= N; ++f)
            if (StoreShapeOf(st.R[f - 1], ask)) st.Add(f);
    AppendClass(ClassName, ClassID, W, H);
    ClassIdx = FNClasses;
    FNRegions[static_cast<size_t>(ClassIdx - 1)] = N;
    FPartImgData[static_cast<size_t>(ClassIdx - 1)] = std::move(labels);
    for (int32_t f = 1; f <= N; ++f) {
        const size_t ix = static_cast<size_t>(C + f - 1);
        TPartParams* p = st.Of(f);  // before the record's mark is overwritten
        if (p == nullptr)
            FPartParams.SetMeasured(ix);
        else if (exact)
            FPartParams.Put(ix, *p);
        else
            MeasureStoredRegion(C + f, ask ? &ImgData : nullptr);
    }
    AppendRegionRecords(C, N);
    return N;
}

void TParticles::AppendRegionRecords(int32_t C, int32_t N) {
    const size_t nTotal = static_cast<size_t>(C) + static_cast<size_t>(N);
    FPartParams.Resize(nTotal);
    FPartIDs.resize(nTotal);
    for (int32_t f = 1; f <= N; ++f) FPartIDs[static_cast<size_t>(C + f - 1)] = C + f;
    FPartFlags.resize(nTotal, 0);
    FPartFlagsSys.resize(nTotal, 0u);
    FAuxPar.resize(nTotal, 0.0);
    FQuantity.resize(nTotal * static_cast<size_t>(FNQuantities), 0.0);
    PartFeatures.Resize(PartFeatures.NrOfFeatures(), static_cast<int32_t>(nTotal));
}

void TParticles::MeasureStoredRegion(int32_t i, const TDouble2DArray* ClassifData) {
    TPartParams p = IntParams(i);
    auto at = [&p](TPartProps k) { return static_cast<int32_t>(p[k]); };
    StoreShape(
        p, MeasureParticleShape(i, at(ppLeftEdge), at(ppBottomEdge), at(ppRightEdge), at(ppTopEdge),
                                FPartImgData[static_cast<size_t>(ClassOf(i) - 1)], ClassifData));
    FPartParams.Put(static_cast<size_t>(i - 1), p);
}

int32_t TParticles::CalcScaledPartParams(int32_t PartIx, const TMetaData* MetaData, double& CentX,
                                         double& CentY, double& Length, double& Width, double& Area,
                                         double& Aspect) const {
    if (MetaData == nullptr) return -2;
    const double ux = MetaData->UnitSize(dimX, 1), uy = MetaData->UnitSize(dimY, 1);
    if (ux == 0.0 || uy == 0.0) return -2;
    if (!ValidPart(PartIx)) return -1;
    const TPartParams p = Params(PartIx);
    double ldx = p[ppPC1LdX], ldy = p[ppPC1LdY];
    if (ldx == 0.0 && ldy == 0.0) ldx = ldy = std::sqrt(2.0) / 2.0;
    auto index = [](double v) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(RoundHalfEven(v + 1.0), INT32_MIN, INT32_MAX));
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
    // The shape is measured only for criteria that need it.
    const bool whole = PruneMode <= pmTopEdge;
    for (int32_t i = 1; i <= n; ++i) {
        const TPartParams p = whole ? IntParams(i) : Params(i);
        double v = 0.0;
        switch (PruneMode) {
            case pmSize:
                v = p[ppSize];
                break;
            case pmClassIx:
                v = p[ppClassIx];
                break;
            case pmLeftEdge:
                v = p[ppLeftEdge];
                break;
            case pmRightEdge:
                v = p[ppRightEdge];
                break;
            case pmBottomEdge:
                v = p[ppBottomEdge];
                break;
            case pmTopEdge:
                v = p[ppTopEdge];
                break;
            case pmCenterX:
                v = p[ppCenterX];
                break;
            case pmCenterY:
                v = p[ppCenterY];
                break;
            case pmLength:
                v = p[ppLength];
                break;
            case pmWidth:
                v = p[ppWidth];
                break;
            case pmDirection:
                v = p[ppDirection];
                break;
            case pmRelevance:
                v = p[ppRelevance];
                break;
            case pmAspectRatio:
                v = (p[ppLength] + 1.0) / (p[ppWidth] + 1.0);
                break;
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
    const size_t n = FPartParams.Size();
    if (n == 0) return 0;
    double mx = FPartParams.Int(0, ppSize);
    for (size_t i = 1; i < n; ++i) mx = std::max(mx, FPartParams.Int(i, ppSize));
    return static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(mx), INT32_MIN, INT32_MAX));
}

int32_t TParticles::SizePercentile(double prob) const {
    const size_t n = FPartParams.Size();
    if (n == 0 || !(prob >= 0.0 && prob <= 100.0)) return 0;
    std::vector<double> sizes(n);
    for (size_t i = 0; i < n; ++i) sizes[i] = FPartParams.Int(i, ppSize);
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
