// Spectra collections: spectra of pixels, areas, polygons, cluster means and references
// taken from a data cube, with classes, flags, categories, a copy of the cube's spectral
// calibration, and their text file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/bm_axiscalib.h"
#include "core/bm_defs.h"
#include "platform/component.h"
#include "platform/containers.h"
#include "platform/events.h"
#include "platform/featmatrix.h"

namespace velt {

class TMetaData;
class TSpCollLineReader;  // the file reader's line source (bm_speccoll_file.cpp)

// Kind of a collection entry; the ordinals are stored in memory only, the file uses the
// names ("ciPixel" ...).
enum TSpCollItemType : uint8_t { ciPixel, ciCircArea, ciPolygon, ciReference, ciClustMean };
constexpr int kSpCollItemTypeCount = 5;
extern const char* const SpCollItemTypeNames[kSpCollItemTypeCount];

constexpr int kSpCollNumClasses = 128;             // classes 0 .. 127
constexpr int kSpCollNumFlags = 16;                // flag names 0 .. 15
constexpr uint32_t kSpCollDelMark = 0x80000000u;   // item is marked for deletion
constexpr uint32_t kSpCollImported = 0x40000000u;  // item came from another collection
// Largest number of layers a collection file may declare; beyond it Load refuses the
// file instead of allocating calibration containers for it.
constexpr int32_t kSpCollMaxLayers = int32_t{1} << 20;
// Bytes Load reads at a time.
constexpr size_t kSpCollLoadWindow = size_t{4} << 20;

// One spectrum of a collection with its origin, class, caption, categories and flags.
class TSpCollItem : public TComponent {
public:
    explicit TSpCollItem(TComponent* AOwner = nullptr);
    ~TSpCollItem() override;
    std::string ClassName() const override { return "TSpCollItem"; }

    // Copies every field including ItemId; other classes raise EConvertError.
    void Assign(const TComponent& Source) override;
    // Back to the values after construction (type ciPixel, everything 0 or empty).
    void Clear();

    int32_t ItemId() const { return FItemId; }
    TSpCollItemType CItemType() const { return FCItemType; }
    void SetCItemType(TSpCollItemType v) { FCItemType = v; }
    int32_t PosX() const { return FPosX; }
    void SetPosX(int32_t v) { FPosX = v; }
    int32_t PosY() const { return FPosY; }
    void SetPosY(int32_t v) { FPosY = v; }
    int32_t PosT() const { return FPosT; }
    void SetPosT(int32_t v) { FPosT = v; }
    // Circle radius (ciCircArea), number of vertices (ciPolygon) or of averaged spectra
    // (ciClustMean).
    int32_t RadMeanSize() const { return FRadMeanSize; }
    void SetRadMeanSize(int32_t v) { FRadMeanSize = v; }
    // Polygon outline: steps from each vertex to the next, (0, 0) steps left out.
    const std::vector<TPoint>& Boundary() const { return FBoundary; }
    void SetBoundary(std::vector<TPoint> v) { FBoundary = std::move(v); }
    int32_t ClassNr() const { return FClassNr; }
    void SetClassNr(int32_t v) { FClassNr = v; }
    const std::string& Caption() const { return FCaption; }
    void SetCaption(std::string v) { FCaption = std::move(v); }
    uint32_t StatFlg() const { return FStatFlg; }
    void SetStatFlg(uint32_t v) { FStatFlg = v; }
    TDateTime TimeStamp() const { return FTimeStamp; }
    void SetTimeStamp(TDateTime v) { FTimeStamp = v; }

    // Categories: entries "<" number "=" value ">", with "<" and ">" of a value stored
    // as "&lt;" and "&gt;".
    const std::string& AllCats() const { return FCategs; }
    void SetAllCats(std::string catstring) { FCategs = std::move(catstring); }
    // Value of category catix (unescaped); "" when it has no entry.
    std::string GetCateg(int32_t catix) const;
    // Replaces the entry of catix by catval (escaped) at the end; an empty value removes it.
    void SetCateg(int32_t catix, std::string_view catval);

