// Grid filters and the descriptor model: defaults, copying, validation, comparison,
// spectral range and normalized names.
#include "descriptors/bm_specdesc.h"

#include <algorithm>
#include <climits>
#include <initializer_list>

#include "platform/text.h"

namespace velt {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// A name starts with a letter and holds letters and digits only.
bool ValidSpdcName(const std::string& n) {
    if (n.empty() || !IsAsciiLetter(n[0])) return false;
    return std::all_of(n.begin(), n.end(),
                       [](char c) { return IsAsciiLetter(c) || IsAsciiDigit(c); });
}

void MinMaxOf(std::initializer_list<double> values, double& lo, double& hi) {
    lo = *std::min_element(values.begin(), values.end());
    hi = *std::max_element(values.begin(), values.end());
}

void Sorted(double a, double b, double& lo, double& hi) {
    lo = a;
    hi = b;
    if (lo > hi) std::swap(lo, hi);
}

}  // namespace

std::string NormalizeSpdcName(std::string_view Name) {
    size_t start = Name.size();
    while (start > 0 && IsAsciiDigit(Name[start - 1])) --start;
    if (start == Name.size()) return LowerCase(Name);
    // Dropping the leading zeros is what reading and rewriting the number does, without
    // the overflow a long run of digits would cause.
    std::string_view digits = Name.substr(start);
    size_t nz = digits.find_first_not_of('0');
    std::string number = nz == std::string_view::npos ? "0" : std::string(digits.substr(nz));
    return LowerCase(Name.substr(0, start)) + number;
}

// ---- TGridFilter ----

TGridFilter::TGridFilter(TComponent* AOwner) : TComponent(AOwner) {}
TGridFilter::~TGridFilter() = default;

void TGridFilter::Assign(const TComponent& Source) {
    const auto* g = dynamic_cast<const TGridFilter*>(&Source);
    if (!g) {
        TComponent::Assign(Source);
        return;
    }
    if (g == this) return;
    FIntens = g->FIntens;
    FGroup = g->FGroup;
    FNNeighb = g->FNNeighb;
    FRangeLo = g->FRangeLo;
    FRangeHi = g->FRangeHi;
    FBaseLP1 = g->FBaseLP1;
    FBaseLP2 = g->FBaseLP2;
}

void TGridFilter::Clear() {
    FIntens.clear();
    FGroup = FNNeighb = 0;
    FRangeLo = FRangeHi = FBaseLP1 = FBaseLP2 = 0;
}

int32_t TGridFilter::GetIntens(int32_t idx) const {
    if (idx < 1 || idx > Size()) return 0;
    return FIntens[static_cast<size_t>(idx - 1)];
}

void TGridFilter::SetIntens(int32_t idx, int32_t value) {
    if (idx < 1 || idx > Size()) return;
    FIntens[static_cast<size_t>(idx - 1)] = value;
}

void TGridFilter::SetSize(int32_t n) {
    if (n < 0) return;
    FIntens.resize(static_cast<size_t>(n), 0);
}

void TGridFilter::MinMaxIntensity(int32_t& MinI, int32_t& MaxI) const {
    MinI = INT32_MAX;
    MaxI = -INT32_MAX;
    for (int32_t v : FIntens) {
        MinI = std::min(MinI, v);
        MaxI = std::max(MaxI, v);
    }
}

int32_t TGridFilter::CloneIntensities(TIntArray& Dest) const {
    if (FIntens.empty()) return -1;
    Dest = FIntens;
    return 0;
}

int32_t TGridFilter::CloneAndReverseIntensities(TIntArray& Dest) const {
    if (FIntens.empty()) return -1;
    Dest.assign(FIntens.rbegin(), FIntens.rend());
    return 0;
}

// ---- TSpdc: model ----

TSpdc::TSpdc(TComponent* AOwner) : TComponent(AOwner) { Clear(); }
TSpdc::~TSpdc() = default;

void TSpdc::Clear() {
    FVersion = kSpdcVersion;
    FMode = smUndefined;
    FGridFilter.clear();
    FGroup = 0;
    FContentType = ctUndefined;
    FDerivOrder = 0;
    FName.clear();
    FCaption.clear();
    FColorMap.clear();
    FVirtSpdc.clear();
    FParA1 = FParA2 = FParB1 = FParB2 = 0;
    FBLMode = blNone;
    FBLNeighb = 4;
}

