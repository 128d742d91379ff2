// Descriptor evaluation: preparing a set for an axis, and the value of each mode.
#include "analysis/bm_descmap.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "descriptors/bm_specdesc.h"
#include "platform/formula.h"
#include "raster/bm_rastercube.h"

namespace velt {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The layers a descriptor runs on, ascending, with their calibrated positions.
struct TAxis {
    std::vector<int32_t> Layer;
    std::vector<double> Lam;
    double Lo = 0, Hi = 0;
};

// One spectrum as a descriptor reads it: layer l at s[slot[l]]; remembers a value that was
// not finite.
struct TView {
    const double* S;
    const int32_t* Slot;
    bool Bad = false;
    double At(const TAxis& a, int32_t j) {
        const double v = S[Slot[a.Layer[static_cast<size_t>(j)]]];
        if (!std::isfinite(v)) Bad = true;
        return v;
    }
};

// Level L_k around index j: mean over j - k .. j + k, cut at the axis' ends.
double Level(TView& v, const TAxis& a, int32_t j, int32_t k) {
    const int32_t lo = std::max(0, j - k);
    const int32_t hi = std::min(static_cast<int32_t>(a.Layer.size()) - 1, j + k);
    double sum = 0;
    for (int32_t i = lo; i <= hi; ++i) sum += v.At(a, i);
    return sum / (hi - lo + 1);
}

double Line(double x1, double y1, double x2, double y2, double x) {
    if (x2 == x1) return x1 == x ? y1 : kNaN;
    return y1 + (y2 - y1) * (x - x1) / (x2 - x1);
}

double Ratio(double num, double den) { return den > 0 ? num / den : kNaN; }

double Pearson(const std::vector<double>& x, const std::vector<double>& y) {
    const auto n = static_cast<double>(x.size());
    if (x.size() < 2) return kNaN;
    const double mx = std::accumulate(x.begin(), x.end(), 0.0) / n;
    const double my = std::accumulate(y.begin(), y.end(), 0.0) / n;
    double sxy = 0, sxx = 0, syy = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
        syy += (y[i] - my) * (y[i] - my);
    }
    const double den = std::sqrt(sxx * syy);
    return den > 0 ? sxy / den : kNaN;
}

// A grid filter placed on its axis.
struct TFilterPlan {
    int32_t Axis = 0, N = 0;
    std::vector<int32_t> J;
    std::vector<double> P, W;
    bool HasBase = false;
    int32_t JL1 = 0, JL2 = 0;
    double PL1 = 0, PL2 = 0;
};

// One descriptor placed on its axis.
struct TPlan {
    TSpdcMode Mode = smUndefined;
    TBLMode BL = blNone;
    int32_t K = 0, Axis = 0;
    double A1 = 0, A2 = 0, B1 = 0, B2 = 0;
    int32_t JA1 = 0, JA2 = 0, JB1 = 0, JB2 = 0;
    std::vector<double> Templ;  // template over JB1 .. JB2 (sorted), template modes
    std::vector<TFilterPlan> Filters;
    std::string Formula;  // virtual descriptors
};

}  // namespace

struct TSpdcEvaluator::TImpl {
    std::vector<TAxis> Axes;
    std::vector<TPlan> Plans;
    std::vector<std::string> Captions, Names;
    std::vector<int32_t> Layers;
    std::vector<int32_t> SlotWalk, SlotFull;  // by layer (index 0 unused)
    std::vector<size_t> VirtOrder;            // virtual descriptors in evaluation order
    std::map<std::string, int32_t> ByName;    // normalized name -> output index
    std::string Source;
    mutable tbb::enumerable_thread_specific<std::vector<std::unique_ptr<TFormula>>> Formulas;

    [[noreturn]] void Refuse(size_t d, const std::string& why) const {
        std::string where = Source.empty() ? "" : Source + ": ";
        throw EDescriptorRefused(where + "descriptor " + Names[d] +
                                 (Captions[d] != Names[d] ? " (" + Captions[d] + ")" : "") + ": " +
                                 why);
    }

