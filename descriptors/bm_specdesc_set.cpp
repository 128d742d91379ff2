// Descriptor sets: names, finds, removals and the resolution of virtual descriptors.
#include <algorithm>
#include <climits>
#include <cstdio>

#include "core/bm_metadata.h"
#include "descriptors/bm_specdesc.h"
#include "platform/formula.h"
#include "platform/text.h"

namespace velt {

TSpdcSet::TSpdcSet(TComponent* AOwner)
    : TComponent(AOwner), FEmptySpdc(std::make_unique<TSpdc>()) {}
TSpdcSet::~TSpdcSet() = default;

void TSpdcSet::Clear() { FSpecDCs.clear(); }

void TSpdcSet::Assign(const TComponent& Source) {
    const auto* s = dynamic_cast<const TSpdcSet*>(&Source);
    if (!s) {
        TComponent::Assign(Source);
        return;
    }
    if (s == this) return;
    std::vector<std::unique_ptr<TSpdc>> copies;
    copies.reserve(s->FSpecDCs.size());
    for (const auto& d : s->FSpecDCs) {
        auto c = std::make_unique<TSpdc>();
        c->Assign(*d);
        copies.push_back(std::move(c));
    }
    FSpecDCs.swap(copies);
    FSpdcFName = s->FSpdcFName;
}

TSpdc* TSpdcSet::GetSpdc(int32_t idx) {
    return const_cast<TSpdc*>(static_cast<const TSpdcSet*>(this)->GetSpdc(idx));
}

const TSpdc* TSpdcSet::GetSpdc(int32_t idx) const {
    if (idx >= 1 && idx <= NumSpdcs()) return FSpecDCs[static_cast<size_t>(idx - 1)].get();
    // Whatever a caller did to the empty descriptor last time must not show.
    FEmptySpdc->Clear();
    return FEmptySpdc.get();
}

std::unique_ptr<TSpdc> TSpdcSet::SetSpdc(int32_t idx, std::unique_ptr<TSpdc> Spdc) {
    if (idx < 1 || idx > NumSpdcs() || !Spdc) return Spdc;
    std::swap(FSpecDCs[static_cast<size_t>(idx - 1)], Spdc);
    return Spdc;
}

int32_t TSpdcSet::AddSpdc(const TSpdc& Spdc) {
    auto c = std::make_unique<TSpdc>();
    c->Assign(Spdc);
    FSpecDCs.push_back(std::move(c));
    return NumSpdcs();
}

std::string TSpdcSet::NewSpdcName() const {
    auto nameOf = [](int32_t n) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "DC%04d", n);
        return std::string(buf);
    };
    int32_t n = NumSpdcs() + 1;
    while (FindSpdc(nameOf(n)) > 0) ++n;
    return nameOf(n);
}

int32_t TSpdcSet::AddSpdc(TSpdcMode AMode, TLayerType SpecType, int32_t ADerivOrder,
                          int32_t GroupNr, const std::string& ACaption,
                          const std::string& AColorMap, const std::string& VSpdcFormula, double a1,
                          double a2, double b1, double b2, TBLMode ABLMode, int32_t ABLNeighb) {
    int32_t res = 0;
    if (ADerivOrder < 0 || ADerivOrder > 7) res = -1;
    if (ABLNeighb < 0 || ABLNeighb > 20) res = -2;
    if (NumSpdcs() >= kMaxSpdcs) res = -3;
    if (res != 0) return res;
    TSpdc d;
    d.SetMode(AMode);
    d.FGroup = GroupNr;  // stored as given; AssignGroups settles it against a cube
    d.SetContentType(SpecType);
    d.SetDerivOrder(ADerivOrder);
    d.SetName(NewSpdcName());
    d.SetCaption(ACaption);
    d.SetColorMap(AColorMap);
    d.SetParA1(a1);
    d.SetParA2(a2);
    d.SetParB1(b1);
    d.SetParB2(b2);
    d.SetBLMode(ABLMode);
    d.SetBLNeighb(ABLNeighb);
    d.SetVirtSpdc(VSpdcFormula);
    return AddSpdc(d);
}

int32_t TSpdcSet::RemoveSpdc(int32_t idx) {
    int32_t res = 0;
    if (NumSpdcs() == 0) res = -2;
    if (idx < 1 || idx > NumSpdcs()) res = -1;
    if (res != 0) return res;
    for (int32_t i = idx; i < NumSpdcs(); ++i)
        FSpecDCs[static_cast<size_t>(i - 1)]->Assign(*FSpecDCs[static_cast<size_t>(i)]);
    FSpecDCs.pop_back();
    return 0;
}

