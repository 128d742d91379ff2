// Spectra collections: items, categories, classes, flags and item bookkeeping.
#include "spectra/bm_speccoll.h"

#include <algorithm>
#include <cstdio>

#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace velt {

const char* const SpCollItemTypeNames[kSpCollItemTypeCount] = {"ciPixel", "ciCircArea", "ciPolygon",
                                                               "ciReference", "ciClustMean"};

// ---------------------------------------------------------------- TSpCollItem

TSpCollItem::TSpCollItem(TComponent* AOwner) : TComponent(AOwner) {}
TSpCollItem::~TSpCollItem() = default;

void TSpCollItem::Assign(const TComponent& Source) {
    auto* src = dynamic_cast<const TSpCollItem*>(&Source);
    if (!src) {
        TComponent::Assign(Source);
        return;
    }
    if (src == this) return;
    FItemId = src->FItemId;
    FCItemType = src->FCItemType;
    FPosX = src->FPosX;
    FPosY = src->FPosY;
    FPosT = src->FPosT;
    FRadMeanSize = src->FRadMeanSize;
    FBoundary = src->FBoundary;
    FClassNr = src->FClassNr;
    FCaption = src->FCaption;
    FCategs = src->FCategs;
    FStatFlg = src->FStatFlg;
    FSpectrum = src->FSpectrum;
    FStdDev = src->FStdDev;
    FTimeStamp = src->FTimeStamp;
}

void TSpCollItem::Clear() {
    FItemId = 0;
    FCItemType = ciPixel;
    FPosX = FPosY = FPosT = 0;
    FRadMeanSize = 0;
    FBoundary.clear();
    FClassNr = 0;
    FCaption.clear();
    FCategs.clear();
    FStatFlg = 0;
    FSpectrum.clear();
    FStdDev.clear();
    FTimeStamp = 0.0;
}

namespace {

std::string EscapeCateg(std::string_view v) {
    std::string r;
    r.reserve(v.size());
    for (char c : v) {
        if (c == '<')
            r += "&lt;";
        else if (c == '>')
            r += "&gt;";
        else
            r += c;
    }
    return r;
}

std::string UnescapeCateg(std::string_view v) {
    std::string r;
    r.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '&' && i + 4 <= v.size()) {
            std::string_view t = v.substr(i, 4);
            if (SameText(t, "&lt;")) {
                r += '<';
                i += 3;
                continue;
            }
            if (SameText(t, "&gt;")) {
                r += '>';
                i += 3;
                continue;
            }
        }
        r += v[i];
    }
    return r;
}

std::string CategTag(int32_t catix) { return "<" + std::to_string(catix) + "="; }

}  // namespace

std::string TSpCollItem::GetCateg(int32_t catix) const {
    std::string tag = CategTag(catix);
    size_t p = FCategs.find(tag);
    if (p == std::string::npos) return {};
    size_t start = p + tag.size();
    size_t end = FCategs.find('>', start);
    return UnescapeCateg(std::string_view(FCategs).substr(
        start, end == std::string::npos ? std::string::npos : end - start));
}

void TSpCollItem::SetCateg(int32_t catix, std::string_view catval) {
    std::string tag = CategTag(catix);
    size_t p = FCategs.find(tag);
    if (p != std::string::npos) {
        size_t end = FCategs.find('>', p);
        FCategs.erase(p, end == std::string::npos ? std::string::npos : end - p + 1);
    }
    if (!catval.empty()) FCategs += tag + EscapeCateg(catval) + ">";
}

double TSpCollItem::GetSpecVal(int32_t idx) const {
    return idx >= 0 && idx < SpecLength() ? FSpectrum[static_cast<size_t>(idx)] : 0.0;
}

void TSpCollItem::SetSpecVal(int32_t idx, double Value) {
    if (idx >= 0 && idx < SpecLength()) FSpectrum[static_cast<size_t>(idx)] = Value;
}

double TSpCollItem::GetStdDevVal(int32_t idx) const {
    return idx >= 0 && static_cast<size_t>(idx) < FStdDev.size() ? FStdDev[static_cast<size_t>(idx)]
                                                                 : 0.0;
}