    // Spectrum and standard deviation, 0-based; outside reads 0, writes are ignored.
    double GetSpecVal(int32_t idx) const;
    void SetSpecVal(int32_t idx, double Value);
    double GetStdDevVal(int32_t idx) const;
    void SetStdDevVal(int32_t idx, double Value);
    int32_t SpecLength() const { return static_cast<int32_t>(FSpectrum.size()); }
    // Resizes spectrum and standard deviation together (new values 0); negative: ignored.
    void SetSpecLength(int32_t n);
    const TDoubleArray& SpectrumAsArray() const { return FSpectrum; }
    void SetSpectrumAsArray(TDoubleArray v) { FSpectrum = std::move(v); }
    const TDoubleArray& StdDevAsArray() const { return FStdDev; }
    void SetStdDevAsArray(TDoubleArray v) { FStdDev = std::move(v); }
    void FillSpecData(double SpecVal, double StdDevVal);
    void ReverseSpecData();

    // Fillers: type, position, class, caption, categories, flags 0, time stamp now and
    // copies of the values (standard deviation zeros for a pixel, the first
    // Length(Spec) values of SDev for a circle).
    void SetSpecOfPixel(int32_t ix, int32_t iy, int32_t it, int32_t cl, const std::string& capt,
                        const std::string& catstring, const TDoubleArray& Spec);
    void SetSpecOfCircArea(int32_t ix, int32_t iy, int32_t it, int32_t cl, int32_t rad,
                           const std::string& capt, const std::string& catstring,
                           const TDoubleArray& Spec, const TDoubleArray& SDev);
    // Polyg: the vertices; position := first vertex, RadMeanSize := their number.
    void SetSpecOfPolygonArea(int32_t it, int32_t cl, const std::string& capt,
                              const std::string& catstring, const std::vector<TPoint>& Polyg,
                              const TDoubleArray& Spec, const TDoubleArray& SDev);

private:
    friend class TSpecCollection;

    int32_t FItemId = 0;
    TSpCollItemType FCItemType = ciPixel;
    int32_t FPosX = 0, FPosY = 0, FPosT = 0;
    int32_t FRadMeanSize = 0;
    std::vector<TPoint> FBoundary;
    int32_t FClassNr = 0;
    std::string FCaption;
    std::string FCategs;
    uint32_t FStatFlg = 0;
    TDoubleArray FSpectrum;
    TDoubleArray FStdDev;
    TDateTime FTimeStamp = 0.0;
};

// Calibration of one layer as a collection keeps it: the parameters (see TAxisCalib) and
// the layer's properties.
struct TSpCollLayerCalib : TCalibParams {
    bool Reversed = false;
    TLayerType LayerType = ctUndefined;
    int32_t Derivative = 0;
    int32_t GroupNr = 1;
    bool operator==(const TSpCollLayerCalib&) const = default;
};

class TSpecCollection : public TComponent {
public:
    explicit TSpecCollection(TComponent* AOwner = nullptr);
    ~TSpecCollection() override;
    std::string ClassName() const override { return "TSpecCollection"; }

    // Copies everything but FCalibWasInit from another collection (items as fresh
    // copies); other classes raise EConvertError.
    void Assign(const TComponent& Source) override;
    // Empties file name, items and category definitions; default flag names, class names
    // and identifiers. The calibration and CalibWasInit stay.
    void Clear();

    const std::string& VeltFName() const { return FVeltFName; }
    void SetVeltFName(std::string v) { FVeltFName = std::move(v); }

    // ---- Items (0-based) ----
    int32_t NSpectra() const { return static_cast<int32_t>(FItems.size()); }
    // The item at idx. Out of range: an empty item that belongs to no collection (one
    // scratch object of this collection, emptied on every such call).
    TSpCollItem* GetItem(int32_t idx);
    const TSpCollItem* GetItem(int32_t idx) const;
    // Stores Item at idx (the previous item is freed) and owns it; ignored out of range.
    // Item must not have an owner.
    void SetItem(int32_t idx, std::unique_ptr<TSpCollItem> Item);

    // Appenders; results are the new item's index or a negative code.
    int32_t AddSpecOfPixel(int32_t ix, int32_t iy, int32_t it, int32_t cl, const std::string& capt,
                           const std::string& catstring, const TDoubleArray& Spec);
    // -1 when Spec and SDev differ in length.
    int32_t AddSpecOfCircArea(int32_t ix, int32_t iy, int32_t it, int32_t cl, int32_t RadMeanSize,
                              const std::string& capt, const std::string& catstring,
                              const TDoubleArray& Spec, const TDoubleArray& SDev);
    // -2 fewer than 3 vertices; else -1 when Spec and SDev differ in length.
    int32_t AddSpecOfPolygonArea(int32_t it, int32_t cl, const std::string& capt,
                                 const std::string& catstring, const std::vector<TPoint>& Polyg,
                                 const TDoubleArray& Spec, const TDoubleArray& SDev);
    // -1 when Spec and SDev differ in length.
    int32_t AddSpecOfClustMean(int32_t it, int32_t cl, int32_t NSpec, const std::string& capt,
                               const std::string& catstring, const TDoubleArray& Spec,
                               const TDoubleArray& SDev);
    // Appends a copy of Item (standard deviation cut or padded to the spectrum's length).
    int32_t AddItem(const TSpCollItem& Item);

