// Spectral descriptors: grid filters, the descriptor with its text form and labels, and
// descriptor sets with their files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bm_defs.h"
#include "platform/component.h"
#include "platform/containers.h"

namespace velt {

class TMetaData;

// Layout version written by TSpdc::AsString and TSpdcSet::Save.
constexpr uint8_t kSpdcVersion = 18;
// Largest number of descriptors a set hands out names for.
constexpr int32_t kMaxSpdcs = 2500;

// "DC0012" and "dc12" both give "dc12": the trailing run of digits loses its leading
// zeros and the whole name is lower-cased (ASCII). A name without a trailing digit comes
// back lower-cased and otherwise unchanged.
std::string NormalizeSpdcName(std::string_view Name);

// Keyword of a descriptor mode in descriptor strings ("smAreaRatio" for smArRatio);
// "smUndefined" for an ordinal outside the enumeration.
const char* SpdcModeKeyword(TSpdcMode m);
// Keyword of a baseline mode ("blNone", "blLinear", "blP1Level"); "blNone" outside.
const char* BLModeKeyword(TBLMode m);
// Exact, case-sensitive lookups; false when no keyword matches.
bool FindSpdcModeKeyword(std::string_view kw, TSpdcMode& m);
bool FindBLModeKeyword(std::string_view kw, TBLMode& m);

// A grid filter of an smIntGridFilt descriptor: integer intensities over a spectral range.
class TGridFilter : public TComponent {
public:
    explicit TGridFilter(TComponent* AOwner = nullptr);
    ~TGridFilter() override;
    // Copies every field of another TGridFilter; any other class raises EConvertError.
    void Assign(const TComponent& Source) override;
    // No intensities, group 0, no neighbours, all reals 0.
    void Clear();

    // Intensity idx (1-based); 0 outside 1 .. Size. Writes outside are ignored.
    int32_t GetIntens(int32_t idx) const;
    void SetIntens(int32_t idx, int32_t value);
    // Number of intensities; a resize fills new entries with 0, negative sizes are ignored.
    int32_t Size() const { return static_cast<int32_t>(FIntens.size()); }
    void SetSize(int32_t n);
    const TIntArray& Intensities() const { return FIntens; }

    // Smallest and largest intensity; 2147483647 and -2147483647 without intensities.
    void MinMaxIntensity(int32_t& MinI, int32_t& MaxI) const;
    // Copies the intensities into Dest (spectral order / reversed) and returns 0; without
    // intensities returns -1 and leaves Dest untouched.
    int32_t CloneIntensities(TIntArray& Dest) const;
    int32_t CloneAndReverseIntensities(TIntArray& Dest) const;

    int32_t Group() const { return FGroup; }
    void SetGroup(int32_t v) { FGroup = v; }
    int32_t NNeighb() const { return FNNeighb; }
    void SetNNeighb(int32_t v) { FNNeighb = v; }
    // Spectral range and baseline points, in the spectral axis unit.
    double RangeLow() const { return FRangeLo; }
    void SetRangeLow(double v) { FRangeLo = v; }
    double RangeHigh() const { return FRangeHi; }
    void SetRangeHigh(double v) { FRangeHi = v; }
    double BaseLP1() const { return FBaseLP1; }
    void SetBaseLP1(double v) { FBaseLP1 = v; }
    double BaseLP2() const { return FBaseLP2; }
    void SetBaseLP2(double v) { FBaseLP2 = v; }

private:
    TIntArray FIntens;
    int32_t FGroup = 0;
    int32_t FNNeighb = 0;
    double FRangeLo = 0, FRangeHi = 0, FBaseLP1 = 0, FBaseLP2 = 0;
};

class TFieldCursor;  // reads the fields of a descriptor line (bm_specdesc_strings.cpp)

// One spectral descriptor: the definition of a scalar quantity derived from a spectrum.
class TSpdc : public TComponent {
public:
    explicit TSpdc(TComponent* AOwner = nullptr);
    ~TSpdc() override;
    // Copies every field and fresh copies of the grid filters from another TSpdc; any
    // other class raises EConvertError.
    void Assign(const TComponent& Source) override;
    // Back to the defaults (Version 18, BLNeighb 4, everything else empty or zero);
    // releases the grid filters.
    void Clear();

    // Format version the descriptor was read with; the set's loader stamps it.
    uint8_t Version() const { return FVersion; }