void TSpdc::CopyFrom(const TSpdc& s) {
    if (&s == this) return;
    FVersion = s.FVersion;
    FMode = s.FMode;
    FGroup = s.FGroup;
    FContentType = s.FContentType;
    FDerivOrder = s.FDerivOrder;
    FName = s.FName;
    FCaption = s.FCaption;
    FColorMap = s.FColorMap;
    FVirtSpdc = s.FVirtSpdc;
    FParA1 = s.FParA1;
    FParA2 = s.FParA2;
    FParB1 = s.FParB1;
    FParB2 = s.FParB2;
    FBLMode = s.FBLMode;
    FBLNeighb = s.FBLNeighb;
    std::vector<std::unique_ptr<TGridFilter>> filters;
    filters.reserve(s.FGridFilter.size());
    for (const auto& g : s.FGridFilter) {
        auto copy = std::make_unique<TGridFilter>();
        copy->Assign(*g);
        filters.push_back(std::move(copy));
    }
    FGridFilter.swap(filters);
}

void TSpdc::Assign(const TComponent& Source) {
    const auto* s = dynamic_cast<const TSpdc*>(&Source);
    if (!s) {
        TComponent::Assign(Source);
        return;
    }
    CopyFrom(*s);
}

void TSpdc::SetMode(TSpdcMode v) {
    if (v < kSpdcModeCount) FMode = v;
}

void TSpdc::SetBLMode(TBLMode v) {
    if (v <= blP1Level) FBLMode = v;
}

void TSpdc::SetGroup(int32_t v) {
    if (v >= 0 && v <= 4) FGroup = v;
}

int32_t TSpdc::FillIn(const std::string& AName, TSpdcMode AMode, TLayerType SpecType,
                      int32_t ADerivOrder, int32_t GroupNr, const std::string& ACaption,
                      const std::string& AColorMap, const std::string& VSpdcFormula, double a1,
                      double a2, double b1, double b2, TBLMode ABLMode, int32_t ABLNeighb) {
    int32_t res = 0;
    if (!ValidSpdcName(AName)) res = -1;
    // Ordinals outside the enumerations cannot be written or labelled; they count as
    // an undefined mode.
    if (AMode == smUndefined || AMode >= kSpdcModeCount || ABLMode > blP1Level) res = -2;
    if (ADerivOrder < 0 || ADerivOrder > 7) res = -3;
    if (GroupNr < 0 || GroupNr > 4) res = -4;
    if (ABLNeighb < 0 || ABLNeighb > 127) res = -5;
    if (res != 0) return res;
    FName = AName;
    FMode = AMode;
    FContentType = SpecType;
    FDerivOrder = ADerivOrder;
    FGroup = GroupNr;
    FCaption = ACaption;
    FColorMap = AColorMap;
    FVirtSpdc = VSpdcFormula;
    FParA1 = a1;
    FParA2 = a2;
    FParB1 = b1;
    FParB2 = b2;
    FBLMode = ABLMode;
    FBLNeighb = ABLNeighb;
    return 0;
}

int32_t TSpdc::AddGridFilter(const TIntArray& Intens, double ARangeLow, double ARangeHigh,
                             double ABaseLP1, double ABaseLP2, int32_t AGroup, int32_t ANNeighb) {
    int32_t res = 0;
    if (Intens.size() < 3) res = -1;
    // Written as "not above zero" so that a NaN is refused as well.
    if (!(ARangeLow > 0) || !(ARangeHigh > 0) || !(ABaseLP1 > 0) || !(ABaseLP2 > 0)) res = -2;
    if (AGroup < 0 || AGroup > 4) res = -3;
    if (ANNeighb < 0 || ANNeighb > 100) res = -4;
    if (FMode != smIntGridFilt) res = -5;
    if (res != 0) return res;
    auto g = std::make_unique<TGridFilter>();
    g->SetSize(static_cast<int32_t>(Intens.size()));
    for (size_t i = 0; i < Intens.size(); ++i) g->SetIntens(static_cast<int32_t>(i + 1), Intens[i]);
    g->SetRangeLow(ARangeLow);
    g->SetRangeHigh(ARangeHigh);
    g->SetBaseLP1(ABaseLP1);
    g->SetBaseLP2(ABaseLP2);
    g->SetGroup(AGroup);
    g->SetNNeighb(ANNeighb);
    FGridFilter.push_back(std::move(g));
    return NumGridFilt();
}