    // Index of the first item with that identifier, -1 if none.
    int32_t IndexOfSpec(int32_t ItemID) const;
    // Index of the first item whose class identifier equals ClassID ignoring case; items
    // with a class number outside 0 .. 127 never match. -1 if none.
    int32_t FirstSpecWithClassID(std::string_view ClassID) const;

    // -1 index out of range, else 0.
    int32_t MarkForDeletion(int32_t ItemIdx, bool DelMark);
    // Removes the marked items; the number of items left.
    int32_t DeleteMarkedItems();
    // -1 index out of range, else 0.
    int32_t DeleteItemByIndex(int32_t ItemIdx);
    // -2 no item with that identifier, else 0.
    int32_t DeleteItemByItemId(int32_t ItemId);

    // ---- Classes (0 .. 127) and flags (0 .. 15); "" outside, writes there ignored ----
    std::string GetClassName(int32_t ix) const;
    void SetClassName(int32_t ix, const std::string& v);
    std::string GetClId(int32_t ix) const;
    void SetClId(int32_t ix, const std::string& v);
    std::string GetFlagName(int32_t ix) const;
    void SetFlagName(int32_t ix, const std::string& v);

    // ---- Category definitions: one feature of SpCollFeats per category ----
    TFeatureMatrix SpCollFeats;
    // 1-based index of the first definition with that number / name (case ignored); -1.
    int32_t FindCategByNum(int32_t CatNum) const;
    int32_t FindCategByName(std::string_view CatName) const;

    // ---- Calibration copy of the cube's spectral axis (layers 1 .. NLayers) ----
    // Copies the layer axis of SourceMData and sets CalibWasInit.
    void InitCalib(const TMetaData& SourceMData);
    // Writes the copy back into the layer axis of TargetMData.
    void CopyWLSclParsToMetaData(TMetaData& TargetMData) const;
    bool CalibWasInit() const { return FCalibWasInit; }
    int32_t NLayers() const { return static_cast<int32_t>(FLayerCType.size()); }
    // Resizes every calibration container to n layers (new layers all 0, type
    // ctUndefined, group 0); the pieces are not recomputed.
    void SetNLayers(int32_t n);
    // Parameters of one layer (defaults outside) / writes them (ignored outside).
    TSpCollLayerCalib LayerCalib(int32_t Layer) const;
    void SetLayerCalib(int32_t Layer, const TSpCollLayerCalib& c);
    // Splits the layers into pieces of equal parameters and groups; number of pieces.
    int32_t RecalcCalibPieces();
    int32_t NumCalPieces() const { return FCalib.NumPieces; }
    // Row p: first layer, smaller wavelength, last layer, larger wavelength.
    const TMatrix& CalPcsLimits() const { return FCalib.PcsLimits; }

    // Forward calibration of a layer (clamped to 1 .. NLayers).
    double IndexToWL(int32_t index) const;
    // Inverse calibration with the parameters of the group's first layer: -1 for grp <= 0
    // or an unused group; results clamped to +-2147483647.
    int32_t WLToIndex(double wl, int32_t grp, double& resid) const;
    int32_t WLToIndexRounded(double wl, int32_t grp) const;
    // Reversed-axis bit of the group's first layer; false for an unused group.
    bool ReversedScale(int32_t group) const;
    int32_t FirstIndexOfGroup(int32_t grp) const;  // 0 if none
    // First layer of the group and the end of the unbroken run that starts there; false
    // (with 1 and NLayers) when no layer carries it.
    bool ObtainGroupLayerLimits(int32_t Group, int32_t& FirstLayer, int32_t& LastLayer) const;
    // Group of the first layer of that type and derivative order, with the limits of its
    // run; -1 (outputs unchanged) if none.
    int32_t FindGroupByType(TLayerType Spectype, int32_t DerivOrder, int32_t& FirstLayer,
                            int32_t& LastLayer) const;
    TLayerType GetLayerType(int32_t Layer) const;  // ctUndefined outside
    void SetLayerType(int32_t Layer, TLayerType v);
    int32_t GetGroupNr(int32_t Layer) const;  // 0 outside
    void SetGroupNr(int32_t Layer, int32_t v);