    int32_t AxisOf(const TMetaData& md, int32_t group, TLayerType ct, size_t d);
    int32_t Place(size_t d, const TAxis& a, double p, const char* what) const;
    void Need(const TAxis& a, int32_t j1, int32_t j2, std::vector<uint8_t>& need) const;
    void Prepare(size_t d, const TSpdc& s, const TMetaData& md, const TTemplateSpectrum* t,
                 std::vector<uint8_t>& need);
    void PrepareFilters(size_t d, const TSpdc& s, const TMetaData& md, std::vector<uint8_t>& need);
    void PrepareTemplate(size_t d, const TTemplateSpectrum* t, TPlan& p) const;
    void OrderVirtuals();
    double Value(const TPlan& p, TView& v) const;
    double Area(const TPlan& p, TView& v, int32_t j1, int32_t j2, bool baseline) const;
    void Evaluate(const double* s, const int32_t* slot, bool noData, double* out) const;
};

namespace {

std::string Num(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%g", v);
    return b;
}

}  // namespace

int32_t TSpdcEvaluator::TImpl::AxisOf(const TMetaData& md, int32_t group, TLayerType ct, size_t d) {
    TAxis a;
    for (int32_t l = 1; l <= md.SizeL(); ++l) {
        if (group != 0 && md.GroupNr.Elem(l) != group) continue;
        const auto i = static_cast<size_t>(l - 1);
        const TLayerType lt = i < md.LayerCType.size() ? md.LayerCType[i] : ctUndefined;
        if (ct != ctUndefined && lt != ctUndefined && lt != ct) continue;
        a.Layer.push_back(l);
        a.Lam.push_back(md.IndexToWorld(dimL, l));
    }
    if (a.Layer.empty()) Refuse(d, "layer group " + std::to_string(group) + " has no layers");
    a.Lo = *std::min_element(a.Lam.begin(), a.Lam.end());
    a.Hi = *std::max_element(a.Lam.begin(), a.Lam.end());
    for (size_t i = 0; i < Axes.size(); ++i)
        if (Axes[i].Layer == a.Layer) return static_cast<int32_t>(i);
    Axes.push_back(std::move(a));
    return static_cast<int32_t>(Axes.size() - 1);
}

int32_t TSpdcEvaluator::TImpl::Place(size_t d, const TAxis& a, double p, const char* what) const {
    // Half a mean step beyond an end still has that end as its nearest layer.
    const double half =
        a.Lam.size() > 1 ? 0.5 * (a.Hi - a.Lo) / static_cast<double>(a.Lam.size() - 1) : 0.0;
    if (!(p >= a.Lo - half && p <= a.Hi + half))
        Refuse(d, std::string(what) + " " + Num(p) + " lies outside the axis " + Num(a.Lo) +
                      " .. " + Num(a.Hi));
    int32_t best = 0;
    for (size_t j = 1; j < a.Lam.size(); ++j)
        if (std::abs(a.Lam[j] - p) < std::abs(a.Lam[static_cast<size_t>(best)] - p))
            best = static_cast<int32_t>(j);
    return best;
}

void TSpdcEvaluator::TImpl::Need(const TAxis& a, int32_t j1, int32_t j2,
                                 std::vector<uint8_t>& need) const {
    const int32_t lo = std::max(0, std::min(j1, j2));
    const int32_t hi = std::min(static_cast<int32_t>(a.Layer.size()) - 1, std::max(j1, j2));
    for (int32_t j = lo; j <= hi; ++j)
        need[static_cast<size_t>(a.Layer[static_cast<size_t>(j)])] = 1;
}

