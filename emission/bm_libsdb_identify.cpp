// Element identification: peaks of the spectrum matched against each element's strongest
// lines, judged ion stage by ion stage, with every peak given to one element only.
#include "emission/bm_libsdb_identify.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <span>

#include "core/bm_wavecalib.h"
#include "emission/bm_libsdb.h"
#include "platform/numeric.h"

namespace velt {

namespace {

constexpr int32_t kMaxAlternatives = 4;
constexpr int32_t kMinSegmentLayers = 32;  // shorter ranges borrow a neighbour's noise
constexpr double kPeakListSNR = 3.0;       // peaks kept for the evidence below the threshold
constexpr double kGapFactor = 4.0;         // a step this many times the usual one is a gap
constexpr double kShiftSNR = 20.0;         // peaks that measure a segment's shift
constexpr size_t kMinShiftPeaks = 5;       // fewer: the segment's shift is 0

// Buckets of equal width over rising wavelengths wl(0) .. wl(count - 1) in lo .. hi, as many
// as there are values, each with the first value at or above its lower edge: First finds
// std::lower_bound's answer from the bucket of w, a step or two to either side.
struct TBuckets {
    double Lo = 0.0, Width = 1.0;
    size_t N = 1;
    std::vector<size_t> From{0, 0};

    template <typename Wl>
    void Build(size_t count, double lo, double hi, Wl wl) {
        N = std::max<size_t>(1, count);
        Lo = lo;
        Width = (hi - lo) / static_cast<double>(N);
        if (!(Width > 0) || !std::isfinite(Width)) {
            N = 1;
            Width = 1.0;
        }
        From.resize(N + 1);
        size_t j = 0;
        for (size_t b = 0; b <= N; ++b) {
            const double edge = Lo + static_cast<double>(b) * Width;
            while (j < count && wl(j) < edge) ++j;
            From[b] = j;
        }
    }

    template <typename Wl>
    size_t First(size_t count, double w, Wl wl) const {
        if (std::isnan(w) || count == 0) return 0;
        const double f = (w - Lo) / Width;
        const size_t b = !(f > 0) ? 0 : f >= static_cast<double>(N) ? N : static_cast<size_t>(f);
        size_t j = std::min(From[b], count);
        while (j > 0 && !(wl(j - 1) < w)) --j;
        while (j < count && wl(j) < w) ++j;
        return j;
    }
};

// A run of layers (0-based, inclusive) whose wavelengths move one way without a gap.
struct TSeg {
    int32_t First = 0, Last = 0;
    double WlMin = 0.0, WlMax = 0.0;
};

// A peak of the spectrum in one segment.
struct TPeak {
    double Wl = 0.0, Height = 0.0, SNR = 0.0, Layer = 0.0;
    int32_t Owner = 0;        // stage index + 1 of the element that claimed it
    uint32_t ClaimRound = 0;  // the round of claims that took it last (0: none)
};

// An unresolved group of lines of one ion stage in one segment.
struct TBlend {
    double Wl = 0.0;
    int64_t Intensity = 0;
    int32_t NLines = 0;
    bool Persistent = false;
    bool Reference = false;  // judged by the rules (else only claims and evidence)
    int32_t Seg = 0;
    double Tol = 0.0;    // matching tolerance, nm
    double Layer = 0.0;  // fractional layer (0-based) of Wl in its segment
};

// The lines of one element in one ion stage, strongest first.
struct TStage {
    int32_t Z = 0, Charge = 0;
    std::vector<TBlend> Blends;
    int32_t Key = -1;  // strongest reference blend over all segments
    int32_t NRef = 0;
    // Reference blends grouped by segment, each group strongest first.
    std::vector<int32_t> RefOrder;
    std::vector<std::pair<int32_t, int32_t>> RefGroups;  // segment, end in RefOrder
};

// Judgement of one stage under the current claims.
// The vectors keep their storage from one evaluation to the next.
struct TStageEval {
    TElementVerdict Verdict = evAbsent;
    int32_t Confirmed = 0, Against = 0;
    double Score = 0.0;
    const char* Reason = "";
    bool Matched = false;             // Match holds this spectrum's peaks
    std::vector<int32_t> Match;       // per blend: peak index in its segment, -1 none, -2 not
                                      // looked up (lines other than the reference ones)
    std::vector<bool> Owned;          // per blend: the peak is free or the stage's own
    std::vector<double> ExpectedSNR;  // per blend, 0 when no scale
    std::vector<double> Scale;        // per segment: height per unit of intensity (0 none)
};

bool Allowed(int32_t z, const TIdentifyParams& ip) {
    if (z < 1 || z > kElementCount) return false;
    if (!IsSyntheticElement(z)) return true;
    return std::find(ip.Asked.begin(), ip.Asked.end(), z) != ip.Asked.end();
}

std::vector<TSeg> FindSegments(const TDoubleArray& wl) {
    std::vector<TSeg> segs;
    const auto n = static_cast<int32_t>(wl.size());
    int32_t first = 0;
    double dir = 0.0;
    std::vector<double> recent;
    auto close = [&](int32_t last) {
        TSeg s;
        s.First = first;
        s.Last = last;
        s.WlMin = std::min(wl[static_cast<size_t>(first)], wl[static_cast<size_t>(last)]);
        s.WlMax = std::max(wl[static_cast<size_t>(first)], wl[static_cast<size_t>(last)]);
        segs.push_back(s);
    };
    for (int32_t i = 1; i < n; ++i) {
        const double step = wl[static_cast<size_t>(i)] - wl[static_cast<size_t>(i - 1)];
        bool split = step == 0.0 || (dir != 0.0 && step * dir < 0.0);
        if (!split && !recent.empty()) {
            std::vector<double> r = recent;
            split = std::fabs(step) > kGapFactor * MedianInPlace(r);
        }
        if (split) {
            close(i - 1);
            first = i;
            dir = 0.0;
            recent.clear();
            continue;
        }
        dir = step > 0 ? 1.0 : -1.0;
        recent.push_back(std::fabs(step));
        if (recent.size() > 8) recent.erase(recent.begin());
    }
    if (n > 0) close(n - 1);
    return segs;
}

// Fractional layer of wavelength w inside a segment (linear between layers); -1 outside.
double LayerOf(const TDoubleArray& wl, const TSeg& s, double w) {
    if (w < s.WlMin || w > s.WlMax || s.Last == s.First) return -1.0;
    const bool up = wl[static_cast<size_t>(s.Last)] > wl[static_cast<size_t>(s.First)];
    int32_t lo = s.First, hi = s.Last;
    while (hi - lo > 1) {
        const int32_t mid = (lo + hi) / 2;
        const bool below =
            up ? wl[static_cast<size_t>(mid)] <= w : wl[static_cast<size_t>(mid)] >= w;
        (below ? lo : hi) = mid;
    }
    const double a = wl[static_cast<size_t>(lo)], b = wl[static_cast<size_t>(hi)];
    return lo + (b != a ? (w - a) / (b - a) : 0.0);
}

double StepAt(const TDoubleArray& wl, const TSeg& s, double layer) {
    const auto l = std::clamp(static_cast<int32_t>(layer), s.First, std::max(s.First, s.Last - 1));
    if (s.Last == s.First) return 0.0;
    return std::fabs(wl[static_cast<size_t>(l + 1)] - wl[static_cast<size_t>(l)]);
}

double WlAt(const TDoubleArray& wl, double layer) {
    const auto l = static_cast<size_t>(std::floor(layer));
    if (l + 1 >= wl.size()) return wl[std::min(l, wl.size() - 1)];
    const double f = layer - static_cast<double>(l);
    return wl[l] + f * (wl[l + 1] - wl[l]);
}

}  // namespace

const char* VerdictName(TElementVerdict V) {
    switch (V) {
        case evPresent:
            return "present";
        case evPossible:
            return "possible";
        default:
            return "absent";
    }
}

const char* AtmosphereName(TAtmosphere A) {
    switch (A) {
        case atCO2:
            return "co2";
        case atVacuum:
            return "vacuum";
        case atArgon:
            return "argon";
        default:
            return "air";
    }
}

bool AtmosphereOf(const std::string& Name, TAtmosphere& A) {
    std::string s = Name;
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const TAtmosphere a : {atAir, atCO2, atVacuum, atArgon})
        if (s == AtmosphereName(a)) {
            A = a;
            return true;
        }
    return false;
}