void TSpCollItem::SetStdDevVal(int32_t idx, double Value) {
    if (idx >= 0 && static_cast<size_t>(idx) < FStdDev.size())
        FStdDev[static_cast<size_t>(idx)] = Value;
}

void TSpCollItem::SetSpecLength(int32_t n) {
    if (n < 0) return;
    FSpectrum.resize(static_cast<size_t>(n), 0.0);
    FStdDev.resize(static_cast<size_t>(n), 0.0);
}

void TSpCollItem::FillSpecData(double SpecVal, double StdDevVal) {
    std::fill(FSpectrum.begin(), FSpectrum.end(), SpecVal);
    std::fill(FStdDev.begin(), FStdDev.end(), StdDevVal);
}

void TSpCollItem::ReverseSpecData() {
    std::reverse(FSpectrum.begin(), FSpectrum.end());
    std::reverse(FStdDev.begin(), FStdDev.end());
}

void TSpCollItem::SetSpecOfPixel(int32_t ix, int32_t iy, int32_t it, int32_t cl,
                                 const std::string& capt, const std::string& catstring,
                                 const TDoubleArray& Spec) {
    FCItemType = ciPixel;
    FBoundary.clear();
    FPosX = ix;
    FPosY = iy;
    FPosT = it;
    FRadMeanSize = 0;
    FClassNr = cl;
    FCaption = capt;
    FStatFlg = 0;
    FTimeStamp = Now();
    FCategs = catstring;
    FSpectrum = Spec;
    FStdDev.assign(Spec.size(), 0.0);
}

void TSpCollItem::SetSpecOfCircArea(int32_t ix, int32_t iy, int32_t it, int32_t cl, int32_t rad,
                                    const std::string& capt, const std::string& catstring,
                                    const TDoubleArray& Spec, const TDoubleArray& SDev) {
    SetSpecOfPixel(ix, iy, it, cl, capt, catstring, Spec);
    FCItemType = ciCircArea;
    FRadMeanSize = rad;
    std::copy_n(SDev.begin(), std::min(SDev.size(), Spec.size()), FStdDev.begin());
}

void TSpCollItem::SetSpecOfPolygonArea(int32_t it, int32_t cl, const std::string& capt,
                                       const std::string& catstring,
                                       const std::vector<TPoint>& Polyg, const TDoubleArray& Spec,
                                       const TDoubleArray& SDev) {
    SetSpecOfPixel(0, 0, it, cl, capt, catstring, Spec);
    FCItemType = ciPolygon;
    FRadMeanSize = static_cast<int32_t>(Polyg.size());
    if (!Polyg.empty()) {
        FPosX = Polyg[0].X;
        FPosY = Polyg[0].Y;
    }
    for (size_t j = 1; j < Polyg.size(); ++j) {
        // Steps wrap around like the 32-bit coordinates they are stored in.
        int64_t dx = int64_t{Polyg[j].X} - Polyg[j - 1].X;
        int64_t dy = int64_t{Polyg[j].Y} - Polyg[j - 1].Y;
        if (dx == 0 && dy == 0) continue;
        FBoundary.push_back(TPoint{static_cast<int32_t>(dx), static_cast<int32_t>(dy)});
    }
    std::copy_n(SDev.begin(), std::min(SDev.size(), Spec.size()), FStdDev.begin());
}

// ---------------------------------------------------------------- TSpecCollection

TSpecCollection::TSpecCollection(TComponent* AOwner) : TComponent(AOwner) { RestoreDefaultNames(); }

TSpecCollection::~TSpecCollection() = default;

void TSpecCollection::RestoreDefaultNames() {
    char buf[16];
    for (int c = 0; c < kSpCollNumClasses; ++c) {
        std::snprintf(buf, sizeof buf, "%03d", c);
        FClassIds[static_cast<size_t>(c)] = std::string("UCLID") + buf;
        FClassNames[static_cast<size_t>(c)] = std::string("Cl-") + buf;
    }
    FFlagNames.fill("(undefined)");
}