void TSpdcEvaluator::TImpl::PrepareTemplate(size_t d, const TTemplateSpectrum* t, TPlan& p) const {
    const TAxis& a = Axes[static_cast<size_t>(p.Axis)];
    const int32_t j1 = std::min(p.JB1, p.JB2), j2 = std::max(p.JB1, p.JB2);
    p.Templ.clear();
    if (p.Mode == smGCorrTempl || p.Mode == smGCorrInvTempl) {
        const double c = (p.B1 + p.B2) / 2;
        const double step =
            j2 > j1 ? std::abs(a.Lam[static_cast<size_t>(j2)] - a.Lam[static_cast<size_t>(j1)]) /
                          (j2 - j1)
                    : 1.0;
        const double sigma = std::max(p.K, 1) / 2.0 * step;
        for (int32_t j = j1; j <= j2; ++j) {
            const double z = (a.Lam[static_cast<size_t>(j)] - c) / sigma;
            p.Templ.push_back(std::exp(-0.5 * z * z));
        }
        return;
    }
    if (!t || t->Wavelengths.empty() || t->Wavelengths.size() != t->Values.size())
        Refuse(d, "a template spectrum is needed for this mode");
    std::vector<std::pair<double, double>> pts;
    for (size_t i = 0; i < t->Wavelengths.size(); ++i)
        pts.emplace_back(t->Wavelengths[i], t->Values[i]);
    std::sort(pts.begin(), pts.end());
    for (int32_t j = j1; j <= j2; ++j) {
        const double x = a.Lam[static_cast<size_t>(j)];
        if (x < pts.front().first || x > pts.back().first)
            Refuse(d, "the template spectrum (" + Num(pts.front().first) + " .. " +
                          Num(pts.back().first) + ") does not cover " + Num(x));
        auto it = std::lower_bound(pts.begin(), pts.end(), std::make_pair(x, -HUGE_VAL));
        if (it->first == x || it == pts.begin()) {
            p.Templ.push_back(it->second);
            continue;
        }
        const auto& [x1, y1] = *(it - 1);
        p.Templ.push_back(Line(x1, y1, it->first, it->second, x));
    }
}

void TSpdcEvaluator::TImpl::PrepareFilters(size_t d, const TSpdc& s, const TMetaData& md,
                                           std::vector<uint8_t>& need) {
    TPlan& p = Plans[d];
    if (s.NumGridFilt() == 0) Refuse(d, "a grid filter descriptor without filters");
    for (int32_t f = 1; f <= s.NumGridFilt(); ++f) {
        const TGridFilter& g = *s.GetGridFilt(f);
        TFilterPlan fp;
        fp.Axis = AxisOf(md, g.Group(), s.ContentType(), d);
        const TAxis& a = Axes[static_cast<size_t>(fp.Axis)];
        fp.N = std::max(g.NNeighb(), 0);
        const int32_t n = g.Size();
        if (n < 2) Refuse(d, "grid filter " + std::to_string(f) + " has fewer than 2 intensities");
        for (int32_t i = 1; i <= n; ++i) {
            const double pos = g.RangeLow() + (i - 1) * (g.RangeHigh() - g.RangeLow()) / (n - 1);
            fp.P.push_back(pos);
            fp.W.push_back(g.GetIntens(i));
            fp.J.push_back(Place(d, a, pos, "grid position"));
            Need(a, fp.J.back() - fp.N, fp.J.back() + fp.N, need);
        }
        fp.HasBase = g.BaseLP1() != 0 || g.BaseLP2() != 0;
        if (fp.HasBase) {
            fp.PL1 = g.BaseLP1();
            fp.PL2 = g.BaseLP2();
            fp.JL1 = Place(d, a, fp.PL1, "baseline point");
            fp.JL2 = Place(d, a, fp.PL2, "baseline point");
            Need(a, fp.JL1 - fp.N, fp.JL1 + fp.N, need);
            Need(a, fp.JL2 - fp.N, fp.JL2 + fp.N, need);
        }
        p.Filters.push_back(std::move(fp));
    }
}