    // Copies the items with the identifiers in SpecList from Source, mapping their layers
    // through the wavelengths onto this collection's layers; imported items carry flag
    // bit 30. The number of items imported.
    int32_t ImportFromAnotherSpColl(const TSpecCollection& Source, const TIntArray& SpecList);

    // ---- File ----
    // 0, or -1 (nothing written) when InitCalib never ran. EInOutError when writing fails;
    // the previous file then stays as it was. A second thread formats part of the items
    // while FeedBack runs: FeedBack must not change the collection.
    int32_t Save(const std::string& FName, const TOnPercentDoneEvent& FeedBack = nullptr) const;
    // The bytes Save writes (same rule for -1: an empty result and false).
    bool SaveToBytes(std::string& Out, const TOnPercentDoneEvent& FeedBack = nullptr) const;
    // Number of items read; -1 when the file does not exist (the collection is cleared).
    // Malformed numbers, and counts the file cannot hold, raise EConvertError; read
    // failures EInOutError, and so does a file that ends before the items its "iscNItems"
    // announces (a file without that key is read as it is). The collection then keeps what
    // was read up to there.
    int32_t Load(const std::string& FName, const TOnPercentDoneEvent& FeedBack = nullptr);
    // As Load, reading the file through a window of about WindowBytes (Load:
    // kSpCollLoadWindow); the window grows where a line is longer. The result does not
    // depend on the size.
    int32_t LoadInWindows(const std::string& FName, size_t WindowBytes,
                          const TOnPercentDoneEvent& FeedBack = nullptr);
    int32_t LoadFromBytes(std::string_view Bytes, const TOnPercentDoneEvent& FeedBack = nullptr);
    // -1 when the file does not exist; else 0 with the values of "iscNItems" and
    // "iscVeltFName" (0 and "" when absent).
    int32_t LoadHeader(const std::string& FName, int32_t& NSpectra, std::string& VeltFName) const;
    static int32_t LoadHeaderFromBytes(std::string_view Bytes, int32_t& NSpectra,
                                       std::string& VeltFName);

private:
    void CopyCalibFrom(const TSpecCollection& Src);
    void RestoreDefaultNames();
    int32_t AppendNew(std::unique_ptr<TSpCollItem> it, bool FirstGetsOne);
    // Layers of the unbroken run of group g that starts at layer f.
    int32_t RunEnd(int32_t f) const;
    void ReadCalibLines(const std::vector<std::string_view>& lines);
    int32_t LoadLines(TSpCollLineReader& rd, const TOnPercentDoneEvent& FeedBack);
    // Steps of LoadLines: the keys of the collection and of its items, and the lines that
    // follow some of them.
    struct TCollReadState;
    bool ReadCollKey(int key, std::string_view value, TSpCollLineReader& rd, TCollReadState& st);
    void ReadClassIdLines(int32_t n, TSpCollLineReader& rd);
    void ReadFlagNameLines(int32_t n, TSpCollLineReader& rd);
    void ReadCatDefLines(int32_t m, TSpCollLineReader& rd);
    void ReadItemKey(int key, std::string_view value, TSpCollLineReader& rd, TCollReadState& st,
                     const TOnPercentDoneEvent& FeedBack);
    void ReadBoundaryLines(std::string_view value, TSpCollLineReader& rd, TCollReadState& st);
    void ReadSpectrumLines(std::string_view value, TSpCollLineReader& rd, TCollReadState& st);
    void EndItem(TCollReadState& st);
    // EInOutError naming the missing items when fewer than Announced (>= 0) were read.
    void CheckAnnouncedItems(int32_t Announced) const;
    // Everything before the first spectrum block / the block of item i (1-based).
    void WriteFileHeader(std::string& Out) const;
    void WriteFileItem(int32_t i, std::string& Out) const;

    std::string FVeltFName;
    std::vector<std::unique_ptr<TSpCollItem>> FItems;
    mutable TSpCollItem FNullItem;
    std::array<std::string, kSpCollNumClasses> FClassIds;
    std::array<std::string, kSpCollNumClasses> FClassNames;
    std::array<std::string, kSpCollNumFlags> FFlagNames;

    TAxisCalib FCalib;  // the layer axis: parameters per layer and pieces
    TBitFld FReverseFlag;
    std::vector<TLayerType> FLayerCType;  // 0-based storage
    TIntArray FDerivative;                // 0-based storage
    TIntVector FGroupNr;
    bool FCalibWasInit = false;
};

}  // namespace velt