std::vector<int32_t> AtmosphereElements(TAtmosphere A) {
    switch (A) {
        case atAir:
            return {1, 7, 8, 18};
        case atCO2:
            return {6, 8};
        case atArgon:
            return {18};
        default:
            return {};
    }
}

bool IsSyntheticElement(int32_t Z) { return Z == 43 || Z == 61 || (Z >= 84 && Z != 90 && Z != 92); }

struct TElementIdentifier::TImpl {
    TDetectParams P;
    TIdentifyParams IP;
    TDoubleArray Wl;  // air
    std::vector<TSeg> Segs;
    std::vector<TStage> Stages;
    std::array<bool, kElementCount + 1> Atmospheric{};
    // Every allowed line in the covered segments, by wavelength (for the alternatives).
    std::vector<double> AltWl;
    std::vector<int32_t> AltZ;
    TBuckets AltIndex;
    std::vector<double> PersistentWl;  // the persistent ones among them
    // The detection's spectrometer ranges (their noise is the detection's) and the range
    // of every layer.
    std::vector<TSpecRange> Ranges;
    std::vector<int32_t> RangeOfLayer;

    // Working state of one spectrum.
    std::vector<double> Noise;                  // per detection range
    std::vector<double> Pre, Suf;               // scratch of the running minima
    std::vector<int32_t> Tops;                  // scratch of FindPeaks
    std::vector<double> Ratios;                 // scratch of Evaluate
    std::vector<double> Shift;                  // per segment, nm
    std::vector<std::vector<TPeak>> Peaks;      // per segment, by rising wavelength
    std::vector<std::vector<double>> PeakPred;  // the owner's expected height per peak
    std::vector<TBuckets> PeakIndex;            // per segment, over its peaks' wavelengths
    const TDoubleArray* Spec = nullptr;         // the spectrum being identified
    std::vector<TStageEval> Evals;              // per stage, storage kept between spectra
    std::vector<std::vector<size_t>> StagesOf;  // stage indices per atomic number

    void Prepare(const TLibsDB& db);
    void AddStageLines(const TOESLinesArray& lines, const std::vector<size_t>& idx);
    void FindPeaks(const TDoubleArray& spec);
    void IndexPeaks(size_t seg);
    void MeasureShifts();
    int32_t MatchPeak(const TBlend& b) const;
    double SignalAt(const TBlend& b) const;
    double NoiseAt(double layer) const;
    double NoiseOfLayer(size_t l) const { return Noise[static_cast<size_t>(RangeOfLayer[l])]; }
    void Evaluate(size_t stage, TStageEval& e);
    // The peaks taken by the last round of claims (ClaimRound), how many, and whether a
    // stage's reference lines sit on one of them.
    uint32_t Round = 0;  // the round of claims under way
    size_t ClaimCount = 0;
    bool TouchesClaimed(size_t stage, const TStageEval& e) const;
    void Claim(size_t stage, TStageEval& e);
    void MeasureNoise(const TDoubleArray& spec, const std::vector<TRangeDetection>* det);
    TElementIdentity Report(const std::vector<size_t>& stages, std::vector<TStageEval>& evals);
    std::vector<TLineAlternative> Alternatives(double wl, double tol, int32_t z);
    // Scratch of Alternatives, Report, MeasureShifts and Identify.
    struct TNear {
        double Dist = 0.0;
        size_t Order = 0;
        TLineAlternative Alt;
    };
    std::vector<TNear> Near;
    std::vector<uint32_t> NearMark;  // per element: the call of Alternatives that saw it last
    uint32_t NearCall = 0;
    std::vector<size_t> Order, Open;
    std::vector<double> Offsets;
};