void TSpecCollection::Clear() {
    FVeltFName.clear();
    FItems.clear();
    SpCollFeats.Clear();
    RestoreDefaultNames();
}

void TSpecCollection::Assign(const TComponent& Source) {
    auto* src = dynamic_cast<const TSpecCollection*>(&Source);
    if (!src) {
        TComponent::Assign(Source);
        return;
    }
    if (src == this) return;
    FClassIds = src->FClassIds;
    FClassNames = src->FClassNames;
    FFlagNames = src->FFlagNames;
    CopyCalibFrom(*src);
    FVeltFName = src->FVeltFName;
    FItems.clear();
    for (const auto& it : src->FItems) {
        auto n = std::make_unique<TSpCollItem>();
        n->Assign(*it);
        FItems.push_back(std::move(n));
    }
    SpCollFeats.Assign(src->SpCollFeats);
}

TSpCollItem* TSpecCollection::GetItem(int32_t idx) {
    if (idx >= 0 && idx < NSpectra()) return FItems[static_cast<size_t>(idx)].get();
    FNullItem.Clear();
    return &FNullItem;
}

const TSpCollItem* TSpecCollection::GetItem(int32_t idx) const {
    if (idx >= 0 && idx < NSpectra()) return FItems[static_cast<size_t>(idx)].get();
    FNullItem.Clear();
    return &FNullItem;
}

void TSpecCollection::SetItem(int32_t idx, std::unique_ptr<TSpCollItem> Item) {
    if (idx >= 0 && idx < NSpectra() && Item) FItems[static_cast<size_t>(idx)] = std::move(Item);
}

int32_t TSpecCollection::AppendNew(std::unique_ptr<TSpCollItem> it, bool FirstGetsOne) {
    // A new item continues the numbering of the one before it; the first item of an
    // empty collection gets 1 only from the pixel and copy appenders.
    if (FItems.empty()) {
        if (FirstGetsOne) it->FItemId = 1;
    } else {
        it->FItemId = FItems.back()->FItemId + 1;
    }
    FItems.push_back(std::move(it));
    return NSpectra() - 1;
}

int32_t TSpecCollection::AddSpecOfPixel(int32_t ix, int32_t iy, int32_t it, int32_t cl,
                                        const std::string& capt, const std::string& catstring,
                                        const TDoubleArray& Spec) {
    auto n = std::make_unique<TSpCollItem>();
    n->SetSpecOfPixel(ix, iy, it, cl, capt, catstring, Spec);
    return AppendNew(std::move(n), true);
}

int32_t TSpecCollection::AddSpecOfCircArea(int32_t ix, int32_t iy, int32_t it, int32_t cl,
                                           int32_t RadMeanSize, const std::string& capt,
                                           const std::string& catstring, const TDoubleArray& Spec,
                                           const TDoubleArray& SDev) {
    if (Spec.size() != SDev.size()) return -1;
    auto n = std::make_unique<TSpCollItem>();
    n->SetSpecOfCircArea(ix, iy, it, cl, RadMeanSize, capt, catstring, Spec, SDev);
    return AppendNew(std::move(n), false);
}

int32_t TSpecCollection::AddSpecOfPolygonArea(int32_t it, int32_t cl, const std::string& capt,
                                              const std::string& catstring,
                                              const std::vector<TPoint>& Polyg,
                                              const TDoubleArray& Spec, const TDoubleArray& SDev) {
    if (Polyg.size() < 3) return -2;
    if (Spec.size() != SDev.size()) return -1;
    auto n = std::make_unique<TSpCollItem>();
    n->SetSpecOfPolygonArea(it, cl, capt, catstring, Polyg, Spec, SDev);
    return AppendNew(std::move(n), false);
}

int32_t TSpecCollection::AddSpecOfClustMean(int32_t it, int32_t cl, int32_t NSpec,
                                            const std::string& capt, const std::string& catstring,
                                            const TDoubleArray& Spec, const TDoubleArray& SDev) {
    if (Spec.size() != SDev.size()) return -1;
    auto n = std::make_unique<TSpCollItem>();
    n->SetSpecOfCircArea(0, 0, it, cl, NSpec, capt, catstring, Spec, SDev);
    n->FCItemType = ciClustMean;
    return AppendNew(std::move(n), false);
}

