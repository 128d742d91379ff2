// Feature matrix: definitions, text values and the particle file section.
#include "platform/featmatrix.h"

#include <algorithm>

#include "platform/exceptions.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {

const char* const FeatKindNames[kFeatKindCount] = {"fkUndefined", "fkInteger", "fkDouble",
                                                   "fkString", "fkTriState"};
const char* const FeatKindKeywords[kFeatKindCount] = {"undefined", "integer", "double", "string",
                                                      "tristate"};

bool FindFeatKindName(std::string_view s, TFeatKind& k) {
    for (int i = 0; i < kFeatKindCount; ++i)
        if (SameText(s, FeatKindNames[i])) {
            k = static_cast<TFeatKind>(i);
            return true;
        }
    return false;
}

bool FindFeatKindKeyword(std::string_view s, TFeatKind& k, bool ignoreCase) {
    for (int i = 0; i < kFeatKindCount; ++i)
        if (ignoreCase ? SameText(s, FeatKindKeywords[i]) : s == FeatKindKeywords[i]) {
            k = static_cast<TFeatKind>(i);
            return true;
        }
    return false;
}

TFeatureMatrix::TFeatureMatrix(TComponent* AOwner) : TComponent(AOwner) {}
TFeatureMatrix::~TFeatureMatrix() = default;

void TFeatureMatrix::Assign(const TComponent& Source) {
    auto* src = dynamic_cast<const TFeatureMatrix*>(&Source);
    if (!src) {
        TComponent::Assign(Source);
        return;
    }
    if (src == this) return;
    FNFeat = src->FNFeat;
    FNObj = src->FNObj;
    FProps = src->FProps;
    FValues = src->FValues;
}

void TFeatureMatrix::Resize(int32_t NFeatures, int32_t NObjects) {
    NFeatures = std::max(NFeatures, 0);
    NObjects = std::max(NObjects, 0);
    if (NFeatures == FNFeat && NObjects == FNObj) return;
    std::vector<std::string> n(static_cast<size_t>(NFeatures) * static_cast<size_t>(NObjects));
    int32_t cf = std::min(NFeatures, FNFeat), co = std::min(NObjects, FNObj);
    for (int32_t o = 0; o < co; ++o)
        for (int32_t f = 0; f < cf; ++f)
            n[static_cast<size_t>(o) * static_cast<size_t>(NFeatures) + static_cast<size_t>(f)] =
                std::move(FValues[Cell(f + 1, o + 1)]);
    FValues.swap(n);
    FProps.resize(static_cast<size_t>(NFeatures));
    FNFeat = NFeatures;
    FNObj = NObjects;
}

TFeatMatProps TFeatureMatrix::FeatProps(int32_t Feat) const {
    if (Feat < 1 || Feat > FNFeat) return {};
    return FProps[static_cast<size_t>(Feat - 1)];
}

void TFeatureMatrix::SetFeatProps(int32_t Feat, const TFeatMatProps& Props) {
    if (Feat >= 1 && Feat <= FNFeat) FProps[static_cast<size_t>(Feat - 1)] = Props;
}

std::string TFeatureMatrix::Value(int32_t Feat, int32_t Obj) const {
    return InRange(Feat, Obj) ? FValues[Cell(Feat, Obj)] : std::string();
}

void TFeatureMatrix::SetValue(int32_t Feat, int32_t Obj, std::string_view Text) {
    if (InRange(Feat, Obj)) FValues[Cell(Feat, Obj)] = std::string(Text);
}

TTriState TFeatureMatrix::TriStateValue(int32_t Feat, int32_t Obj) const {
    if (!InRange(Feat, Obj)) return tsUndefined;
    const std::string& v = FValues[Cell(Feat, Obj)];
    if (SameText(v, "true")) return tsTrue;
    if (SameText(v, "false")) return tsFalse;
    return tsUndefined;
}

void TFeatureMatrix::SetTriStateValue(int32_t Feat, int32_t Obj, TTriState Value) {
    SetValue(Feat, Obj, Value == tsTrue ? "true" : Value == tsFalse ? "false" : "");
}

void TFeatureMatrix::ClearObject(int32_t Obj) {
    if (Obj < 1 || Obj > FNObj) return;
    for (int32_t f = 1; f <= FNFeat; ++f) FValues[Cell(f, Obj)].clear();
}

void TFeatureMatrix::RemoveObject(int32_t Obj) {
    if (Obj < 1 || Obj > FNObj) return;
    auto first = FValues.begin() + static_cast<ptrdiff_t>(Cell(1, Obj));
    FValues.erase(first, first + FNFeat);
    --FNObj;
}

int32_t TFeatureMatrix::AddObject() {
    Resize(FNFeat, FNObj + 1);
    return FNObj;
}

void TFeatureMatrix::CopyObject(int32_t Src, int32_t Dst) {
    if (Src < 1 || Src > FNObj || Dst < 1 || Dst > FNObj || Src == Dst) return;
    for (int32_t f = 1; f <= FNFeat; ++f) FValues[Cell(f, Dst)] = FValues[Cell(f, Src)];
}