// Segment a line is looked for in (the one it lies deepest inside, at least one layer from
// the ends) and its layer there; -1 when no segment covers it.
static int32_t SegmentOfLine(const TDoubleArray& wl, const std::vector<TSeg>& segs, double w,
                             double& layer) {
    int32_t best = -1;
    double depth = 0.0;
    for (size_t k = 0; k < segs.size(); ++k) {
        const double l = LayerOf(wl, segs[k], w);
        if (l < 0) continue;
        const double d = std::min(l - segs[k].First, segs[k].Last - l);
        if (d >= 1.0 && d > depth) {
            depth = d;
            best = static_cast<int32_t>(k);
            layer = l;
        }
    }
    return best;
}

void TElementIdentifier::TImpl::Prepare(const TLibsDB& db) {
    Segs = FindSegments(Wl);
    Ranges = FindSpectrometerRanges(Wl);
    RangeOfLayer.assign(Wl.size(), 0);
    for (size_t r = 0; r < Ranges.size(); ++r)
        for (int32_t l = Ranges[r].First; l <= Ranges[r].Last; ++l)
            RangeOfLayer[static_cast<size_t>(l - 1)] = static_cast<int32_t>(r);
    for (const int32_t z : AtmosphereElements(IP.Atmosphere))
        Atmospheric[static_cast<size_t>(z)] = true;
    const TOESLinesArray& lines = db.Lines();
    // Line indices per element and stage (charge 0 and 1; the database holds no others
    // that a plasma of a rock shows).
    std::vector<std::array<std::vector<size_t>, 2>> byStage(kElementCount + 1);
    for (size_t i = 0; i < lines.size(); ++i) {
        const TOESLine l = lines[i];  // by value: the record is packed
        const int32_t z = l.Element, c = l.Charge;
        if (!Allowed(z, IP) || c < 0 || c > 1) continue;
        double layer = 0.0;
        if (SegmentOfLine(Wl, Segs, l.WaveLength, layer) < 0) continue;
        byStage[static_cast<size_t>(z)][static_cast<size_t>(c)].push_back(i);
        AltWl.push_back(l.WaveLength);
        AltZ.push_back(z);
        if (l.IsCommon) PersistentWl.push_back(l.WaveLength);
    }
    std::sort(PersistentWl.begin(), PersistentWl.end());
    // The database is in wavelength order; keep the alternatives so even if it is not.
    std::vector<size_t> order(AltWl.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return AltWl[a] < AltWl[b]; });
    std::vector<double> w2;
    std::vector<int32_t> z2;
    for (const size_t i : order) {
        w2.push_back(AltWl[i]);
        z2.push_back(AltZ[i]);
    }
    AltWl.swap(w2);
    AltZ.swap(z2);
    if (!AltWl.empty())
        AltIndex.Build(AltWl.size(), AltWl.front(), AltWl.back(),
                       [&](size_t j) { return AltWl[j]; });
    for (int32_t z = 1; z <= kElementCount; ++z)
        for (int32_t c = 0; c <= 1; ++c)
            if (!byStage[static_cast<size_t>(z)][static_cast<size_t>(c)].empty())
                AddStageLines(lines, byStage[static_cast<size_t>(z)][static_cast<size_t>(c)]);
    StagesOf.assign(kElementCount + 1, {});
    for (size_t s = 0; s < Stages.size(); ++s)
        StagesOf[static_cast<size_t>(Stages[s].Z)].push_back(s);
}

// Groups the lines of one stage (database indices, rising wavelength) into blends: lines
// closer than two steps of the spectrum make one peak.
void TElementIdentifier::TImpl::AddStageLines(const TOESLinesArray& lines,
                                              const std::vector<size_t>& idx) {
    TStage st;
    st.Z = lines[idx[0]].Element;
    st.Charge = lines[idx[0]].Charge;
    double sumW = 0.0, sumI = 0.0;
    TBlend cur;
    double lastWl = -1.0;
    auto flush = [&]() {
        if (cur.NLines == 0) return;
        cur.Wl = sumI > 0 ? sumW / sumI : cur.Wl / cur.NLines;
        st.Blends.push_back(cur);
        cur = TBlend{};
        sumW = sumI = 0.0;
    };
    for (const size_t i : idx) {
        const TOESLine l = lines[i];  // by value: the record is packed
        double layer = 0.0;
        const int32_t seg = SegmentOfLine(Wl, Segs, l.WaveLength, layer);
        const double step = StepAt(Wl, Segs[static_cast<size_t>(seg)], layer);
        if (cur.NLines > 0 && (seg != cur.Seg || l.WaveLength - lastWl > 2.0 * step)) flush();
        if (cur.NLines == 0) {
            cur.Seg = seg;
            cur.Wl = 0.0;
        }
        cur.Seg = seg;
        cur.NLines++;
        cur.Intensity += l.Intensity;
        cur.Persistent = cur.Persistent || l.IsCommon;
        cur.Tol = std::max(cur.Tol, IP.MatchSteps * step);
        cur.Wl += l.WaveLength;  // plain sum, used only when no line has an intensity
        sumW += l.Intensity * l.WaveLength;
        sumI += l.Intensity;
        lastWl = l.WaveLength;
    }
    flush();
    for (TBlend& b : st.Blends) b.Layer = LayerOf(Wl, Segs[static_cast<size_t>(b.Seg)], b.Wl);
    std::stable_sort(st.Blends.begin(), st.Blends.end(),
                     [](const TBlend& a, const TBlend& b) { return a.Intensity > b.Intensity; });
    // The rules look at the persistent lines; a stage without any is judged by its three
    // strongest.
    for (TBlend& b : st.Blends) b.Reference = b.Persistent && b.Intensity > 0;
    int32_t nRef = 0;
    for (const TBlend& b : st.Blends) nRef += b.Reference ? 1 : 0;
    if (nRef == 0)
        for (size_t k = 0; k < st.Blends.size() && k < 3; ++k)
            if (st.Blends[k].Intensity > 0) st.Blends[k].Reference = true;
    for (size_t k = 0; k < st.Blends.size(); ++k) {
        if (!st.Blends[k].Reference) continue;
        st.NRef++;
        if (st.Key < 0) st.Key = static_cast<int32_t>(k);
    }
    for (size_t g = 0; g < Segs.size(); ++g) {
        const auto start = st.RefOrder.size();
        for (size_t k = 0; k < st.Blends.size(); ++k)
            if (st.Blends[k].Reference && st.Blends[k].Seg == static_cast<int32_t>(g))
                st.RefOrder.push_back(static_cast<int32_t>(k));
        if (st.RefOrder.size() > start)
            st.RefGroups.push_back(
                {static_cast<int32_t>(g), static_cast<int32_t>(st.RefOrder.size())});
    }
    if (st.NRef > 0) Stages.push_back(std::move(st));
}