void TSpdcEvaluator::TImpl::Prepare(size_t d, const TSpdc& s, const TMetaData& md,
                                    const TTemplateSpectrum* t, std::vector<uint8_t>& need) {
    TPlan& p = Plans[d];
    p.Mode = s.Mode();
    p.BL = s.BLMode();
    p.K = std::max(s.BLNeighb(), 0);
    p.A1 = s.ParA1();
    p.A2 = s.ParA2();
    p.B1 = s.ParB1();
    p.B2 = s.ParB2();
    if (p.Mode == smUndefined) Refuse(d, "undefined mode");
    if (p.Mode == smVirtSpdc) {
        p.Formula = s.VirtSpdc();
        return;
    }
    if (p.Mode == smIntGridFilt) return PrepareFilters(d, s, md, need);
    p.Axis = AxisOf(md, s.Group(), s.ContentType(), d);
    const TAxis& a = Axes[static_cast<size_t>(p.Axis)];
    const int32_t k = p.K;
    auto level = [&](int32_t j) { Need(a, j - k, j + k, need); };
    auto baselinePoints = [&] {
        if (p.BL == blNone) return;
        p.JB1 = Place(d, a, p.B1, "baseline point ParB1");
        level(p.JB1);
        if (p.BL != blLinear) return;
        p.JB2 = Place(d, a, p.B2, "baseline point ParB2");
        level(p.JB2);
    };
    auto range = [&](bool withBase) {
        p.JB1 = Place(d, a, p.B1, "range limit ParB1");
        p.JB2 = Place(d, a, p.B2, "range limit ParB2");
        Need(a, p.JB1, p.JB2, need);
        if (withBase) {
            level(p.JB1);
            level(p.JB2);
        }
    };
    switch (p.Mode) {
        case smPeak:
        case smPkRatio:
            p.JA1 = Place(d, a, p.A1, "position ParA1");
            Need(a, p.JA1, p.JA1, need);
            if (p.Mode == smPkRatio) {
                p.JA2 = Place(d, a, p.A2, "position ParA2");
                Need(a, p.JA2, p.JA2, need);
            }
            baselinePoints();
            break;
        case smArea:
        case smCentroid:
        case smVarDiff:
            range(p.Mode == smArea);
            break;
        case smArRatio:
            p.JA1 = Place(d, a, p.A1, "range limit ParA1");
            p.JA2 = Place(d, a, p.A2, "range limit ParA2");
            Need(a, p.JA1, p.JA2, need);
            level(p.JA1);
            level(p.JA2);
            range(true);
            break;
        case smDeriv1:
            p.JA1 = Place(d, a, p.A1, "position ParA1");
            Need(a, p.JA1 - std::max(k, 1), p.JA1 + std::max(k, 1), need);
            break;
        case smLogARatio:
        case smTriCorrOnly:
            range(false);
            p.JA1 = Place(d, a, p.A1, "position ParA1");
            break;
        case smCorrTempl:
        case smCorrInvTempl:
            Place(d, a, p.A1, "position ParA1");
            range(false);
            PrepareTemplate(d, t, p);
            break;
        case smGCorrTempl:
        case smGCorrInvTempl:
            range(false);
            PrepareTemplate(d, t, p);
            break;
        default:
            Refuse(d, "unknown mode " + std::to_string(static_cast<int>(p.Mode)));
    }
}

void TSpdcEvaluator::TImpl::OrderVirtuals() {
    // Dependencies through the formulas; a virtual descriptor waits for the virtual ones it
    // names (depth-first, a cycle refused).
    std::vector<std::vector<int32_t>> deps(Plans.size());
    for (size_t d = 0; d < Plans.size(); ++d) {
        if (Plans[d].Mode != smVirtSpdc) continue;
        try {
            TFormula f(Plans[d].Formula, [&](const std::string& name) {
                auto it = ByName.find(NormalizeSpdcName(name));
                return it == ByName.end() ? int32_t{-1} : it->second;
            });
            deps[d] = f.Slots();
        } catch (const EConvertError& e) {
            Refuse(d, e.what());
        }
    }
    std::vector<uint8_t> state(Plans.size(), 0);  // 0 new, 1 on the path, 2 done
    std::function<void(size_t)> visit = [&](size_t d) {
        if (state[d] == 2) return;
        if (state[d] == 1) Refuse(d, "its formula depends on itself");
        state[d] = 1;
        for (int32_t e : deps[d])
            if (Plans[static_cast<size_t>(e)].Mode == smVirtSpdc) visit(static_cast<size_t>(e));
        state[d] = 2;
        VirtOrder.push_back(d);
    };
    for (size_t d = 0; d < Plans.size(); ++d)
        if (Plans[d].Mode == smVirtSpdc) visit(d);
}

