// Feature matrix: a table of features (columns) by objects (rows) that holds every value
// as text, with the definitions of its features and its section of the particle file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component.h"
#include "platform/containers.h"

namespace velt {

// Kind of the values of a feature; the ordinals are stored in files.
enum TFeatKind : uint8_t { fkUndefined, fkInteger, fkDouble, fkString, fkTriState };
constexpr int kFeatKindCount = 5;

// Names of the kinds as the feature matrix section writes them ("fkUndefined" ...).
extern const char* const FeatKindNames[kFeatKindCount];
// Short keywords of the kinds ("undefined", "integer", "double", "string", "tristate"),
// as category definitions and feature configuration tables use them.
extern const char* const FeatKindKeywords[kFeatKindCount];
// Looks a name up among FeatKindNames ignoring letter case; false when none matches.
bool FindFeatKindName(std::string_view s, TFeatKind& k);
// Looks a keyword up among FeatKindKeywords; exact or ignoring case as asked.
bool FindFeatKindKeyword(std::string_view s, TFeatKind& k, bool ignoreCase);

// Definition of one feature.
struct TFeatMatProps {
    int32_t FeatNum = 0;   // number the application gives the feature
    std::string FeatName;  // name (a category's name for spectra collections)
    TFeatKind FeatKind = fkUndefined;
    std::string Comment;
    std::string PresetValues;  // preset values, separated by ";"
    bool Sorted = false;       // the preset values are kept sorted

    void Clear() { *this = TFeatMatProps{}; }
    bool operator==(const TFeatMatProps&) const = default;
};

// Features are numbered 1 .. NrOfFeatures(), objects 1 .. NrOfObjects(). Reading outside
// gives an empty text, default properties or tsUndefined; writing outside is ignored.
class TFeatureMatrix : public TComponent {
public:
    explicit TFeatureMatrix(TComponent* AOwner = nullptr);
    ~TFeatureMatrix() override;
    std::string ClassName() const override { return "TFeatureMatrix"; }

    // Copies definitions and values from another feature matrix; other classes raise
    // EConvertError.
    void Assign(const TComponent& Source) override;

    int32_t NrOfFeatures() const { return FNFeat; }
    int32_t NrOfObjects() const { return FNObj; }

    // Keeps the definitions and values that still fit; new definitions are default, new
    // values empty. Negative sizes count as 0.
    void Resize(int32_t NFeatures, int32_t NObjects);
    // 0 features by 0 objects.
    void Clear() { Resize(0, 0); }

    TFeatMatProps FeatProps(int32_t Feat) const;
    void SetFeatProps(int32_t Feat, const TFeatMatProps& Props);

    // Value text of feature Feat for object Obj.
    std::string Value(int32_t Feat, int32_t Obj) const;
    void SetValue(int32_t Feat, int32_t Obj, std::string_view Text);

    // Tri-state view of a value: "true" (any letter case) is tsTrue, "false" tsFalse,
    // anything else tsUndefined; writing stores "true", "false" or an empty text.
    TTriState TriStateValue(int32_t Feat, int32_t Obj) const;
    void SetTriStateValue(int32_t Feat, int32_t Obj, TTriState Value);

    // Empties every value of object Obj.
    void ClearObject(int32_t Obj);
    // Removes object Obj; the later objects move up by one.
    void RemoveObject(int32_t Obj);
    // Appends one object with empty values; returns its number.
    int32_t AddObject();
    // Copies all values of object Src to object Dst (both in range, else nothing).
    void CopyObject(int32_t Src, int32_t Dst);

    // Number of the first feature whose FeatNum equals Num; -1 when none.
    int32_t FindFeatureByNum(int32_t Num) const;

    // The section of the particle file: "#featdef NF 1", six definition lines per
    // feature, "#featvals NF NO", one line per non-empty value (objects outer, features
    // inner) and "#featend". Lines are appended to Lines without line ends, in UTF-8.
    void WriteSection(std::vector<std::string>& Lines) const;

    // Reads the section from Lines (UTF-8, without line ends) starting at Start: section
    // lines "#featdef", "#featvals" and "#featend" are looked for (keys in any case, other
    // lines skipped). "#featdef NF 1" replaces the definitions by the NF × 6 lines that
    // follow; another format number leaves them alone. "#featvals NF NO" sizes the
    // values NF × NO and reads "feature object value" lines up to an empty line or a line
    // starting with "#", which is consumed; reading stops there. Returns the index of the
    // line after the last one consumed (Lines.size() when the end was reached).
    // Counts larger than the lines present (definitions) or than kMaxCells (values), and
    // malformed numbers, raise EConvertError; lines that name a feature or object outside
    // the matrix are ignored like any write outside it.
    size_t ReadSection(const std::vector<std::string>& Lines, size_t Start = 0);

    // Largest NF × NO that ReadSection accepts (each cell costs a string).
    static constexpr int64_t kMaxCells = int64_t{1} << 24;

private:
    size_t Cell(int32_t Feat, int32_t Obj) const {
        return static_cast<size_t>(Obj - 1) * static_cast<size_t>(FNFeat) +
               static_cast<size_t>(Feat - 1);
    }
    bool InRange(int32_t Feat, int32_t Obj) const {
        return Feat >= 1 && Feat <= FNFeat && Obj >= 1 && Obj <= FNObj;
    }

    int32_t FNFeat = 0, FNObj = 0;
    std::vector<TFeatMatProps> FProps;  // FNFeat entries
    std::vector<std::string> FValues;   // object-major: FNObj rows of FNFeat texts
};

}  // namespace velt