// Running minima of y over First .. Last within blocks of w layers from either end of the
// block: pre[i] from the block's start to i, suf[i] from i to the block's end (i counted
// from First), so that any full window of w layers is the minimum of two of them.
static void RunningMinima(const TDoubleArray& y, int32_t first, int32_t last, int32_t w,
                          std::vector<double>& pre, std::vector<double>& suf) {
    const auto n = static_cast<int32_t>(last - first + 1);
    const double* v = y.data() + first;
    pre.resize(static_cast<size_t>(n));
    suf.resize(static_cast<size_t>(n));
    double* up = pre.data();
    double* down = suf.data();
    // A block's minima are a chain of steps that each wait for the one before: four whole
    // blocks at a time, so that four chains overlap.
    int32_t start = 0;
    for (; start + 4 * w <= n; start += 4 * w) {
        for (int32_t j = 0; j < 4; ++j) {
            up[start + j * w] = v[start + j * w];
            down[start + j * w + w - 1] = v[start + j * w + w - 1];
        }
        for (int32_t o = 1; o < w; ++o)
            for (int32_t j = 0; j < 4; ++j) {
                const int32_t i = start + j * w + o;
                up[i] = std::min(up[i - 1], v[i]);
            }
        for (int32_t o = w - 2; o >= 0; --o)
            for (int32_t j = 0; j < 4; ++j) {
                const int32_t i = start + j * w + o;
                down[i] = std::min(down[i + 1], v[i]);
            }
    }
    for (; start < n; start += w) {
        const int32_t end = std::min(n, start + w) - 1;
        up[start] = v[start];
        for (int32_t i = start + 1; i <= end; ++i) up[i] = std::min(up[i - 1], v[i]);
        down[end] = v[end];
        for (int32_t i = end - 1; i >= start; --i) down[i] = std::min(down[i + 1], v[i]);
    }
}

// Lowest value over [i - w, i - 1] (left) or [i + 1, i + w] (right) of the n values v
// (i counted from v) from the running minima; windows cut by the ends are scanned.
static double WindowMin(const double* v, int32_t n, int32_t i, int32_t w,
                        const std::vector<double>& pre, const std::vector<double>& suf, bool left) {
    auto scan = [&](int32_t a, int32_t b) {
        double m = std::numeric_limits<double>::infinity();
        for (int32_t j = std::max(a, 0); j <= std::min(b, n - 1); ++j) m = std::min(m, v[j]);
        return m;
    };
    if (left)
        return i - w >= 0
                   ? std::min(suf[static_cast<size_t>(i - w)], pre[static_cast<size_t>(i - 1)])
                   : scan(i - w, i - 1);
    return i + w <= n - 1
               ? std::min(suf[static_cast<size_t>(i + 1)], pre[static_cast<size_t>(i + w)])
               : scan(i + 1, i + w);
}

double TElementIdentifier::TImpl::NoiseAt(double layer) const {
    // The nearest layer, halves away from 0 as std::lround, without its call.
    const double last = static_cast<double>(RangeOfLayer.size() - 1);
    const double x = std::min(std::max(0.0, layer), last);
    auto l = static_cast<size_t>(x);
    if (x - static_cast<double>(l) >= 0.5) ++l;
    return NoiseOfLayer(std::min(l, RangeOfLayer.size() - 1));
}

void TElementIdentifier::TImpl::FindPeaks(const TDoubleArray& spec) {
    const size_t ns = Segs.size();
    Peaks.resize(ns);
    PeakPred.resize(ns);
    PeakIndex.resize(ns);
    const int32_t hw = std::max(1, P.HalfWidth - 1);        // a peak is the top of this window
    const int32_t base = std::max(8, 3 * P.HalfWidth + 2);  // its foot is looked for this far
    for (size_t k = 0; k < ns; ++k) {
        const TSeg& s = Segs[k];
        Peaks[k].clear();
        RunningMinima(spec, s.First, s.Last, base, Pre, Suf);
        // The layers above their left and not below their right neighbour, gathered without
        // a branch (on a noisy spectrum about every third layer, in no order a branch
        // predictor could learn).
        Tops.resize(static_cast<size_t>(std::max(0, s.Last - s.First)));
        size_t nTops = 0;
        for (int32_t i = s.First + 1; i < s.Last; ++i) {
            const double y = spec[static_cast<size_t>(i)];
            Tops[nTops] = i;
            nTops += static_cast<size_t>(static_cast<int>(y > spec[static_cast<size_t>(i - 1)]) &
                                         static_cast<int>(y >= spec[static_cast<size_t>(i + 1)]));
        }
        for (size_t t = 0; t < nTops; ++t) {
            const int32_t i = Tops[t];
            const double y = spec[static_cast<size_t>(i)];
            TPeak p;
            const double* v = spec.data() + s.First;
            const int32_t n = s.Last - s.First + 1, at = i - s.First;
            p.Height = y - std::max(WindowMin(v, n, at, base, Pre, Suf, true),
                                    WindowMin(v, n, at, base, Pre, Suf, false));
            p.SNR = p.Height / NoiseOfLayer(static_cast<size_t>(i));
            if (!(p.SNR >= kPeakListSNR) || !std::isfinite(y)) continue;
            bool top = true;
            for (int32_t j = std::max(s.First, i - hw); j <= std::min(s.Last, i + hw) && top; ++j)
                top = j == i || (j < i ? spec[static_cast<size_t>(j)] < y
                                       : spec[static_cast<size_t>(j)] <= y);
            if (!top) continue;
            // Centre by the parabola through the top three layers.
            const double a = spec[static_cast<size_t>(i - 1)], c = spec[static_cast<size_t>(i + 1)];
            const double den = a - 2.0 * y + c;
            const double d = den < 0 ? std::clamp(0.5 * (a - c) / den, -0.5, 0.5) : 0.0;
            p.Layer = i + d;
            p.Wl = WlAt(Wl, p.Layer);
            Peaks[k].push_back(p);
        }
        if (Wl[static_cast<size_t>(s.Last)] < Wl[static_cast<size_t>(s.First)])
            std::reverse(Peaks[k].begin(), Peaks[k].end());
        PeakPred[k].assign(Peaks[k].size(), 0.0);
        IndexPeaks(k);
    }
}