TSpdcEvaluator::TSpdcEvaluator(const TSpdcSet& Set, const TMetaData& Md,
                               const TTemplateSpectrum* Template, const std::string& Source)
    : FImpl(std::make_unique<TImpl>()) {
    TImpl& m = *FImpl;
    m.Source = Source;
    const auto n = static_cast<size_t>(Set.NumSpdcs());
    if (n == 0) throw EDescriptorRefused((Source.empty() ? "" : Source + ": ") + "no descriptors");
    if (Md.SizeL() < 1)
        throw EDescriptorRefused((Source.empty() ? "" : Source + ": ") + "the axis has no layers");
    m.Plans.resize(n);
    for (size_t d = 0; d < n; ++d) {
        const TSpdc& s = *Set.GetSpdc(static_cast<int32_t>(d + 1));
        m.Names.push_back(s.Name().empty() ? "#" + std::to_string(d + 1) : s.Name());
        m.Captions.push_back(s.Caption().empty() ? m.Names.back() : s.Caption());
        if (!s.Name().empty()) m.ByName.emplace(s.NormalizedName(), static_cast<int32_t>(d));
    }
    std::vector<uint8_t> need(static_cast<size_t>(Md.SizeL()) + 1, 0);
    for (size_t d = 0; d < n; ++d)
        m.Prepare(d, *Set.GetSpdc(static_cast<int32_t>(d + 1)), Md, Template, need);
    m.OrderVirtuals();
    m.SlotWalk.assign(need.size(), 0);
    m.SlotFull.resize(need.size());
    for (int32_t l = 1; l <= Md.SizeL(); ++l) {
        m.SlotFull[static_cast<size_t>(l)] = l - 1;
        if (!need[static_cast<size_t>(l)]) continue;
        m.SlotWalk[static_cast<size_t>(l)] = static_cast<int32_t>(m.Layers.size());
        m.Layers.push_back(l);
    }
}

TSpdcEvaluator::~TSpdcEvaluator() = default;

size_t TSpdcEvaluator::Count() const { return FImpl->Plans.size(); }
const std::vector<std::string>& TSpdcEvaluator::Captions() const { return FImpl->Captions; }
const std::vector<int32_t>& TSpdcEvaluator::Layers() const { return FImpl->Layers; }

double TSpdcEvaluator::TImpl::Area(const TPlan& p, TView& v, int32_t ja, int32_t jb,
                                   bool baseline) const {
    const TAxis& a = Axes[static_cast<size_t>(p.Axis)];
    const int32_t j1 = std::min(ja, jb), j2 = std::max(ja, jb);
    auto lam = [&](int32_t j) { return a.Lam[static_cast<size_t>(j)]; };
    double b1 = 0, b2 = 0;
    if (baseline && p.BL == blLinear) {
        b1 = Level(v, a, j1, p.K);
        b2 = Level(v, a, j2, p.K);
    } else if (baseline && p.BL == blP1Level) {
        b1 = b2 = Level(v, a, ja, p.K);
    }
    auto base = [&](int32_t j) {
        if (p.BL == blLinear && baseline && j2 > j1) return Line(lam(j1), b1, lam(j2), b2, lam(j));
        return b1;
    };
    double sum = 0, prev = v.At(a, j1) - base(j1);
    for (int32_t j = j1 + 1; j <= j2; ++j) {
        const double cur = v.At(a, j) - base(j);
        sum += 0.5 * (prev + cur) * std::abs(lam(j) - lam(j - 1));
        prev = cur;
    }
    return sum;
}