    // Ordinals outside the enumerations are ignored, so Mode and BLMode always name one
    // of their keywords.
    TSpdcMode Mode() const { return FMode; }
    void SetMode(TSpdcMode v);
    TBLMode BLMode() const { return FBLMode; }
    void SetBLMode(TBLMode v);
    // Spectral group 0 .. 4; the setter ignores other values (readers may store others).
    int32_t Group() const { return FGroup; }
    void SetGroup(int32_t v);
    TLayerType ContentType() const { return FContentType; }
    void SetContentType(TLayerType v) { FContentType = v; }
    int32_t DerivOrder() const { return FDerivOrder; }
    void SetDerivOrder(int32_t v) { FDerivOrder = v; }
    // "DC" and four digits for descriptors handed out by a set.
    const std::string& Name() const { return FName; }
    void SetName(std::string v) { FName = std::move(v); }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string v) { FCaption = std::move(v); }
    const std::string& ColorMap() const { return FColorMap; }
    void SetColorMap(std::string v) { FColorMap = std::move(v); }
    // Formula of a virtual descriptor over other descriptors' names.
    const std::string& VirtSpdc() const { return FVirtSpdc; }
    void SetVirtSpdc(std::string v) { FVirtSpdc = std::move(v); }
    // Spectral positions (A) and range limits or baseline points (B), axis unit.
    double ParA1() const { return FParA1; }
    void SetParA1(double v) { FParA1 = v; }
    double ParA2() const { return FParA2; }
    void SetParA2(double v) { FParA2 = v; }
    double ParB1() const { return FParB1; }
    void SetParB1(double v) { FParB1 = v; }
    double ParB2() const { return FParB2; }
    void SetParB2(double v) { FParB2 = v; }
    int32_t BLNeighb() const { return FBLNeighb; }
    void SetBLNeighb(int32_t v) { FBLNeighb = v; }

    // Validates and sets the fields; 0 on success, otherwise (the last failing check
    // decides, nothing changes) -1 bad name, -2 smUndefined, -3 DerivOrder outside 0 .. 7,
    // -4 GroupNr outside 0 .. 4, -5 BLNeighb outside 0 .. 127.
    int32_t FillIn(const std::string& AName, TSpdcMode AMode, TLayerType SpecType,
                   int32_t ADerivOrder, int32_t GroupNr, const std::string& ACaption,
                   const std::string& AColorMap, const std::string& VSpdcFormula, double a1,
                   double a2, double b1, double b2, TBLMode ABLMode, int32_t ABLNeighb);

    // Appends a grid filter and returns the new number of filters; otherwise (the last
    // failing check decides) -1 fewer than 3 intensities, -2 a range or baseline value
    // <= 0, -3 Group outside 0 .. 4, -4 NNeighb outside 0 .. 100, -5 Mode is not
    // smIntGridFilt.
    int32_t AddGridFilter(const TIntArray& Intens, double ARangeLow, double ARangeHigh,
                          double ABaseLP1, double ABaseLP2, int32_t AGroup, int32_t ANNeighb);
    int32_t NumGridFilt() const { return static_cast<int32_t>(FGridFilter.size()); }
    // Grid filter idx (1-based). Outside 1 .. NumGridFilt: an empty filter that does not
    // belong to the descriptor's list (cleared on every such call).
    TGridFilter* GetGridFilt(int32_t idx);
    const TGridFilter* GetGridFilt(int32_t idx) const;
    // Puts GridFilt (which must have no component owner) at position idx and returns the
    // filter that stood there, now the caller's. Outside the range nothing changes and
    // GridFilt comes back.
    std::unique_ptr<TGridFilter> SetGridFilt(int32_t idx, std::unique_ptr<TGridFilter> GridFilt);

    // Same kind, group, content type and derivative order, and the mode's positions;
    // the baseline mode of this descriptor decides which baseline points count.
    bool IsEqual(const TSpdc& OtherSpdc) const;
    // Lowest and highest spectral coordinate used; -1 smUndefined (and an smIntGridFilt
    // without filters), -2 smVirtSpdc (resolved by the set), 0 otherwise.
    int32_t SpectralRange(double& RangeLow, double& RangeHigh) const;
    // See NormalizeSpdcName.
    std::string NormalizedName() const { return NormalizeSpdcName(FName); }

    // The descriptor as one line of the current layout (version 18).
    std::string AsString() const;
    // Clears the descriptor and reads a line of the current, an earlier versioned or the
    // oldest layout. False for fewer than 8 fields, an unknown mode or baseline keyword,
    // an oldest-layout line with an unknown content type, or a line that ends before its
    // layout does (what was read stays). Malformed integer fields raise EConvertError.
    bool ReadDescString(std::string_view InString);
    // Compact label with positions, for example "ABL [1500...1700]" (+ ": " + caption).
    std::string ShortID(bool IncludeCaption) const;
    // Code of two to four letters, for example "PBL"; "unknown" for smUndefined.
    std::string ShortestID() const;

private:
    friend class TSpdcSet;  // the loader stamps the version of the file it read
    void CopyFrom(const TSpdc& s);
    // Steps of ReadDescString.
    bool ReadOldestDescFields(const std::vector<std::string>& f);
    bool ReadGridFilterBlock(const std::string& block);
    bool ReadModeParams(TFieldCursor& c, int32_t version);
    void ReadTrailingDescFields(TFieldCursor& c);

    uint8_t FVersion = kSpdcVersion;
    TSpdcMode FMode = smUndefined;
    std::vector<std::unique_ptr<TGridFilter>> FGridFilter;
    mutable std::unique_ptr<TGridFilter> FEmptyGridFilt;
    int32_t FGroup = 0;
    TLayerType FContentType = ctUndefined;
    int32_t FDerivOrder = 0;
    std::string FName, FCaption, FColorMap, FVirtSpdc;
    double FParA1 = 0, FParA2 = 0, FParB1 = 0, FParB2 = 0;
    TBLMode FBLMode = blNone;
    int32_t FBLNeighb = 4;
};

