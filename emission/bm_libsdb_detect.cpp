// Element detection: triangular templates of the common lines correlated with a
// measured emission spectrum.
#include "emission/bm_libsdb_detect.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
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
    T.Valid = true;
}

}  // namespace

double LibsCriticalT(double SigLevel, int32_t n) {
    if (n - 2 < 1) return 0.0;
    return std::fabs(StudentTQuantile(SigLevel, static_cast<double>(n - 2)));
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
    double r = 0.0;
    if (T.Single) {
        double hi = 0.0, lo = DBL_MAX;
        for (int32_t i = 0; i < n; ++i) {
            double v = x[lay[i]];
            sx += v;
            sxx += v * v;
            sxy += v * w[i];
            hi = std::max(hi, v);
            lo = std::min(lo, v);
        }
        if (n > 2 && MinPkHgt < hi - lo) r = PairCorrelation(n, sx, T.SumW, sxx, T.SumW2, sxy);
    } else {
        for (int32_t i = 0; i < n; ++i) {
            double v = x[lay[i]];
            sx += v;
            sxx += v * v;
            sxy += v * w[i];
        }
        r = PairCorrelation(n, sx, T.SumW, sxx, T.SumW2, sxy);
    }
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
    Crit.reserve(Templates.size());
    for (const TLineTemplate& T : Templates)
        Crit.push_back(T.Valid ? LibsCriticalT(sig, T.N) : 0.0);
}

int32_t TLibsDB::DetectElementsInSpectrum(const TMetaData& MetaData, const TDoubleArray& SpecData,
                                          int32_t SGroup, int32_t PeakHWid, double Tolerance,
                                          double MinPkHgt, double SigLevel,
                                          TDoubleArray& PSEScores) {
    int32_t res = 0;
    if (static_cast<int64_t>(SpecData.size()) != MetaData.SizeL()) res = -1;
    if (!(MinPkHgt >= 0)) res = -3;
    if (SGroup < 0 || SGroup > 4) res = -4;
    if (!(SigLevel >= 0.0001 && SigLevel <= 0.2)) res = -5;
    if (PeakHWid < 0 || PeakHWid > 100) res = -6;
    if (res != 0) return res;

    int32_t first = 1, last = 1;
    MetaData.ObtainGroupLayerLimits(SGroup, first, last);
    const double u = MetaData.UnitSize(dimL, (first + last) / 2);
    if (!(Tolerance >= 0 && Tolerance <= 3.0 * PeakHWid * u)) return -2;

    const double wlFirst = MetaData.IndexToWorld(dimL, first);
    const double wlLast = MetaData.IndexToWorld(dimL, last);
    // Tolerance <= 3 P u bounds m by 3 P; a zero step allows only the shift 0.
    const int32_t m = u > 0 ? static_cast<int32_t>(RoundHalfEven(Tolerance / u)) : 0;

    if (!FPlan || !FPlan->Matches(FVersion, MetaData, SGroup, PeakHWid, SigLevel, first, last,
                                  wlFirst, wlLast)) {
        if (!FPlan) FPlan = std::make_unique<TLibsDetectPlan>();
        FPlan->Build(FOESLines, FVersion, MetaData, SGroup, PeakHWid, SigLevel, first, last,
                     wlFirst, wlLast);
    }
    const TLibsDetectPlan& plan = *FPlan;

    const size_t nShift = static_cast<size_t>(2 * m + 1);
    std::vector<std::array<double, kElementCount + 1>> score(nShift);
    std::vector<double> r(plan.Templates.size());
    for (int32_t s = -m; s <= m; ++s) {
        auto& sc = score[static_cast<size_t>(s + m)];
        sc.fill(0.0);
        for (size_t t = 0; t < plan.Templates.size(); ++t)
            r[t] = EvalLineTemplate(plan.Templates[t], SpecData.data(), s, MinPkHgt, plan.Crit[t]);
        for (size_t i = 0; i < plan.LineElement.size(); ++i) {
            double ri = r[static_cast<size_t>(plan.LineTemplate[i])];
            if (ri > 0) sc[static_cast<size_t>(plan.LineElement[i])] += ri;
        }
    }

    int32_t best = 0;
    double bestTotal = 0.0;
    for (int32_t s = -m; s <= m; ++s) {
        const auto& sc = score[static_cast<size_t>(s + m)];
        double total = 0.0;
        for (int z = 1; z <= kElementCount; ++z) total += sc[static_cast<size_t>(z)];
        if (total > bestTotal) {
            bestTotal = total;
            best = s;
        }
    }
    TDoubleArray out(kPSEScoreCount, 0.0);
    const auto& sc = score[static_cast<size_t>(best + m)];
    for (int z = 1; z <= kElementCount; ++z) {
        int32_t cnt = plan.Count[static_cast<size_t>(z)];
        if (cnt >= 5) out[static_cast<size_t>(z - 1)] = 100.0 * sc[static_cast<size_t>(z)] / cnt;
    }
    PSEScores.swap(out);
    return 0;
}

}  // namespace velt
