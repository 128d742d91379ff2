// Feature configuration file: the feature definitions of a particle list as a table file.
#include <algorithm>
#include <limits>

#include "particles/bm_particles.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/rltable.h"
#include "platform/text.h"

namespace velt {

namespace {

constexpr const char* kFeatCfgID = "VELT_DEFPARTCATS";
constexpr int kFeatCfgCols = 6;
const char* const kFeatCfgColNames[kFeatCfgCols] = {"Cat.",    "Cat. Identifier", "Type",
                                                    "Comment", "Preset Values",   "Sorted"};

// The feature number as at least three digits with leading zeros ("007").
std::string ThreeDigits(int32_t n) {
    std::string d = std::to_string(n < 0 ? -static_cast<int64_t>(n) : static_cast<int64_t>(n));
    if (d.size() < 3) d.insert(0, 3 - d.size(), '0');
    return n < 0 ? "-" + d : d;
}

}  // namespace

std::string TParticles::FormatFeatureConfig() const {
    TRLData t;
    t.SetNumCols(kFeatCfgCols);
    t.CommonHeader = "SDL Report Listview";
    for (int c = 1; c <= kFeatCfgCols; ++c) t.SetColName(c, kFeatCfgColNames[c - 1]);
    const int32_t nf = PartFeatures.NrOfFeatures();
    t.SetNumRows(nf);
    for (int32_t r = 1; r <= nf; ++r) {
        const TFeatMatProps p = PartFeatures.FeatProps(r);
        t.SetElem(0, r, std::to_string(r));
        t.SetElem(1, r, ThreeDigits(p.FeatNum));
        t.SetElem(2, r, p.FeatName);
        t.SetElem(3, r, FeatKindKeywords[p.FeatKind % kFeatKindCount]);
        t.SetElem(4, r, p.Comment);
        t.SetElem(5, r, p.PresetValues);
        t.SetElem(6, r, p.Sorted ? "yes" : "no");
    }
    return t.FormatXML(kFeatCfgID);
}

int32_t TParticles::SaveFeatureConfig(const std::string& FName) const {
    if (FName.empty()) return -1;
    return WriteFileAtomic(FName, FormatFeatureConfig()) ? 0 : -1;
}

int32_t TParticles::LoadFeatureConfig(const std::string& FName) {
    std::string bytes;
    if (!ReadFileBytes(FName, bytes)) return -1;
    return LoadFeatureConfigFromBytes(bytes);
}

int32_t TParticles::LoadFeatureConfigFromBytes(std::string_view Bytes) {
    TRLData t;
    // A table that ends before "</replist>" is not applied: half a configuration would
    // silently drop the features after the break.
    if (!t.ReadFromXML(Bytes, kFeatCfgID)) return -1;
    const int32_t nf = t.NumRows();
    PartFeatures.Resize(nf, PartFeatures.NrOfObjects());
    for (int32_t r = 1; r <= nf; ++r) {
        TFeatMatProps p;
        const double num = ScanReal(t.Elem(1, r));
        p.FeatNum = static_cast<int32_t>(std::clamp<int64_t>(RoundHalfEven(num),
                                                             std::numeric_limits<int32_t>::min(),
                                                             std::numeric_limits<int32_t>::max()));
        p.FeatName = t.Elem(2, r);
        TFeatKind k = fkUndefined;
        p.FeatKind = FindFeatKindKeyword(t.Elem(3, r), k, true) ? k : fkUndefined;
        p.Comment = t.Elem(4, r);
        p.PresetValues = t.Elem(5, r);
        p.Sorted = LowerCase(t.Elem(6, r)) == "yes";
        PartFeatures.SetFeatProps(r, p);
    }
    return 0;
}

}  // namespace velt