void TElementIdentifier::TImpl::IndexPeaks(size_t k) {
    const std::vector<TPeak>& pk = Peaks[k];
    PeakIndex[k].Build(pk.size(), Segs[k].WlMin, Segs[k].WlMax, [&](size_t j) { return pk[j].Wl; });
}

// The shift of each segment: the median offset of its strong peaks from the nearest
// persistent line within the detection's tolerance (the calibration error the detection
// absorbs by its shifts).
void TElementIdentifier::TImpl::MeasureShifts() {
    Shift.assign(Segs.size(), 0.0);
    for (size_t k = 0; k < Segs.size(); ++k) {
        std::vector<double>& off = Offsets;
        off.clear();
        for (const TPeak& p : Peaks[k]) {
            if (p.SNR < kShiftSNR) continue;
            const double tol = P.ToleranceSteps * StepAt(Wl, Segs[k], p.Layer);
            auto it = std::lower_bound(PersistentWl.begin(), PersistentWl.end(), p.Wl - tol);
            double best = tol, o = 0.0;
            bool found = false;
            for (; it != PersistentWl.end() && *it <= p.Wl + tol; ++it)
                if (std::fabs(p.Wl - *it) <= best) {
                    best = std::fabs(p.Wl - *it);
                    o = p.Wl - *it;
                    found = true;
                }
            if (found) off.push_back(o);
        }
        if (off.size() >= kMinShiftPeaks) Shift[k] = MedianInPlace(off);
    }
}

// The nearest peak within the blend's tolerance of its wavelength moved by the segment's
// shift, at or above the threshold; -1 none.
int32_t TElementIdentifier::TImpl::MatchPeak(const TBlend& b) const {
    const std::vector<TPeak>& pk = Peaks[static_cast<size_t>(b.Seg)];
    const double at = b.Wl + Shift[static_cast<size_t>(b.Seg)];
    auto it = pk.begin() + static_cast<std::ptrdiff_t>(PeakIndex[static_cast<size_t>(b.Seg)].First(
                               pk.size(), at - b.Tol, [&](size_t j) { return pk[j].Wl; }));
    int32_t best = -1;
    double dist = b.Tol;
    for (; it != pk.end() && it->Wl <= at + b.Tol; ++it) {
        if (it->SNR < P.MinHeightNoise) continue;
        const double d = std::fabs(it->Wl - at);
        if (d <= dist) {
            dist = d;
            best = static_cast<int32_t>(it - pk.begin());
        }
    }
    return best;
}

// Signal-to-noise of the spectrum where a blend lies (moved by the segment's shift),
// measured as a peak's height is: the highest of the three layers around it over the
// higher of the lowest values on either side. A line that is not a peak of its own but
// stands on the flank of a stronger neighbour shows here.
double TElementIdentifier::TImpl::SignalAt(const TBlend& b) const {
    const TSeg& s = Segs[static_cast<size_t>(b.Seg)];
    const double step = StepAt(Wl, s, b.Layer);
    const double dir = Wl[static_cast<size_t>(s.Last)] >= Wl[static_cast<size_t>(s.First)] ? 1 : -1;
    const double shiftLayers = step > 0 ? dir * Shift[static_cast<size_t>(b.Seg)] / step : 0.0;
    const auto c = static_cast<int32_t>(std::lround(b.Layer + shiftLayers));
    if (c <= s.First || c >= s.Last) return 0.0;
    const TDoubleArray& y = *Spec;
    const double top = std::max(
        {y[static_cast<size_t>(c - 1)], y[static_cast<size_t>(c)], y[static_cast<size_t>(c + 1)]});
    const int32_t base = std::max(8, 3 * P.HalfWidth + 2);
    double minL = top, minR = top;
    for (int32_t j = std::max(s.First, c - base); j < c; ++j)
        minL = std::min(minL, y[static_cast<size_t>(j)]);
    for (int32_t j = c + 1; j <= std::min(s.Last, c + base); ++j)
        minR = std::min(minR, y[static_cast<size_t>(j)]);
    return (top - std::max(minL, minR)) / NoiseAt(b.Layer);
}