double TSpdcEvaluator::TImpl::Value(const TPlan& p, TView& v) const {
    const TAxis& a = Axes[static_cast<size_t>(p.Axis)];
    auto lam = [&](int32_t j) { return a.Lam[static_cast<size_t>(j)]; };
    auto pointBase = [&](double x) {
        if (p.BL == blNone) return 0.0;
        const double l1 = Level(v, a, p.JB1, p.K);
        if (p.BL == blP1Level) return l1;
        return Line(p.B1, l1, p.B2, Level(v, a, p.JB2, p.K), x);
    };
    const int32_t r1 = std::min(p.JB1, p.JB2), r2 = std::max(p.JB1, p.JB2);
    switch (p.Mode) {
        case smPeak:
            return v.At(a, p.JA1) - pointBase(p.A1);
        case smPkRatio:
            return Ratio(v.At(a, p.JA1) - pointBase(p.A1), v.At(a, p.JA2) - pointBase(p.A2));
        case smArea:
            return Area(p, v, p.JB1, p.JB2, true);
        case smArRatio:
            return Ratio(Area(p, v, p.JA1, p.JA2, true), Area(p, v, p.JB1, p.JB2, true));
        case smCentroid: {
            double sw = 0, s = 0;
            for (int32_t j = r1; j <= r2; ++j) {
                sw += lam(j) * v.At(a, j);
                s += v.At(a, j);
            }
            return Ratio(sw, s);
        }
        case smVarDiff: {
            std::vector<double> dif;
            for (int32_t j = r1; j < r2; ++j) dif.push_back(v.At(a, j + 1) - v.At(a, j));
            if (dif.size() < 2) return kNaN;
            const double mean = std::accumulate(dif.begin(), dif.end(), 0.0) / dif.size();
            double ss = 0;
            for (double x : dif) ss += (x - mean) * (x - mean);
            return ss / static_cast<double>(dif.size() - 1);
        }
        case smDeriv1: {
            const int32_t m = std::max(p.K, 1);
            const int32_t lo = std::max(0, p.JA1 - m);
            const int32_t hi = std::min(static_cast<int32_t>(a.Layer.size()) - 1, p.JA1 + m);
            std::vector<double> x, y;
            for (int32_t j = lo; j <= hi; ++j) {
                x.push_back(lam(j));
                y.push_back(v.At(a, j));
            }
            const double mx = std::accumulate(x.begin(), x.end(), 0.0) / x.size();
            const double my = std::accumulate(y.begin(), y.end(), 0.0) / y.size();
            double sxy = 0, sxx = 0;
            for (size_t i = 0; i < x.size(); ++i) {
                sxy += (x[i] - mx) * (y[i] - my);
                sxx += (x[i] - mx) * (x[i] - mx);
            }
            return sxx > 0 ? sxy / sxx : kNaN;
        }
        case smLogARatio: {
            const double r =
                Ratio(Area(p, v, p.JB1, p.JA1, false), Area(p, v, p.JA1, p.JB2, false));
            return r > 0 ? std::log(r) : kNaN;
        }
        case smTriCorrOnly: {
            std::vector<double> s, t;
            const double lo = lam(r1), hi = lam(r2), top = lam(p.JA1);
            for (int32_t j = r1; j <= r2; ++j) {
                s.push_back(v.At(a, j));
                const double x = lam(j);
                if (j == p.JA1)
                    t.push_back(1.0);
                else if ((x - top) * (lo - top) > 0)
                    t.push_back((x - lo) / (top - lo));
                else
                    t.push_back((hi - x) / (hi - top));
            }
            return Pearson(s, t);
        }
        case smCorrTempl:
        case smGCorrTempl:
        case smCorrInvTempl:
        case smGCorrInvTempl: {
            std::vector<double> s;
            for (int32_t j = r1; j <= r2; ++j) s.push_back(v.At(a, j));
            const double r = Pearson(s, p.Templ);
            return p.Mode == smCorrInvTempl || p.Mode == smGCorrInvTempl ? -r : r;
        }
        case smIntGridFilt: {
            double sum = 0;
            for (const TFilterPlan& f : p.Filters) {
                const TAxis& fa = Axes[static_cast<size_t>(f.Axis)];
                double l1 = 0, l2 = 0;
                if (f.HasBase) {
                    l1 = Level(v, fa, f.JL1, f.N);
                    l2 = Level(v, fa, f.JL2, f.N);
                }
                for (size_t i = 0; i < f.J.size(); ++i) {
                    double b = 0;
                    if (f.HasBase) b = f.PL1 == f.PL2 ? l1 : Line(f.PL1, l1, f.PL2, l2, f.P[i]);
                    sum += f.W[i] * (Level(v, fa, f.J[i], f.N) - b);
                }
            }
            return sum;
        }
        default:
            return kNaN;
    }
}

