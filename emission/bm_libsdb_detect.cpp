// Element detection: triangular templates of the common lines correlated with a
// measured emission spectrum.
#include "emission/bm_libsdb_detect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <map>

#include "emission/bm_libsdb.h"
#include "platform/numbers.h"
#include "platform/numeric.h"

namespace velt {
namespace {

// Pearson correlation in the form the scores are defined by; 0 without spread.
double PairCorrelation(int32_t n, double sx, double sy, double sxx, double syy, double sxy) {
    if (n <= 2 || sxx <= 0 || syy <= 0) return 0.0;
    double dn = n;
    double varx = sxx - sx * sx / dn;
    double vary = syy - sy * sy / dn;
    if (varx == 0 || vary == 0) return 0.0;
    return (sxy - sx * sy / dn) / std::sqrt(std::fabs(varx * vary));
}

// Keeps r only when it is positive and significant at the level behind crit.
double SignificantOnly(double r, int32_t n, double crit) {
    double v = 1.0 - r * r;
    if (v <= 0) {
        r = r > 0 ? 1.0 : 0.0;
    } else {
        double t = std::fabs(r) / std::sqrt(v) * std::sqrt(static_cast<double>(n - 2));
        if (t < crit || r < 0) r = 0.0;
    }
    // A spectrum holding NaN or infinities gives no evidence for a line.
    return std::isfinite(r) ? r : 0.0;
}

// Single-line templates scored through r at each position (see TLibsDetectPlan::RPos).
bool ScoredByPosition(const TLineTemplate& T) { return T.Valid && T.Single && !T.NoSpread; }

// The peak-height test of a single line at the shift whose window starts at base: the
// values spread by more than MinPkHgt.
bool PeakHighEnough(const TLineTemplate& T, const double* base, double MinPkHgt) {
    double hi = 0.0, lo = DBL_MAX;
    for (int32_t i = 0; i < T.N; ++i) {
        const double v = base[T.Layers[static_cast<size_t>(i)]];
        hi = std::max(hi, v);
        lo = std::min(lo, v);
    }
    return T.N > 2 && MinPkHgt < hi - lo;
}

void FinishTemplate(TLineTemplate& T, int64_t sMin, int64_t sMax, int32_t P) {
    sMin = std::max<int64_t>(sMin, -3 * static_cast<int64_t>(P));
    sMax = std::min<int64_t>(sMax, 3 * static_cast<int64_t>(P));
    if (sMin > sMax) return;  // no admissible shift: the line never contributes
    T.SMin = static_cast<int32_t>(sMin);
    T.SMax = static_cast<int32_t>(sMax);
    T.N = static_cast<int32_t>(T.Weights.size());
    T.SumW = 0;
    T.SumW2 = 0;
    for (double w : T.Weights) {
        T.SumW += w;
        T.SumW2 += w * w;
    }
    const double dn = T.N;
    T.VarW = T.SumW2 - T.SumW * T.SumW / dn;  // as PairCorrelation computes it
    T.NoSpread = T.N <= 2 || T.SumW2 <= 0 || T.VarW == 0;
    T.SqrtDf = T.N > 2 ? std::sqrt(static_cast<double>(T.N - 2)) : 0.0;
    T.Valid = true;
}

}  // namespace

double LibsCriticalT(double SigLevel, int32_t n) {
    if (n - 2 < 1) return 0.0;
    return std::fabs(StudentTQuantile(SigLevel, static_cast<double>(n - 2)));
}

TTemplateCrit TemplateCrit(double SigLevel, int32_t n) {
    TTemplateCrit c;
    c.T = LibsCriticalT(SigLevel, n);
    // t = r sqrt(n - 2) / sqrt(1 - r^2) grows with r; it reaches c.T at c.T / sqrt(c.T^2 + n - 2).
    if (c.T > 0) c.RLow = 0.999 * c.T / std::sqrt(c.T * c.T + (n - 2));
    c.RLow2 = c.RLow * c.RLow;
    return c;
}

TLineTemplate BuildLineTemplate(const TOESLinesArray& Lines, const TMetaData& md, int32_t elix,
                                int32_t SGroup, int32_t P, int32_t First, int32_t Last) {
    TLineTemplate T;
    const int32_t nl = static_cast<int32_t>(Lines.size());
    auto line = [&Lines](int32_t ix) -> const TOESLine& {
        return Lines[static_cast<size_t>(ix - 1)];
    };
    const int32_t elem = line(elix).Element;
    const int64_t c = md.WorldToIndexRounded(dimL, line(elix).WaveLength, SGroup);
    const double wlLow = md.IndexToWorld(dimL, static_cast<double>(c) - 2.5 * P);
    const double wlHigh = md.IndexToWorld(dimL, static_cast<double>(c) + 2.5 * P);

    // Common lines of the same element inside the window; beyond 20 the rest is dropped.
    std::vector<int32_t> coll;
    auto take = [&](int32_t i) {
        const TOESLine& l = line(i);
        if (l.IsCommon && l.Element == elem) coll.push_back(i);
        return static_cast<int>(coll.size()) < kMaxTemplateLines;
    };
    for (int32_t i = elix; i >= 1 && line(i).WaveLength > wlLow; --i)
        if (!take(i)) break;
    if (static_cast<int>(coll.size()) < kMaxTemplateLines)
        for (int32_t i = elix + 1; i <= nl && line(i).WaveLength < wlHigh; ++i)
            if (!take(i)) break;
    if (coll.empty()) return T;  // no template at all: the line scores 0
    std::sort(coll.begin(), coll.end());

    const int64_t sizeL = md.SizeL();
    if (coll.size() == 1) {
        // Single line: the triangle over c - P .. c + P, centre counted in both halves.
        T.Single = true;
        T.Centre = static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
        const int64_t a = c - P, b = c + P;
        for (int64_t l = a; l <= c; ++l) {
            T.Layers.push_back(static_cast<int32_t>(std::clamp<int64_t>(l, INT32_MIN, INT32_MAX)));
            T.Weights.push_back(1.0 - static_cast<double>(c - l) / (P + 1));
        }
        for (int64_t l = c; l <= b; ++l) {
            T.Layers.push_back(static_cast<int32_t>(std::clamp<int64_t>(l, INT32_MIN, INT32_MAX)));
            T.Weights.push_back(1.0 - static_cast<double>(l - c) / (P + 1));
        }
        // The shifted window must stay inside the group (and so inside the spectrum).
        const int64_t lo = std::max<int64_t>(First, 1), hi = std::min<int64_t>(Last, sizeL);
        FinishTemplate(T, lo - a, hi - b, P);
        return T;
    }

    // Several lines: one row over all of them, the triangles merged by maximum.
    int64_t l1 = INT64_MAX, lk = INT64_MIN;
    std::vector<int64_t> layers;
    layers.reserve(coll.size());
    for (int32_t i : coll) {
        int64_t L = md.WorldToIndexRounded(dimL, line(i).WaveLength, SGroup);
        layers.push_back(L);
        l1 = std::min(l1, L);
        lk = std::max(lk, L);
    }
    const int64_t w0 = l1 - P;
    const int64_t n = lk - l1 + 2 * static_cast<int64_t>(P) + 1;
    // A row longer than the spectrum can never be read whole; the window is only
    // evaluated where it lies inside the spectrum.
    if (n > sizeL || n <= 0) return T;
    T.Weights.assign(static_cast<size_t>(n), 0.0);
    T.Layers.resize(static_cast<size_t>(n));
    for (int64_t k = 0; k < n; ++k)
        T.Layers[static_cast<size_t>(k)] =
            static_cast<int32_t>(std::clamp<int64_t>(w0 + k, INT32_MIN, INT32_MAX));
    for (int64_t L : layers) {
        for (int32_t k = 0; k <= P - 1; ++k) {
            double w = static_cast<double>(P - k) / P;
            auto put = [&](int64_t pos) {
                double& slot = T.Weights[static_cast<size_t>(pos - w0)];
                slot = std::max(slot, w);
            };
            put(L - k);
            put(L + k);
        }
    }
    FinishTemplate(T, 1 - w0, sizeL - (w0 + n - 1), P);
    return T;
}

double EvalLineTemplate(const TLineTemplate& T, const double* Spec, int32_t s, double MinPkHgt,
                        double crit) {
    if (!T.Valid || s < T.SMin || s > T.SMax) return 0.0;
    const int32_t n = T.N;
    const int32_t* lay = T.Layers.data();
    const double* w = T.Weights.data();
    const double* x = Spec + (s - 1);  // layer l lies at Spec[l - 1]
    double sx = 0, sxx = 0, sxy = 0;
    for (int32_t i = 0; i < n; ++i) {
        const double v = x[lay[i]];
        sx += v;
        sxx += v * v;
        sxy += v * w[i];
    }
    // A single line counts only where its values spread by more than MinPkHgt.
    const double r = T.Single && !PeakHighEnough(T, x, MinPkHgt)
                         ? 0.0
                         : PairCorrelation(n, sx, T.SumW, sxx, T.SumW2, sxy);
    return SignificantOnly(r, n, crit);
}

double TLibsDB::LineTriCorr(const TMetaData& MetaData, const TDoubleArray& Specdata, int32_t elix,
                            int32_t SGroup, int32_t PeakHWid, int32_t SpecOffset, double MinPkHgt,
                            double SigLevel) const {
    int32_t res = 0;
    const int64_t P = PeakHWid, s = SpecOffset;
    if (static_cast<int64_t>(Specdata.size()) != MetaData.SizeL()) res = -1;
    if (s < -3 * P || s > 3 * P) res = -2;
    if (!(MinPkHgt >= 0)) res = -3;
    if (SGroup < 0 || SGroup > 4) res = -4;
    if (!(SigLevel >= 0.0001 && SigLevel <= 0.2)) res = -5;
    if (PeakHWid < 0 || PeakHWid > 100) res = -6;
    if (elix < 1 || elix > NLines()) res = -7;
    if (res != 0) return res;
    int32_t first = 1, last = 1;
    MetaData.ObtainGroupLayerLimits(SGroup, first, last);
    TLineTemplate T = BuildLineTemplate(FOESLines, MetaData, elix, SGroup, PeakHWid, first, last);
    if (!T.Valid) return 0.0;
    return EvalLineTemplate(T, Specdata.data(), SpecOffset, MinPkHgt, LibsCriticalT(SigLevel, T.N));
}

bool TLibsDetectPlan::Matches(uint64_t version, const TMetaData& md, int32_t sgroup, int32_t p,
                              double sig, int32_t first, int32_t last, double wlFirst,
                              double wlLast) const {
    if (version != Version || sgroup != SGroup || p != P || sig != SigLevel || first != First ||
        last != Last || wlFirst != WlFirst || wlLast != WlLast || md.SizeL() != SizeL ||
        md.NumCalPieces[dimL] != NumPieces)
        return false;
    return Scl[0] == md.SclOffset[dimL] && Scl[1] == md.SclFactor[dimL] &&
           Scl[2] == md.SclXShift[dimL] && Scl[3] == md.SclOffsetInv[dimL] &&
           Scl[4] == md.SclFactorInv[dimL] && Scl[5] == md.SclXShiftInv[dimL] &&
           Coeffs == md.SclCoeffs[dimL] && CoeffsInv == md.SclCoeffsInv[dimL] &&
           Pieces == md.CalPcsLimits[dimL] && GroupNr == md.GroupNr;
}

void TLibsDetectPlan::Build(const TOESLinesArray& Lines, uint64_t version, const TMetaData& md,
                            int32_t sgroup, int32_t p, double sig, int32_t first, int32_t last,
                            double wlFirst, double wlLast) {
    Version = version;
    SGroup = sgroup;
    P = p;
    SigLevel = sig;
    First = first;
    Last = last;
    WlFirst = wlFirst;
    WlLast = wlLast;
    SizeL = md.SizeL();
    Scl = {md.SclOffset[dimL],    md.SclFactor[dimL],    md.SclXShift[dimL],
           md.SclOffsetInv[dimL], md.SclFactorInv[dimL], md.SclXShiftInv[dimL]};
    Coeffs = md.SclCoeffs[dimL];
    CoeffsInv = md.SclCoeffsInv[dimL];
    Pieces = md.CalPcsLimits[dimL];
    NumPieces = md.NumCalPieces[dimL];
    GroupNr = md.GroupNr;

    PosShift = -1;  // the positions belong to the templates
    LineElement.clear();
    LineTemplate.clear();
    Templates.clear();
    Crit.clear();
    Count.fill(0);
    // Lines whose templates merge the same set of layers give the same correlation;
    // such templates are kept once.
    std::map<std::pair<std::vector<int32_t>, std::vector<double>>, int32_t> seen;
    const int32_t nl = static_cast<int32_t>(Lines.size());
    for (int32_t i = 1; i <= nl; ++i) {
        const TOESLine& l = Lines[static_cast<size_t>(i - 1)];
        if (!l.IsCommon || l.WaveLength < wlFirst || l.WaveLength > wlLast) continue;
        if (l.Element < 1 || l.Element > kElementCount) continue;  // scores only 1 .. 103
        TLineTemplate T = BuildLineTemplate(Lines, md, i, sgroup, p, first, last);
        int32_t tix;
        if (T.Valid && !T.Single) {
            auto key = std::make_pair(T.Layers, T.Weights);
            auto it = seen.find(key);
            if (it != seen.end() && Templates[static_cast<size_t>(it->second)].SMin == T.SMin &&
                Templates[static_cast<size_t>(it->second)].SMax == T.SMax) {
                tix = it->second;
            } else {
                tix = static_cast<int32_t>(Templates.size());
                seen[key] = tix;
                Templates.push_back(std::move(T));
            }
        } else {
            tix = static_cast<int32_t>(Templates.size());
            Templates.push_back(std::move(T));
        }
        const int32_t elem = l.Element;  // by value: the record is packed
        LineElement.push_back(elem);
        LineTemplate.push_back(tix);
        ++Count[static_cast<size_t>(elem)];
    }
    Proto = -1;
    for (size_t t = 0; t < Templates.size() && Proto < 0; ++t)
        if (ScoredByPosition(Templates[t])) Proto = static_cast<int32_t>(t);
    Crit.reserve(Templates.size());
    for (const TLineTemplate& T : Templates)
        Crit.push_back(T.Valid ? TemplateCrit(sig, T.N) : TTemplateCrit{});
}

namespace {

// Shifts evaluated together: lane k of a sum holds the shift s0 + k. Each lane adds its
// pairs in the order EvalLineTemplate does, so every lane's result is bit for bit the
// scalar one; the lanes only keep the processor's adders busy. Six lanes hold the five
// shifts of the usual tolerance of two steps in one pass.
using TPair = double __attribute__((vector_size(2 * sizeof(double))));  // two lanes
constexpr int32_t kPairs = 3;
constexpr int32_t kLanes = 2 * kPairs;

// Lane-wise helpers; a mask lane is all ones where a comparison holds.
using TMask = int64_t __attribute__((vector_size(2 * sizeof(int64_t))));

TPair Select(TMask m, TPair a, TPair b) {  // m ? a : b
    return reinterpret_cast<TPair>((m & reinterpret_cast<TMask>(a)) |
                                   (~m & reinterpret_cast<TMask>(b)));
}
TPair Abs(TPair v) {  // clears the sign bit, as std::fabs does
    return reinterpret_cast<TPair>(reinterpret_cast<TMask>(v) & (TMask{} + INT64_MAX));
}
TPair Sqrt(TPair v) {
#if defined(__SSE2__)
    return _mm_sqrt_pd(v);
#else
    return TPair{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// SignificantOnly(PairCorrelation(...)) of two lanes, with the same operations in the same
// order, branches turned into lane selections.
TPair SignificantLanes(const TLineTemplate& T, TPair sx, TPair sxx, TPair sxy,
                       const TTemplateCrit& crit) {
    const double dn = T.N;
    const TPair zero{}, one = zero + 1.0;
    const TPair num = sxy - sx * T.SumW / dn;
    const TPair varx = sxx - sx * sx / dn;
    const TPair q = Abs(varx * T.VarW);
    // r = num / sqrt(q) is surely below the critical value where num <= 0 or num^2 lies
    // below RLow^2 q (RLow keeps a margin far beyond the rounding of either form); NaN and
    // overflow fall through to the exact test.
    const TMask maybe = ~((num <= 0) | (num * num < crit.RLow2 * q));
    if (!(maybe[0] | maybe[1])) return zero;
    TPair r = num / Sqrt(q);
    r = Select((sxx <= 0) | (varx == 0), zero, r);
    const TPair v = one - r * r;
    const TPair t = Abs(r) / Sqrt(v) * T.SqrtDf;
    TPair res = Select(v <= 0, Select(r > 0, one, zero), Select((t < crit.T) | (r < 0), zero, r));
    return Select(res - res == 0, res, zero);  // NaN and infinities give no evidence
}

// r of template T at the shifts s0 .. s0 + lanes - 1 (lanes <= kLanes) into out; x is the
// spectrum padded with kLanes - 1 values, so lanes past the template's last shift read
// harmless zeros.
void EvalLanes(const TLineTemplate& T, const double* x, int32_t s0, int32_t lanes, double MinPkHgt,
               const TTemplateCrit& crit, double* out) {
    const int32_t n = T.N;
    const int32_t* lay = T.Layers.data();
    const double* w = T.Weights.data();
    const double* base = x + (s0 - 1);
    TPair sx[kPairs]{}, sxx[kPairs]{}, sxy[kPairs]{};
    for (int32_t i = 0; i < n; ++i) {
        for (int j = 0; j < kPairs; ++j) {
            TPair v;
            std::memcpy(&v, base + lay[i] + 2 * j, sizeof v);
            sx[j] += v;
            sxx[j] += v * v;
            sxy[j] += v * w[i];
        }
    }
    double r[kLanes];
    for (int j = 0; j < kPairs; ++j) {
        const TPair q = SignificantLanes(T, sx[j], sxx[j], sxy[j], crit);
        r[2 * j] = q[0];
        r[2 * j + 1] = q[1];
    }
    for (int32_t k = 0; k < lanes; ++k) {
        // The peak-height test only ever turns r into 0: asked only where r is kept.
        out[k] = r[k] != 0.0 && T.Single && !PeakHighEnough(T, base + k, MinPkHgt) ? 0.0 : r[k];
    }
}

// The shifts of T evaluated at the largest shift m.
int32_t LowShift(const TLineTemplate& T, int32_t m) { return std::max(-m, T.SMin); }
int32_t HighShift(const TLineTemplate& T, int32_t m) { return std::min(m, T.SMax); }

// r of template T at every shift -m .. m into r[0 .. 2m]; 0 outside SMin .. SMax.
void EvalTemplateShifts(const TLineTemplate& T, const double* padded, int32_t m, double MinPkHgt,
                        const TTemplateCrit& crit, double* r) {
    std::fill(r, r + 2 * m + 1, 0.0);
    if (!T.Valid || T.NoSpread) return;
    const int32_t lo = LowShift(T, m), hi = HighShift(T, m);
    for (int32_t s0 = lo; s0 <= hi; s0 += kLanes)
        EvalLanes(T, padded, s0, std::min(kLanes, hi - s0 + 1), MinPkHgt, crit, r + s0 + m);
}

// The runs of layers that single-line templates reach with shifts up to m.
void CollectPositions(TLibsDetectPlan& Plan, int32_t m) {
    std::vector<char> mark(static_cast<size_t>(Plan.SizeL) + 2, 0);
    for (const TLineTemplate& T : Plan.Templates) {
        if (!ScoredByPosition(T)) continue;
        for (int32_t s = LowShift(T, m); s <= HighShift(T, m); ++s)
            mark[static_cast<size_t>(T.Centre + s)] = 1;  // inside the group: 1 .. SizeL
    }
    Plan.PosRuns.clear();
    for (int32_t p = 1; p <= Plan.SizeL; ++p) {
        if (!mark[static_cast<size_t>(p)]) continue;
        if (!Plan.PosRuns.empty() && Plan.PosRuns.back().second == p - 1)
            Plan.PosRuns.back().second = p;
        else
            Plan.PosRuns.emplace_back(p, p);
    }
    Plan.PosShift = m;
}

// r of the single-line templates at each position they reach with shifts up to m, from the
// first such template (all have its pairs, sums and critical values).
void EvalSingles(TLibsDetectPlan& Plan, int32_t m, double MinPkHgt) {
    if (Plan.Proto < 0) return;
    if (Plan.PosShift != m) CollectPositions(Plan, m);
    Plan.RPos.resize(static_cast<size_t>(Plan.SizeL) + kLanes);
    const auto proto = static_cast<size_t>(Plan.Proto);
    const TLineTemplate& T = Plan.Templates[proto];
    // A position p is the prototype's shift p - Centre.
    for (const auto& [first, last] : Plan.PosRuns)
        for (int32_t p = first; p <= last; p += kLanes)
            EvalLanes(T, Plan.Padded.data(), p - T.Centre, std::min(kLanes, last - p + 1), MinPkHgt,
                      Plan.Crit[proto], &Plan.RPos[static_cast<size_t>(p)]);
}

}  // namespace

int32_t CheckDetection(const TMetaData& md, size_t specSize, int32_t SGroup, int32_t PeakHWid,
                       double Tolerance, double MinPkHgt, double SigLevel, TDetectSetup& Setup) {
    int32_t res = 0;
    if (static_cast<int64_t>(specSize) != md.SizeL()) res = -1;
    if (!(MinPkHgt >= 0)) res = -3;
    if (SGroup < 0 || SGroup > 4) res = -4;
    if (!(SigLevel >= 0.0001 && SigLevel <= 0.2)) res = -5;
    if (PeakHWid < 0 || PeakHWid > 100) res = -6;
    if (res != 0) return res;

    md.ObtainGroupLayerLimits(SGroup, Setup.First, Setup.Last);
    const double u = md.UnitSize(dimL, (Setup.First + Setup.Last) / 2);
    if (!(Tolerance >= 0 && Tolerance <= 3.0 * PeakHWid * u)) return -2;
    Setup.WlFirst = md.IndexToWorld(dimL, Setup.First);
    Setup.WlLast = md.IndexToWorld(dimL, Setup.Last);
    // Tolerance <= 3 P u bounds m by 3 P; a zero step allows only the shift 0.
    Setup.MaxShift = u > 0 ? static_cast<int32_t>(RoundHalfEven(Tolerance / u)) : 0;
    return 0;
}

void ScoreElements(TLibsDetectPlan& Plan, const TDoubleArray& Spec, int32_t m, double MinPkHgt,
                   TDoubleArray& PSEScores) {
    const size_t nShift = static_cast<size_t>(2 * m + 1);
    const size_t nt = Plan.Templates.size();
    Plan.Padded.assign(Spec.begin(), Spec.end());
    Plan.Padded.resize(Spec.size() + kLanes - 1, 0.0);
    Plan.R.resize(nt * nShift);
    EvalSingles(Plan, m, MinPkHgt);
    for (size_t t = 0; t < nt; ++t)
        if (!ScoredByPosition(Plan.Templates[t]))
            EvalTemplateShifts(Plan.Templates[t], Plan.Padded.data(), m, MinPkHgt, Plan.Crit[t],
                               &Plan.R[t * nShift]);

    // Each element's sum at each shift adds its lines in database order; r of a line at
    // shift s is r[s], read from its position for a single line, else from its row.
    Plan.ShiftScore.resize(nShift);
    for (auto& sc : Plan.ShiftScore) sc.fill(0.0);
    for (size_t i = 0; i < Plan.LineElement.size(); ++i) {
        const auto t = static_cast<size_t>(Plan.LineTemplate[i]);
        const TLineTemplate& T = Plan.Templates[t];
        const double* r = ScoredByPosition(T) ? &Plan.RPos[static_cast<size_t>(T.Centre)]
                                              : &Plan.R[t * nShift + static_cast<size_t>(m)];
        const auto z = static_cast<size_t>(Plan.LineElement[i]);
        for (int32_t s = LowShift(T, m); s <= HighShift(T, m); ++s)
            if (r[s] > 0) Plan.ShiftScore[static_cast<size_t>(s + m)][z] += r[s];
    }

    size_t best = static_cast<size_t>(m);  // shift 0
    double bestTotal = 0.0;
    for (size_t s = 0; s < nShift; ++s) {
        double total = 0.0;
        for (int z = 1; z <= kElementCount; ++z)
            total += Plan.ShiftScore[s][static_cast<size_t>(z)];
        if (total > bestTotal) {
            bestTotal = total;
            best = s;
        }
    }
    TDoubleArray out(kPSEScoreCount, 0.0);
    const auto& sc = Plan.ShiftScore[best];
    for (int z = 1; z <= kElementCount; ++z) {
        const int32_t cnt = Plan.Count[static_cast<size_t>(z)];
        if (cnt >= 5) out[static_cast<size_t>(z - 1)] = 100.0 * sc[static_cast<size_t>(z)] / cnt;
    }
    PSEScores.swap(out);
}

int32_t TLibsDB::DetectElementsInSpectrum(const TMetaData& MetaData, const TDoubleArray& SpecData,
                                          int32_t SGroup, int32_t PeakHWid, double Tolerance,
                                          double MinPkHgt, double SigLevel,
                                          TDoubleArray& PSEScores) {
    TDetectSetup g;
    const int32_t res = CheckDetection(MetaData, SpecData.size(), SGroup, PeakHWid, Tolerance,
                                       MinPkHgt, SigLevel, g);
    if (res != 0) return res;
    if (!FPlan || !FPlan->Matches(FVersion, MetaData, SGroup, PeakHWid, SigLevel, g.First, g.Last,
                                  g.WlFirst, g.WlLast)) {
        if (!FPlan) FPlan = std::make_unique<TLibsDetectPlan>();
        FPlan->Build(FOESLines, FVersion, MetaData, SGroup, PeakHWid, SigLevel, g.First, g.Last,
                     g.WlFirst, g.WlLast);
    }
    ScoreElements(*FPlan, SpecData, g.MaxShift, MinPkHgt, PSEScores);
    return 0;
}

}  // namespace velt