// Judges a stage segment by segment: where its strongest reference line of the segment is
// seen on a peak no other element holds, the heights of its reference lines there set a
// scale, and each reference line counts for the stage (seen at a height within the
// factor), against it (expected clearly but missing, or far too weak) or neither.
void TElementIdentifier::TImpl::Evaluate(size_t si, TStageEval& e) {
    const TStage& st = Stages[si];
    const auto self = static_cast<int32_t>(si + 1);
    const size_t nb = st.Blends.size();
    if (!e.Matched) {
        // Peaks do not change with the claims: the reference lines are looked up once.
        e.Match.assign(nb, -2);
        for (const int32_t b : st.RefOrder)
            e.Match[static_cast<size_t>(b)] = MatchPeak(st.Blends[static_cast<size_t>(b)]);
        e.Owned.assign(nb, false);
        e.ExpectedSNR.assign(nb, 0.0);
        e.Matched = true;
    }
    for (const int32_t b : st.RefOrder) {
        e.Owned[static_cast<size_t>(b)] = false;
        e.ExpectedSNR[static_cast<size_t>(b)] = 0.0;
    }
    e.Scale.assign(Segs.size(), 0.0);
    e.Confirmed = e.Against = 0;
    e.Score = 0.0;
    e.Verdict = evAbsent;
    for (const int32_t b : st.RefOrder) {
        const int32_t m = e.Match[static_cast<size_t>(b)];
        if (m < 0) continue;
        const int32_t owner = Peaks[static_cast<size_t>(st.Blends[static_cast<size_t>(b)].Seg)]
                                   [static_cast<size_t>(m)]
                                       .Owner;
        e.Owned[static_cast<size_t>(b)] = owner == 0 || owner == self;
    }
    auto peakOf = [&](size_t b) -> const TPeak& {
        return Peaks[static_cast<size_t>(st.Blends[b].Seg)][static_cast<size_t>(e.Match[b])];
    };
    auto own = [&](size_t b) { return e.Match[b] >= 0 && e.Owned[b]; };
    int32_t from = 0;
    for (const auto& [g, end] : st.RefGroups) {
        // The segment's reference blends, strongest first.
        const std::span<const int32_t> refs(st.RefOrder.data() + from,
                                            static_cast<size_t>(end - from));
        from = end;
        if (!own(static_cast<size_t>(refs[0]))) continue;  // weaker lines alone are no evidence
        Ratios.clear();
        for (const int32_t b : refs)
            if (own(static_cast<size_t>(b)))
                Ratios.push_back(peakOf(static_cast<size_t>(b)).Height /
                                 static_cast<double>(st.Blends[static_cast<size_t>(b)].Intensity));
        const double a = MedianInPlace(Ratios);
        e.Scale[static_cast<size_t>(g)] = a;
        for (const int32_t bi : refs) {
            const auto b = static_cast<size_t>(bi);
            const double pred = a * static_cast<double>(st.Blends[b].Intensity);
            e.ExpectedSNR[b] = pred / NoiseAt(st.Blends[b].Layer);
            if (own(b)) {
                const double ratio = peakOf(b).Height / pred;
                if (ratio >= 1.0 / IP.HeightFactor && ratio <= IP.HeightFactor) {
                    e.Confirmed++;
                    e.Score += 1.0 + std::log10(std::max(1.0, peakOf(b).SNR));
                } else if (ratio < 1.0 / IP.HeightFactor) {
                    e.Against++;
                }
            } else if (e.Match[b] < 0 && e.ExpectedSNR[b] >= IP.MissingFactor * P.MinHeightNoise) {
                // Clearly expected and not a peak: missing, unless the spectrum stands
                // above the peak threshold there (the flank of a stronger neighbour).
                const double at = SignalAt(st.Blends[b]);
                if (at < P.MinHeightNoise || at * IP.HeightFactor < e.ExpectedSNR[b]) e.Against++;
            }
        }
    }
    const TBlend& gk = st.Blends[static_cast<size_t>(st.Key)];
    const auto k = static_cast<size_t>(st.Key);
    // The strongest line counts only on its own peak and not far weaker than its siblings
    // say (a trace of it on a weak peak is no evidence).
    const double keyScale = e.Scale[static_cast<size_t>(gk.Seg)];
    const bool keyOk =
        own(k) && keyScale > 0 && peakOf(k).Height * IP.HeightFactor >= keyScale * gk.Intensity;
    const bool atm = Atmospheric[static_cast<size_t>(st.Z)];
    if (keyOk && e.Confirmed >= 2 && 3 * e.Against <= e.Confirmed) {
        e.Verdict = evPresent;
        e.Reason = "strongest line seen, lines agree";
    } else if (keyOk && e.Confirmed >= 1 && (atm || (st.NRef <= 1 && e.Against == 0)) &&
               peakOf(k).SNR >= (atm ? 2.0 : 4.0) * P.MinHeightNoise) {
        // A gas of the atmosphere shows its strongest line; the weaker ones of hydrogen,
        // nitrogen and oxygen are broadened and often lost in a plasma at normal pressure.
        e.Verdict = evPresent;
        e.Reason =
            atm ? "strongest line of the atmosphere's element seen" : "its only strong line seen";
    } else if (e.Match[k] >= 0 && (e.Confirmed >= 1 || !e.Owned[k])) {
        // Its strongest line is on a peak, its own or another element's.
        e.Verdict = evPossible;
        if (!keyOk)
            e.Reason = !e.Owned[k] ? "strongest line on a peak of another element"
                                   : "strongest line far weaker than its siblings say";
        else
            e.Reason = e.Confirmed < 2 ? "too few lines confirmed" : "expected lines missing";
    } else {
        e.Reason = "strongest lines not seen";
    }
}

// A present stage takes the peaks of its lines that it explains: its reference lines
// that confirmed it, and any line whose expected height is a fair part of the peak.
void TElementIdentifier::TImpl::Claim(size_t si, TStageEval& e) {
    const TStage& st = Stages[si];
    const auto self = static_cast<int32_t>(si + 1);
    for (size_t b = 0; b < st.Blends.size(); ++b) {
        const TBlend& bl = st.Blends[b];
        const double a = e.Scale[static_cast<size_t>(bl.Seg)];
        if (!(a > 0)) continue;  // no scale in this segment: nothing to explain by
        if (e.Match[b] == -2) {
            e.Match[b] = MatchPeak(bl);
            if (e.Match[b] >= 0) {
                const int32_t owner =
                    Peaks[static_cast<size_t>(bl.Seg)][static_cast<size_t>(e.Match[b])].Owner;
                e.Owned[b] = owner == 0 || owner == self;
            }
        }
        if (e.Match[b] < 0 || !e.Owned[b]) continue;
        TPeak& p = Peaks[static_cast<size_t>(bl.Seg)][static_cast<size_t>(e.Match[b])];
        const double pred = a * static_cast<double>(bl.Intensity);
        if (p.Owner != self && (bl.Reference || pred * IP.ClaimFactor >= p.Height)) {
            p.Owner = self;
            p.ClaimRound = Round;
            ++ClaimCount;
            PeakPred[static_cast<size_t>(bl.Seg)][static_cast<size_t>(e.Match[b])] = pred;
        }
    }
}