int32_t TSpdcSet::RemoveSpdcList(const std::vector<int32_t>& IxList) {
    int32_t res = 0;
    if (NumSpdcs() == 0) res = -2;
    for (int32_t ix : IxList)
        if (ix < 1 || ix > NumSpdcs()) res = -1;
    if (res != 0) return res;
    for (int32_t ix : IxList) FSpecDCs[static_cast<size_t>(ix - 1)]->FMode = smUndefined;
    std::erase_if(FSpecDCs,
                  [](const std::unique_ptr<TSpdc>& d) { return d->Mode() == smUndefined; });
    return 0;
}

int32_t TSpdcSet::ReduceSize(int32_t size) {
    int32_t res = 0;
    if (NumSpdcs() == 0) res = -2;
    if (size < 1 || size > NumSpdcs() - 1) res = -1;
    if (res != 0) return res;
    FSpecDCs.resize(static_cast<size_t>(size));
    return 0;
}

int32_t TSpdcSet::FindSpdc(std::string_view DescName) const {
    for (size_t i = 0; i < FSpecDCs.size(); ++i)
        if (SameText(FSpecDCs[i]->Name(), DescName)) return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t TSpdcSet::FindSpdcNormalized(std::string_view DescName) const {
    for (size_t i = 0; i < FSpecDCs.size(); ++i)
        if (SameText(FSpecDCs[i]->NormalizedName(), DescName)) return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t TSpdcSet::FindSpdcByCaption(std::string_view ACaption) const {
    for (size_t i = 0; i < FSpecDCs.size(); ++i)
        if (SameText(FSpecDCs[i]->Caption(), ACaption)) return static_cast<int32_t>(i + 1);
    return 0;
}

int32_t TSpdcSet::IsUsedByVirtualSPDC(std::string_view DescName) const {
    const std::string wanted = NormalizeSpdcName(DescName);
    for (size_t i = 0; i < FSpecDCs.size(); ++i) {
        const TSpdc& d = *FSpecDCs[i];
        if (d.Mode() != smVirtSpdc) continue;
        // The formula may spell the name either way (dc7 or DC0007), so the variable is
        // normalized as well before it is compared.
        for (const std::string& v : FormulaVariables(d.VirtSpdc()))
            if (NormalizeSpdcName(v) == wanted) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

int32_t TSpdcSet::SpectralRange(int32_t idx, double& RangeLow, double& RangeHigh) const {
    if (idx < 1 || idx > NumSpdcs()) return -1;
    const TSpdc& d = *FSpecDCs[static_cast<size_t>(idx - 1)];
    if (d.Mode() != smVirtSpdc) {
        d.SpectralRange(RangeLow, RangeHigh);
        return 0;
    }
    RangeLow = INT32_MAX;
    RangeHigh = -INT32_MAX;
    std::vector<std::string> vars = FormulaVariables(d.VirtSpdc());
    if (vars.empty()) return -2;
    int32_t res = 0;
    for (const std::string& v : vars) {
        int32_t k = FindSpdcNormalized(NormalizeSpdcName(v));
        if (k == 0) {
            res = -2;
            continue;
        }
        // One level only: a virtual descriptor named here contributes its own 0 .. 0.
        double lo = 0, hi = 0;
        FSpecDCs[static_cast<size_t>(k - 1)]->SpectralRange(lo, hi);
        RangeLow = std::min(RangeLow, lo);
        RangeHigh = std::max(RangeHigh, hi);
    }
    return res;
}

int32_t TSpdcSet::SpectralRange(TLayerType SpecType, double& RangeLow, double& RangeHigh) const {
    RangeLow = INT32_MAX;
    RangeHigh = -INT32_MAX;
    int32_t res = -1;
    for (int32_t i = 1; i <= NumSpdcs(); ++i) {
        if (SpecType != ctUndefined &&
            FSpecDCs[static_cast<size_t>(i - 1)]->ContentType() != SpecType)
            continue;
        double lo = 0, hi = 0;
        int32_t r = SpectralRange(i, lo, hi);
        if (r != 0) {
            res = r;
            continue;
        }
        RangeLow = std::min(RangeLow, lo);
        RangeHigh = std::max(RangeHigh, hi);
        if (res == -1) res = 0;
    }
    return res;
}

bool TSpdcSet::AssignGroups(const TMetaData& MetaData) {
    bool all = true;
    for (const auto& d : FSpecDCs) {
        int32_t g = MetaData.GroupNrOfContentType(d->ContentType(), d->DerivOrder());
        if (g < 0) {
            all = false;
            g = 0;
        }
        d->SetGroup(g);  // a number above 4 keeps the old group
    }
    return all;
}

}  // namespace velt