// An ordered set of descriptors, with their file.
class TSpdcSet : public TComponent {
public:
    explicit TSpdcSet(TComponent* AOwner = nullptr);
    ~TSpdcSet() override;
    // Count, file name and fresh copies of every descriptor of another TSpdcSet.
    void Assign(const TComponent& Source) override;
    // Releases every descriptor.
    void Clear();

    int32_t NumSpdcs() const { return static_cast<int32_t>(FSpecDCs.size()); }
    // Descriptor idx (1-based); outside 1 .. NumSpdcs the set's cleared empty descriptor.
    TSpdc* GetSpdc(int32_t idx);
    const TSpdc* GetSpdc(int32_t idx) const;
    // Puts Spdc (which must have no component owner) at idx and returns the descriptor
    // that stood there; outside the range nothing changes and Spdc comes back.
    std::unique_ptr<TSpdc> SetSpdc(int32_t idx, std::unique_ptr<TSpdc> Spdc);
    // File the set was last saved to; empty after creation and after loading.
    const std::string& FileName() const { return FSpdcFName; }

    // Appends a copy (name included) and returns the new count; no limit is checked.
    int32_t AddSpdc(const TSpdc& Spdc);
    // Appends a new descriptor with a handed-out name and returns the new count;
    // otherwise (the last failing check decides) -1 DerivOrder outside 0 .. 7,
    // -2 BLNeighb outside 0 .. 20, -3 the set already holds 2500 descriptors.
    int32_t AddSpdc(TSpdcMode AMode, TLayerType SpecType, int32_t ADerivOrder, int32_t GroupNr,
                    const std::string& ACaption, const std::string& AColorMap,
                    const std::string& VSpdcFormula, double a1, double a2, double b1, double b2,
                    TBLMode ABLMode, int32_t ABLNeighb);
    // "DC" + four digits of the first free number from NumSpdcs + 1 on.
    std::string NewSpdcName() const;

    // 0 or -1 bad index, -2 empty set.
    int32_t RemoveSpdc(int32_t idx);
    // Drops the listed descriptors and every smUndefined one; 0, -1 a bad index in the
    // list, -2 empty set.
    int32_t RemoveSpdcList(const std::vector<int32_t>& IxList);
    // Keeps the first size descriptors; 0, -1 size outside 1 .. NumSpdcs - 1, -2 empty set.
    int32_t ReduceSize(int32_t size);

    // 1-based index of the first descriptor whose name / normalized name / caption
    // equals the argument ignoring ASCII case; 0 when none does. FindSpdcNormalized
    // expects an already normalized argument.
    int32_t FindSpdc(std::string_view DescName) const;
    int32_t FindSpdcNormalized(std::string_view DescName) const;
    int32_t FindSpdcByCaption(std::string_view ACaption) const;
    // 1-based index of the first virtual descriptor whose formula refers to DescName
    // (in any spelling that normalizes alike); 0 when none does.
    int32_t IsUsedByVirtualSPDC(std::string_view DescName) const;

    // Range of descriptor idx; a virtual one is the union of the ranges of the
    // descriptors its formula names. -1 bad index (outputs untouched), -2 a virtual
    // descriptor not (fully) resolvable, 0 otherwise.
    int32_t SpectralRange(int32_t idx, double& RangeLow, double& RangeHigh) const;
    // Union over the descriptors of one content type (all for ctUndefined); -1 none of
    // that type, -2 some not resolvable, 0 otherwise.
    int32_t SpectralRange(TLayerType SpecType, double& RangeLow, double& RangeHigh) const;

    // Sets each descriptor's group from the cube's layer groups (0 where the cube has no
    // group of that content type and derivative order); false when one had none.
    bool AssignGroups(const TMetaData& MetaData);

    // Writes the set file (version 18) atomically and remembers FName; EInOutError on
    // failure.
    void Save(const std::string& FName);
    // Reads a set file (text versions 12 .. 18, binary version 12). 0 and the number of
    // descriptors taken, or -1 binary file of version 13 .. 18, -3 no file name or
    // version above 18, -4 file missing, empty or version 0, -5 version below 12; the
    // set is then empty. Malformed integers raise EConvertError, read failures
    // EInOutError (the set is left empty).
    int32_t LoadUnchecked(const std::string& FName, int32_t& SpdcCount);
    // As LoadUnchecked, from the bytes of a file.
    int32_t LoadFromBytes(std::string_view Bytes, int32_t& SpdcCount);

private:
    void ReadText(std::string_view Bytes, int version);
    void ReadBinary(std::string_view Bytes);

    std::vector<std::unique_ptr<TSpdc>> FSpecDCs;
    std::string FSpdcFName;
    mutable std::unique_ptr<TSpdc> FEmptySpdc;
};

}  // namespace velt