bool TElementIdentifier::TImpl::TouchesClaimed(size_t si, const TStageEval& e) const {
    const TStage& st = Stages[si];
    for (const int32_t b : st.RefOrder) {
        const int32_t m = e.Match[static_cast<size_t>(b)];
        if (m < 0) continue;
        const int32_t seg = st.Blends[static_cast<size_t>(b)].Seg;
        if (Peaks[static_cast<size_t>(seg)][static_cast<size_t>(m)].ClaimRound == Round)
            return true;
    }
    return false;
}

// Each other element once, at its first line within wl +- tol, the nearest first (on equal
// distances the shorter wavelength); at most kMaxAlternatives.
std::vector<TLineAlternative> TElementIdentifier::TImpl::Alternatives(double wl, double tol,
                                                                      int32_t z) {
    Near.clear();
    if (NearMark.empty() || ++NearCall == 0) {
        NearMark.assign(kElementCount + 1, 0);
        NearCall = 1;
    }
    auto it = AltWl.begin() + static_cast<std::ptrdiff_t>(AltIndex.First(
                                  AltWl.size(), wl - tol, [&](size_t j) { return AltWl[j]; }));
    for (; it != AltWl.end() && *it <= wl + tol; ++it) {
        const int32_t oz = AltZ[static_cast<size_t>(it - AltWl.begin())];
        uint32_t& mark = NearMark[static_cast<size_t>(oz)];
        if (oz == z || mark == NearCall) continue;
        mark = NearCall;
        Near.push_back({std::fabs(*it - wl), Near.size(), {oz, *it}});
    }
    const auto keep = std::min(Near.size(), static_cast<size_t>(kMaxAlternatives));
    std::partial_sort(Near.begin(), Near.begin() + static_cast<std::ptrdiff_t>(keep), Near.end(),
                      [](const TNear& a, const TNear& b) {
                          return a.Dist != b.Dist ? a.Dist < b.Dist : a.Order < b.Order;
                      });
    std::vector<TLineAlternative> out(keep);
    for (size_t i = 0; i < keep; ++i) out[i] = Near[i].Alt;
    return out;
}

TElementIdentity TElementIdentifier::TImpl::Report(const std::vector<size_t>& stages,
                                                   std::vector<TStageEval>& evals) {
    TElementIdentity id;
    id.Element = Stages[stages[0]].Z;
    id.Atmospheric = Atmospheric[static_cast<size_t>(id.Element)];
    // The element's verdict is its best stage's.
    size_t best = stages[0];
    for (const size_t s : stages) {
        const TStageEval& e = evals[s];
        const TStageEval& b = evals[best];
        if (e.Verdict > b.Verdict || (e.Verdict == b.Verdict && e.Score > b.Score)) best = s;
    }
    id.Verdict = evals[best].Verdict;
    id.Confirmed = evals[best].Confirmed;
    id.Against = evals[best].Against;
    id.Score = evals[best].Score;
    id.Reason = evals[best].Reason;
    if (id.Verdict == evAbsent) return id;  // the evidence is listed for the others
    size_t nLines = 0;
    for (const size_t s : stages)
        nLines +=
            std::min(Stages[s].Blends.size(), static_cast<size_t>(std::max(0, IP.EvidenceLines)));
    id.Lines.reserve(nLines);
    for (const size_t s : stages) {
        const TStage& st = Stages[s];
        TStageEval& e = evals[s];
        if (!e.Matched) Evaluate(s, e);
        // Reference blends first, then the others, each by falling intensity.
        std::vector<size_t>& order = Order;
        order.clear();
        for (int pass = 0; pass < 2; ++pass)
            for (size_t b = 0; b < st.Blends.size(); ++b)
                if (st.Blends[b].Reference == (pass == 0)) order.push_back(b);
        for (size_t i = 0; i < order.size() && static_cast<int32_t>(i) < IP.EvidenceLines; ++i) {
            const TBlend& bl = st.Blends[order[i]];
            TLineEvidence ev;
            ev.WaveLength = bl.Wl;
            ev.Charge = st.Charge;
            ev.Intensity = static_cast<int32_t>(std::min<int64_t>(bl.Intensity, INT32_MAX));
            ev.NLines = bl.NLines;
            ev.Persistent = bl.Persistent;
            ev.ExpectedSNR = e.ExpectedSNR[order[i]];
            if (e.Match[order[i]] == -2) e.Match[order[i]] = MatchPeak(bl);
            const int32_t m = e.Match[order[i]];
            double at = bl.Wl;
            if (m >= 0) {
                const TPeak& p = Peaks[static_cast<size_t>(bl.Seg)][static_cast<size_t>(m)];
                ev.Seen = true;
                ev.PeakWl = p.Wl;
                ev.Shift = p.Wl - bl.Wl;
                ev.SNR = p.SNR;
                ev.Owner = p.Owner > 0 ? Stages[static_cast<size_t>(p.Owner - 1)].Z : 0;
                at = p.Wl;
            }
            ev.Others = Alternatives(at, bl.Tol, id.Element);
            id.Lines.push_back(std::move(ev));
        }
    }
    return id;
}

TElementIdentifier::TElementIdentifier(const TLibsDB& Db, const TDoubleArray& Wl,
                                       const TDetectParams& Params, const TIdentifyParams& IdParams)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->P = Params;
    FImpl->IP = IdParams;
    FImpl->Wl = Wl;
    if (Params.VacuumWavelengths)
        for (double& w : FImpl->Wl) w = VacuumToAirNm(w);
    FImpl->Prepare(Db);
}

TElementIdentifier::TElementIdentifier(const TElementIdentifier& Other)
    : FImpl(std::make_unique<TImpl>(*Other.FImpl)) {}

TElementIdentifier::~TElementIdentifier() = default;

const TIdentifyParams& TElementIdentifier::IdParams() const { return FImpl->IP; }