void TSpdcEvaluator::TImpl::Evaluate(const double* s, const int32_t* slot, bool noData,
                                     double* out) const {
    for (size_t d = 0; d < Plans.size(); ++d) {
        if (noData || Plans[d].Mode == smVirtSpdc) {
            out[d] = kNaN;
            continue;
        }
        TView v{s, slot};
        const double r = Value(Plans[d], v);
        out[d] = v.Bad || !std::isfinite(r) ? kNaN : r;
    }
    if (VirtOrder.empty() || noData) return;
    auto& formulas = Formulas.local();
    if (formulas.empty()) {
        formulas.resize(Plans.size());
        for (size_t d : VirtOrder)
            formulas[d] = std::make_unique<TFormula>(Plans[d].Formula, [&](const std::string& n) {
                auto it = ByName.find(NormalizeSpdcName(n));
                return it == ByName.end() ? int32_t{-1} : it->second;
            });
    }
    for (size_t d : VirtOrder) {
        bool bad = false;
        for (int32_t e : formulas[d]->Slots())
            if (!std::isfinite(out[static_cast<size_t>(e)])) bad = true;
        const double r = bad ? kNaN : formulas[d]->Eval(out);
        out[d] = std::isfinite(r) ? r : kNaN;
    }
}

void TSpdcEvaluator::EvaluateSpectrum(const double* s, double* out) const {
    FImpl->Evaluate(s, FImpl->SlotFull.data(), false, out);
}

void TSpdcEvaluator::EvaluateBlock(const TSpectraBlock& b, double* out) const {
    const size_t n = Count();
    for (size_t p = 0; p < b.NPixels(); ++p)
        FImpl->Evaluate(b.Spectrum(p), FImpl->SlotWalk.data(), b.NoData[p] != 0, out + p * n);
}

void AxisMetaData(const TDoubleArray& wl, TMetaData& md) {
    if (wl.empty()) throw EDescriptorRefused("no wavelengths");
    md.ResizeContainers(1, 1, static_cast<int32_t>(wl.size()), 1);
    md.Clear();
    if (CalibrateLayerAxis(md, wl, nullptr) != 0)
        throw EDescriptorRefused("the wavelengths are not all finite numbers");
}

void DescriptorMaps(const TRasterCube& Cube, const TSpdcEvaluator& Eval,
                    const TCubeWalkOptions& Opt, TMat4D& Maps) {
    const size_t n = Eval.Count();
    Maps.Resize(Cube.SizeX(), Cube.SizeY(), static_cast<int>(n), 1);
    double* dst = Maps.Data();
    const size_t plane = static_cast<size_t>(Cube.SizeX()) * static_cast<size_t>(Cube.SizeY());
    WalkCube(Cube, Eval.Layers(), Opt, [&](const TSpectraBlock& b) {
        std::vector<double> vals(b.NPixels() * n);
        Eval.EvaluateBlock(b, vals.data());
        for (size_t p = 0; p < b.NPixels(); ++p) {
            const size_t x = static_cast<size_t>(b.X0) + p % static_cast<size_t>(b.W);
            const size_t y = static_cast<size_t>(b.Y0) + p / static_cast<size_t>(b.W);
            const size_t at = y * static_cast<size_t>(Cube.SizeX()) + x;
            for (size_t d = 0; d < n; ++d) dst[d * plane + at] = vals[p * n + d];
        }
    });
}

}  // namespace velt