int32_t TSpecCollection::AddItem(const TSpCollItem& Item) {
    auto n = std::make_unique<TSpCollItem>();
    n->Assign(Item);
    n->FStdDev.resize(n->FSpectrum.size(), 0.0);
    int32_t keep = Item.FItemId;
    int32_t idx = AppendNew(std::move(n), true);
    if (keep != 0 && idx > 0) FItems.back()->FItemId = keep;
    return idx;
}

int32_t TSpecCollection::IndexOfSpec(int32_t ItemID) const {
    for (size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i]->FItemId == ItemID) return static_cast<int32_t>(i);
    return -1;
}

int32_t TSpecCollection::FirstSpecWithClassID(std::string_view ClassID) const {
    for (size_t i = 0; i < FItems.size(); ++i) {
        int32_t cl = FItems[i]->FClassNr;
        if (cl >= 0 && cl < kSpCollNumClasses &&
            SameText(FClassIds[static_cast<size_t>(cl)], ClassID))
            return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TSpecCollection::MarkForDeletion(int32_t ItemIdx, bool DelMark) {
    if (ItemIdx < 0 || ItemIdx >= NSpectra()) return -1;
    uint32_t& f = FItems[static_cast<size_t>(ItemIdx)]->FStatFlg;
    f = DelMark ? (f | kSpCollDelMark) : (f & ~kSpCollDelMark);
    return 0;
}

int32_t TSpecCollection::DeleteMarkedItems() {
    std::erase_if(FItems, [](const std::unique_ptr<TSpCollItem>& it) {
        return (it->FStatFlg & kSpCollDelMark) != 0;
    });
    return NSpectra();
}

int32_t TSpecCollection::DeleteItemByIndex(int32_t ItemIdx) {
    if (ItemIdx < 0 || ItemIdx >= NSpectra()) return -1;
    FItems.erase(FItems.begin() + ItemIdx);
    return 0;
}

int32_t TSpecCollection::DeleteItemByItemId(int32_t ItemId) {
    int32_t ix = IndexOfSpec(ItemId);
    if (ix < 0) return -2;
    return DeleteItemByIndex(ix);
}

std::string TSpecCollection::GetClassName(int32_t ix) const {
    return ix >= 0 && ix < kSpCollNumClasses ? FClassNames[static_cast<size_t>(ix)] : std::string();
}
void TSpecCollection::SetClassName(int32_t ix, const std::string& v) {
    if (ix >= 0 && ix < kSpCollNumClasses) FClassNames[static_cast<size_t>(ix)] = v;
}
std::string TSpecCollection::GetClId(int32_t ix) const {
    return ix >= 0 && ix < kSpCollNumClasses ? FClassIds[static_cast<size_t>(ix)] : std::string();
}
void TSpecCollection::SetClId(int32_t ix, const std::string& v) {
    if (ix >= 0 && ix < kSpCollNumClasses) FClassIds[static_cast<size_t>(ix)] = v;
}
std::string TSpecCollection::GetFlagName(int32_t ix) const {
    return ix >= 0 && ix < kSpCollNumFlags ? FFlagNames[static_cast<size_t>(ix)] : std::string();
}
void TSpecCollection::SetFlagName(int32_t ix, const std::string& v) {
    if (ix >= 0 && ix < kSpCollNumFlags) FFlagNames[static_cast<size_t>(ix)] = v;
}

int32_t TSpecCollection::FindCategByNum(int32_t CatNum) const {
    for (int32_t f = 1; f <= SpCollFeats.NrOfFeatures(); ++f)
        if (SpCollFeats.FeatProps(f).FeatNum == CatNum) return f;
    return -1;
}

int32_t TSpecCollection::FindCategByName(std::string_view CatName) const {
    for (int32_t f = 1; f <= SpCollFeats.NrOfFeatures(); ++f)
        if (SameText(SpCollFeats.FeatProps(f).FeatName, CatName)) return f;
    return -1;
}

}  // namespace velt