// Noise of each detection range: the detection's own when it is given for this axis, else
// the same estimate; a range too short for one borrows its longer neighbour's.
void TElementIdentifier::TImpl::MeasureNoise(const TDoubleArray& spec,
                                             const std::vector<TRangeDetection>* det) {
    const size_t nr = Ranges.size();
    Noise.assign(nr, 0.0);
    const bool useDet = det && det->size() == nr;
    for (size_t r = 0; r < nr; ++r) {
        const TRangeDetection* d = useDet ? &(*det)[r] : nullptr;
        Noise[r] = d && d->FirstLayer == Ranges[r].First && d->LastLayer == Ranges[r].Last
                       ? d->Noise
                       : SpectrumNoise(spec, Ranges[r].First, Ranges[r].Last);
    }
    auto longRange = [&](size_t r) {
        return Ranges[r].Last - Ranges[r].First + 1 >= kMinSegmentLayers;
    };
    for (size_t r = 0; r < nr; ++r) {
        if (!longRange(r)) {
            if (r > 0 && longRange(r - 1))
                Noise[r] = Noise[r - 1];
            else if (r + 1 < nr && longRange(r + 1))
                Noise[r] = Noise[r + 1];
        }
        if (!(Noise[r] > 0)) Noise[r] = std::numeric_limits<double>::min();  // noiseless
    }
}

TIdentification TElementIdentifier::Identify(const TDoubleArray& Spec,
                                             const std::vector<TRangeDetection>* Det) {
    TImpl& m = *FImpl;
    TIdentification out;
    if (Spec.size() != m.Wl.size() || Spec.empty()) return out;
    m.Spec = &Spec;
    m.Round = 0;
    m.MeasureNoise(Spec, Det);
    m.FindPeaks(Spec);
    m.MeasureShifts();
    const size_t ns = m.Stages.size();
    std::vector<TStageEval>& evals = m.Evals;
    evals.resize(ns);
    for (TStageEval& e : evals) {
        e.Matched = false;
        e.Verdict = evAbsent;
        e.Confirmed = e.Against = 0;
        e.Score = 0.0;
    }
    // Only a stage whose strongest line sits on a peak can be more than absent.
    std::vector<size_t>& open = m.Open;
    open.clear();
    for (size_t s = 0; s < ns; ++s) {
        const TStage& st = m.Stages[s];
        if (m.MatchPeak(st.Blends[static_cast<size_t>(st.Key)]) >= 0)
            open.push_back(s);
        else
            evals[s].Reason = "strongest lines not seen";
    }
    // Present stages take their peaks one after the other, the best confirmed first, so a
    // peak shared by two elements goes to the one whose other lines confirm it. The other ion
    // stage of a present element takes the peaks it explains as well. A claim changes the
    // judgement only of the stages whose reference lines sit on a peak taken.
    for (const size_t s : open) m.Evaluate(s, evals[s]);
    for (;;) {
        int32_t pick = -1;
        for (const size_t s : open)
            if (evals[s].Verdict == evPresent &&
                (pick < 0 || evals[s].Score > evals[static_cast<size_t>(pick)].Score))
                pick = static_cast<int32_t>(s);
        if (pick < 0) break;
        const auto z = m.Stages[static_cast<size_t>(pick)].Z;
        open.erase(std::find(open.begin(), open.end(), static_cast<size_t>(pick)));
        m.ClaimCount = 0;
        ++m.Round;
        m.Claim(static_cast<size_t>(pick), evals[static_cast<size_t>(pick)]);
        for (const size_t o : m.StagesOf[static_cast<size_t>(z)]) {
            if (o == static_cast<size_t>(pick) ||
                std::find(open.begin(), open.end(), o) == open.end())
                continue;
            m.Claim(o, evals[o]);  // with the scale of its last judgement
        }
        for (const size_t s : open)
            if (m.ClaimCount > 0 && m.TouchesClaimed(s, evals[s])) m.Evaluate(s, evals[s]);
    }
    // The last round judged the open stages under the final claims.
    for (int32_t z = 1; z <= kElementCount; ++z) {
        if (m.StagesOf[static_cast<size_t>(z)].empty()) continue;
        TElementIdentity id = m.Report(m.StagesOf[static_cast<size_t>(z)], evals);
        if (Det)
            for (const TRangeDetection& d : *Det)
                if (d.Code == 0 && d.Scores.size() == static_cast<size_t>(kElementCount))
                    id.DetectScore = std::max(id.DetectScore, d.Scores[static_cast<size_t>(z - 1)]);
        out.Elements.push_back(std::move(id));
    }
    // Present first, then possible, then absent, by falling score, ties in atomic number:
    // the order found on indices, the identities moved once.
    std::vector<size_t>& order = m.Order;
    order.resize(out.Elements.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t i, size_t j) {
        const TElementIdentity &a = out.Elements[i], &b = out.Elements[j];
        if (a.Verdict != b.Verdict) return a.Verdict > b.Verdict;
        if (a.Score != b.Score) return a.Score > b.Score;
        return i < j;
    });
    std::vector<TElementIdentity> sorted;
    sorted.reserve(order.size());
    for (const size_t i : order) sorted.push_back(std::move(out.Elements[i]));
    out.Elements.swap(sorted);
    for (size_t k = 0; k < m.Segs.size(); ++k) {
        TIdentSegment s;
        s.FirstLayer = m.Segs[k].First + 1;
        s.LastLayer = m.Segs[k].Last + 1;
        s.WlFirst = m.Wl[static_cast<size_t>(m.Segs[k].First)];
        s.WlLast = m.Wl[static_cast<size_t>(m.Segs[k].Last)];
        s.Noise = m.NoiseAt(0.5 * (m.Segs[k].First + m.Segs[k].Last));
        s.Shift = m.Shift[k];
        for (const TPeak& p : m.Peaks[k]) s.NPeaks += p.SNR >= m.P.MinHeightNoise ? 1 : 0;
        out.Segments.push_back(s);
    }
    return out;
}

TIdentification IdentifyElements(const TLibsDB& Db, const TDoubleArray& Wl,
                                 const TDoubleArray& Spec, const TDetectParams& Params,
                                 const TIdentifyParams& IdParams,
                                 const std::vector<TRangeDetection>* Det) {
    TElementIdentifier id(Db, Wl, Params, IdParams);
    return id.Identify(Spec, Det);
}

std::vector<int32_t> ElementsWithVerdict(const TIdentification& Id, TElementVerdict V) {
    std::vector<int32_t> z;
    for (const TElementIdentity& e : Id.Elements)
        if (e.Verdict == V) z.push_back(e.Element);
    return z;
}

}  // namespace velt