int32_t TFeatureMatrix::FindFeatureByNum(int32_t Num) const {
    for (int32_t f = 0; f < FNFeat; ++f)
        if (FProps[static_cast<size_t>(f)].FeatNum == Num) return f + 1;
    return -1;
}

void TFeatureMatrix::WriteSection(std::vector<std::string>& Lines) const {
    Lines.push_back("#featdef " + std::to_string(FNFeat) + " 1");
    for (int32_t f = 1; f <= FNFeat; ++f) {
        const TFeatMatProps& p = FProps[static_cast<size_t>(f - 1)];
        std::string pre = std::to_string(f) + " ";
        Lines.push_back(pre + "fplFeatNum " + std::to_string(p.FeatNum));
        Lines.push_back(pre + "fplFeatName " + p.FeatName);
        Lines.push_back(pre + "fplFeatKind " + FeatKindNames[p.FeatKind % kFeatKindCount]);
        Lines.push_back(pre + "fplComment " + p.Comment);
        Lines.push_back(pre + "fplPresets " + p.PresetValues);
        Lines.push_back(pre + "fplSorted " + (p.Sorted ? "TRUE" : "FALSE"));
    }
    Lines.push_back("#featvals " + std::to_string(FNFeat) + " " + std::to_string(FNObj));
    for (int32_t o = 1; o <= FNObj; ++o)
        for (int32_t f = 1; f <= FNFeat; ++f) {
            const std::string& v = FValues[Cell(f, o)];
            if (!v.empty()) Lines.push_back(std::to_string(f) + " " + std::to_string(o) + " " + v);
        }
    Lines.push_back("#featend");
}

namespace {

// Splits off the text up to the first blank; the rest starts after that blank.
std::string_view NextField(std::string_view& rest) {
    size_t b = rest.find(' ');
    std::string_view field = rest.substr(0, b);
    rest = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
    return field;
}

// Two blank-separated integers of a section line's value.
void TwoInts(std::string_view rest, int32_t& a, int32_t& b) {
    auto skipBlanks = [&rest] {
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    };
    skipBlanks();
    a = StrToInt(NextField(rest));
    skipBlanks();
    b = StrToInt(Trim(NextField(rest)));
}

}  // namespace

size_t TFeatureMatrix::ReadSection(const std::vector<std::string>& Lines, size_t Start) {
    size_t i = Start;
    while (i < Lines.size()) {
        std::string_view line = Lines[i++];
        if (line.empty() || line[0] != '#') continue;
        std::string_view rest = line.substr(1);
        std::string_view key = NextField(rest);
        if (SameText(key, "featend")) return i;
        bool isDef = SameText(key, "featdef");
        if (!isDef && !SameText(key, "featvals")) continue;
        int32_t nf = 0, second = 0;
        TwoInts(rest, nf, second);
        if (nf < 0 || second < 0) throw EConvertError("negative count in feature section");
        if (isDef) {
            if (second != 1) continue;  // unknown format: the definitions stay as they are
            if (static_cast<uint64_t>(nf) * 6 > Lines.size() - i)
                throw EConvertError("feature definitions exceed the file");
            std::vector<TFeatMatProps> props(static_cast<size_t>(nf));
            for (int64_t k = 0; k < int64_t{nf} * 6; ++k) {
                std::string_view r = Lines[i++];
                int32_t f = StrToInt(NextField(r));
                std::string_view fkey = NextField(r);
                if (f < 1 || f > nf) continue;
                TFeatMatProps& p = props[static_cast<size_t>(f - 1)];
                if (SameText(fkey, "fplFeatNum"))
                    p.FeatNum = StrToInt(Trim(r));
                else if (SameText(fkey, "fplFeatName"))
                    p.FeatName = std::string(r);
                else if (SameText(fkey, "fplFeatKind")) {
                    TFeatKind kind = fkUndefined;
                    p.FeatKind = FindFeatKindName(Trim(r), kind) ? kind : fkUndefined;
                } else if (SameText(fkey, "fplComment"))
                    p.Comment = std::string(r);
                else if (SameText(fkey, "fplPresets"))
                    p.PresetValues = std::string(r);
                else if (SameText(fkey, "fplSorted"))
                    p.Sorted = LowerCase(r) == "true";
            }
            Resize(nf, FNObj);
            FProps = std::move(props);
            continue;
        }
        if (int64_t{nf} * second > kMaxCells)
            throw EConvertError("feature values exceed the supported size");
        Resize(nf, second);
        for (auto& v : FValues) v.clear();
        while (i < Lines.size()) {
            std::string_view r = Lines[i++];
            if (r.empty() || r[0] == '#') return i;
            int32_t f = StrToInt(NextField(r));
            int32_t o = StrToInt(NextField(r));
            SetValue(f, o, r);
        }
        return i;
    }
    return i;
}

}  // namespace velt