TGridFilter* TSpdc::GetGridFilt(int32_t idx) {
    return const_cast<TGridFilter*>(static_cast<const TSpdc*>(this)->GetGridFilt(idx));
}

const TGridFilter* TSpdc::GetGridFilt(int32_t idx) const {
    if (idx >= 1 && idx <= NumGridFilt()) return FGridFilter[static_cast<size_t>(idx - 1)].get();
    if (!FEmptyGridFilt) FEmptyGridFilt = std::make_unique<TGridFilter>();
    FEmptyGridFilt->Clear();
    return FEmptyGridFilt.get();
}

std::unique_ptr<TGridFilter> TSpdc::SetGridFilt(int32_t idx,
                                                std::unique_ptr<TGridFilter> GridFilt) {
    if (idx < 1 || idx > NumGridFilt() || !GridFilt) return GridFilt;
    std::swap(FGridFilter[static_cast<size_t>(idx - 1)], GridFilt);
    return GridFilt;
}

bool TSpdc::IsEqual(const TSpdc& o) const {
    if (FMode != o.FMode || FGroup != o.FGroup || FContentType != o.FContentType ||
        FDerivOrder != o.FDerivOrder)
        return false;
    bool a1 = FParA1 == o.FParA1, a2 = FParA2 == o.FParA2;
    bool b1 = FParB1 == o.FParB1, b2 = FParB2 == o.FParB2;
    bool nb = FBLNeighb == o.FBLNeighb;
    // Baseline points that this descriptor's baseline mode uses.
    bool basePts = FBLMode == blLinear ? (b1 && b2) : FBLMode == blP1Level ? b1 : true;
    switch (FMode) {
        case smPeak:
            return a1 && basePts && nb;
        case smPkRatio:
            return a1 && a2 && basePts && nb;
        case smArea:
        case smGCorrTempl:
        case smGCorrInvTempl:
            return b1 && b2 && nb;
        case smCentroid:
        case smVarDiff:
            return b1 && b2;
        case smCorrTempl:
        case smCorrInvTempl:
        case smTriCorrOnly:
            return a1 && b1 && b2 && nb;
        case smArRatio:
            return a1 && a2 && b1 && b2 && nb;
        case smDeriv1:
            return a1 && nb;
        case smLogARatio:
            return a1 && b1 && b2;
        default:
            return true;  // undefined, virtual and grid-filter descriptors
    }
}

int32_t TSpdc::SpectralRange(double& RangeLow, double& RangeHigh) const {
    RangeLow = RangeHigh = 0;
    switch (FMode) {
        case smPeak:
            if (FBLMode == blNone)
                RangeLow = RangeHigh = FParA1;
            else if (FBLMode == blLinear)
                MinMaxOf({FParB1, FParB2, FParA1}, RangeLow, RangeHigh);
            else if (FBLMode == blP1Level)
                Sorted(FParA1, FParB1, RangeLow, RangeHigh);
            return 0;
        case smArea:
        case smCentroid:
        case smVarDiff:
        case smLogARatio:
        case smGCorrTempl:
        case smGCorrInvTempl:
            Sorted(FParB1, FParB2, RangeLow, RangeHigh);
            return 0;
        case smCorrTempl:
        case smCorrInvTempl:
        case smTriCorrOnly:
            MinMaxOf({FParB1, FParB2, FParA1}, RangeLow, RangeHigh);
            return 0;
        case smPkRatio:
            if (FBLMode == blNone)
                Sorted(FParA1, FParA2, RangeLow, RangeHigh);
            else if (FBLMode == blLinear)
                MinMaxOf({FParB1, FParB2, FParA1, FParA2}, RangeLow, RangeHigh);
            else if (FBLMode == blP1Level)
                MinMaxOf({FParB1, FParA1, FParA2}, RangeLow, RangeHigh);
            return 0;
        case smArRatio:
            MinMaxOf({FParB1, FParB2, FParA1, FParA2}, RangeLow, RangeHigh);
            return 0;
        case smVirtSpdc:
            return -2;
        case smIntGridFilt: {
            if (FGridFilter.empty()) return -1;
            const TGridFilter& g = *FGridFilter.front();
            MinMaxOf({g.RangeLow(), g.RangeHigh(), g.BaseLP1(), g.BaseLP2()}, RangeLow, RangeHigh);
            return 0;
        }
        case smDeriv1:
            RangeLow = RangeHigh = FParA1;
            return 0;
        default:
            return -1;
    }
}

}  // namespace velt
