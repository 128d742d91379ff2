// Metadata of one hyperspectral data cube: sizes, layer groups, axis calibration, pixel
// masks and attributes, photos, linked files, processing protocol and file bookkeeping.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/bm_axiscalib.h"
#include "core/bm_defs.h"
#include "platform/component.h"
#include "platform/containers.h"

namespace velt {

constexpr int kMaxPhotos = 10;       // photos are numbered 1 .. 10
constexpr int kMaxLinkedFiles = 10;  // linked-file slots 1 .. 10
constexpr int kNumPixMasks = 32;     // masks 1 .. 32; mask k is bit k-1 of the mask word
constexpr int kNumPixAttribs = 128;  // attribute values 0 .. 127
constexpr int kNumAttribLayers = 4;  // attribute layer k is byte k-1 of the attribute word
constexpr int kMaxLabelChars = 255;  // labels are single-byte strings of at most 255 chars

// One parameter of the four axis calibrations under a name of its own: with
// TAxisCalibField<TVector, &TAxisCalib::Offset> SclOffset, SclOffset[dimL] is
// Calib[dimL].Offset.
template <typename T, T TAxisCalib::*Field>
class TAxisCalibField {
public:
    explicit TAxisCalibField(std::array<TAxisCalib, 4>& Calib) : FCalib(Calib) {}
    TAxisCalibField(const TAxisCalibField&) = delete;
    TAxisCalibField& operator=(const TAxisCalibField&) = delete;
    T& operator[](size_t d) { return FCalib[d].*Field; }
    const T& operator[](size_t d) const { return FCalib[d].*Field; }

private:
    std::array<TAxisCalib, 4>& FCalib;
};

// One photo of the sample, tied to the cube by calibration points.
struct TPhotoInfo {
    std::string FName;  // file name, normally without directory (the photo lies in DataFPath)
    int32_t Layer = 1;  // layer of the cube the photo belongs to
    int32_t TSlot = 1;  // time slot the photo belongs to
    // The matrices exist only once needed (absent = "no matrix").
    std::optional<TMatrix> CalPoints;  // 4 x points: cube X, cube Y, photo X, photo Y
    std::optional<TMatrix> PTF;        // 3 x 2: photo -> cube; row 1 cube X, row 2 cube Y
    std::optional<TMatrix> PTFInv;     // 3 x 2: cube -> photo; row 1 photo X, row 2 photo Y
    double RsqrX = 0.0;  // squared correlation of the cube-X row of PTF; 0 when not fitted
    double RsqrY = 0.0;  // the same for the cube-Y row
};

// Reader and writer of the attribute map file (".pcmp"), usable on any integer array.
// Writer: -1 without writing when the array has no columns or rows or FName is empty,
// -2 when writing fails, else 0. IdText loses every character below code 32.
int32_t WritePixAttribMapFile(const TInt2DArray& A, const std::string& FName,
                              const std::string& IdText);
// The bytes the writer puts into the file.
std::string FormatPixAttribMap(const TInt2DArray& A, const std::string& IdText);
// Reader: 0 and A sized columns x rows and filled; -2 when the size line is not two
// fields; -1 when reading fails (missing file, malformed or truncated data, sizes that
// the input cannot hold). A is unchanged on any error.
int32_t ReadPixAttribMapFile(const std::string& FName, TInt2DArray& A);
int32_t ParsePixAttribMap(std::string_view bytes, TInt2DArray& A);

class TMetaData : public TComponent {
public:
    explicit TMetaData(TComponent* AOwner = nullptr);
    ~TMetaData() override;

    std::string ClassName() const override { return "TMetaData"; }

    // ---- Lifecycle and bulk operations ----

    // Sets the four sizes and resizes every per-axis, per-layer and per-pixel container;
    // piece limits are not touched (follow with Clear or ClearSclParams).
    void ResizeContainers(int32_t NrOfColumns, int32_t NrOfRows, int32_t NrOfLayers,
                          int32_t NrOfTimeSlots);
    // Identity calibration, empty labels and names, groups 1, no photos, default axis
    // names, current date, TilePos (-1, -1).
    void Clear();
    // Copies everything except TilePos from another TMetaData; EConvertError otherwise.
    void Assign(const TComponent& Source) override;
    // ResizeContainers to the source's sizes, then copies like Assign except linked files.
    void Clone(const TMetaData& SrcMetaData);
    // 0 when the sizes agree with the cube; else -1 (X), -2 (Y), -3 (L), -4 (T) for the
    // last disagreeing axis.
    int32_t CheckMetaDataCubeCompatibility(const TMat4D& Cube) const;

    // ---- Sizes (setting a size resizes nothing) ----
    int32_t SizeX() const { return FSizeX; }
    int32_t SizeY() const { return FSizeY; }
    int32_t SizeL() const { return FSizeL; }
    int32_t SizeT() const { return FSizeT; }
    void SetSizeX(int32_t v) { FSizeX = v; }
    void SetSizeY(int32_t v) { FSizeY = v; }
    void SetSizeL(int32_t v) { FSizeL = v; }
    void SetSizeT(int32_t v) { FSizeT = v; }
    int32_t CubeSize(TDims dim) const;
    TPoint TilePos() const { return FTilePos; }
    void SetTilePos(TPoint p) { FTilePos = p; }

    // ---- Layer properties (layers 1 .. SizeL) ----

    // Keyword + " [" + world coordinate (2 decimals) + " " + label + "]"; "" outside.
    std::string LayerName(int32_t LayerIdx) const;
    // Caption of the content type, + "/" n ".dv" for derivative order n > 0;
    // "undefined" outside 1 .. SizeL.
    std::string LayerTypeCaption(int32_t LayerIdx) const;
    // IsLineSpecType of the layer's content type (an index outside becomes 1).
    bool LayerRequiresLineSpec(int32_t Layer) const;
    // First layer of type ctBwImg, 0 if none.
    int32_t FindBwImageLayer() const;

    // ---- Layer groups (group numbers 1 .. 4; 0 = all layers where stated) ----
    bool GroupIsUsed(int32_t grp) const;
    int32_t HighestGroupNr() const;       // 0 when no layer has a positive number
    int32_t FirstAvailableGroup() const;  // smallest unused of 1 .. 4; 0 when all used
    void ReassignGroupNumbers();          // positive numbers renumbered in order of appearance
    int32_t FirstIndexOfGroup(int32_t grp) const;  // 0 if none
    TLayerType ContentTypeOfGroup(int32_t grp) const;
    int32_t GroupNrOfContentType(TLayerType ct, int32_t DerivOrder) const;  // -1 if none
    // 0 with the first and last layer of the group; -1 with 1 and SizeL when unused.
    int32_t ObtainGroupLayerLimits(int32_t Group, int32_t& FirstLayer, int32_t& LastLayer) const;
    // 0 with the world coordinates of the first layer and the end of its contiguous run;
    // -1 (outputs unchanged) when unused.
    int32_t ObtainGroupSpectralLimits(int32_t Group, double& RangeLow, double& RangeHigh) const;
    bool ReversedLayers(int32_t grp) const;
    // Distinct group numbers among the layers of the range (0 counts); EVeltrano for a
    // number outside 0 .. 255.
    int32_t CountSpectralGroups(int32_t FirstLayer, int32_t LastLayer) const;
    // Sets type, derivative order, label and reversal of every layer of a group
    // (grp 0 = all layers). -1 grp outside 0 .. 4; -2 grp unused.
    int32_t SetLayerPropsOfGroup(int32_t grp, TLayerType LType, int32_t DerivOrder,
                                 const std::string& LCaption, bool ReverseAxis);

    // ---- Calibration ----

    // Forward calibration; the index is clamped to the axis and read from the lookup
    // table, which is rebuilt first when IxLUTValid is false.
    double IndexToWorld(TDims dim, int32_t index) const;
    // Forward calibration of a real index, computed directly.
    double IndexToWorld(TDims dim, double rIndex) const;
    // Inverse calibration; grp matters on the layer axis only (-1 there when no piece of
    // the group lies at or below coord). Results are clamped to +-2147483647.
    int32_t WorldToIndex(TDims dim, double coord, int32_t grp) const;
    int32_t WorldToIndex(TDims dim, double coord, int32_t grp, double& resid) const;
    // WorldToIndex plus the residual rounded half to even.
    int32_t WorldToIndexRounded(TDims dim, double coord, int32_t grp) const;
    // Identity parameters on the whole axis, one piece.
    void ClearSclParams(TDims dim);
    // Identity parameters on the layers FirstLayer .. LastLayer, then RecalcCalibPieces.
    void ClearLayerSclParams(int32_t FirstLayer, int32_t LastLayer);
    // Splits the axis into pieces of equal parameters (and groups); number of pieces.
    int32_t RecalcCalibPieces(TDims dim);

    // Calibration fitting and unit sizes.
    // Fits forward and inverse parameters of indices FirstIx .. LastIx to Data
    // (Data[i-1] is the world coordinate of index i). 0, or -1 bad orders, -2 bad
    // indices, -3 FirstIx >= LastIx, -4 LastIx beyond the axis (last failing check).
    int32_t CalibrateFromData(TDims Dim, int32_t FirstIx, int32_t LastIx, int32_t POrderFw,
                              int32_t POrderBw, const TDoubleArray& Data);
    // Inverse calibration of the X or Y axis fitted to its forward calibration; 0, -1 fit
    // failed, -2 near-singular. Other axes: nothing, 0.
    int32_t CalcInverseCalib(TDims dd);
    // World distance between index and index+1 of an axis.
    double UnitSize(TDims dim, int32_t index) const;
    // Pixel size along a slope (radians) in the image plane.
    double UnitSizeXY(double Slope, int32_t index) const;
    // Pixel size along the direction (LdX, LdY).
    double UnitSizeXY(double LdX, double LdY, int32_t index) const;

    // ---- Pixel masks (positions 1-based; outside reads 0, writes are ignored) ----
    uint32_t PixMask(int32_t PosX, int32_t PosY) const;
    void SetPixMask(int32_t PosX, int32_t PosY, uint32_t v);
    std::string PixMaskNames(int32_t mskix) const;  // "" outside 1 .. 32
    void SetPixMaskNames(int32_t mskix, const std::string& v);
    // Read-only view of the mask words, [x-1][y-1].
    const TInt2DArray& PixMaskArray() const { return FPixMask; }

    // First unnamed slot: bits cleared, named MaskName ("Pixel Mask" when empty); the
    // slot, 0 when all 32 are named.
    int32_t AddPixMask(const std::string& MaskName);
    bool DeletePixMask(int32_t ixMask);    // false outside 1 .. 32
    int32_t ClearPixMask(int32_t ixMask);  // -1 outside 1 .. 32
    void FillPixMask(uint32_t MaskValue);
    void ResetPixMask();                    // names emptied, words 0
    int32_t InvertPixMask(int32_t ixMask);  // -1 outside or unnamed
    // -1 source outside or unnamed; -2 destination outside.
    int32_t CopyPixMask(int32_t Source, int32_t Destination);
    // Combines masks (-k = complement of mask k) into Destination. -1 bad or unnamed
    // source, -3 source equals destination (the last offending entry wins), -2 bad or
    // unnamed destination; -1 for an empty list.
    int32_t CombinePixMasks(const TIntArray& SourceMasks, int32_t Destination,
                            TMaskCombination Combination);
    // Sets mask bits from a comparison of DataArray with Threshold; NumPixels := hits.
    // -1 mask outside 1 .. 32, -2 DataArray not SizeX x SizeY, -3 range compare modes.
    int32_t PixMaskByThreshold(int32_t Mask, const TDouble2DArray& DataArray, double Threshold,
                               TCompareMode CompareMode, TMaskOp MaskOp, int32_t& NumPixels);
    // -1 outside or unnamed (MaskArray then all false).
    int32_t GetMaskArray(int32_t ixMask, TBool2DArray& MaskArray) const;
    // -1 outside or unnamed; -2 wrong dimensions.
    int32_t SetMaskArray(int32_t ixMask, const TBool2DArray& MaskArray);
    // -2 BitPlane or MaskIx outside 1 .. 32; -1 wrong dimensions.
    int32_t CopyBitPlaneToPixMask(const TInt2DArray& PixArray, int32_t BitPlane, int32_t MaskIx);
    int32_t CopyArrayToPixMask(const TInt2DArray& PixArray, uint32_t TransferMask);  // -1 dims
    int32_t CopyPixMaskToArray(TInt2DArray& PixArray, uint32_t TransferMask) const;  // -1 dims
    // Pixels whose mask word has none of the bits of Bitmask.
    int32_t CountPixMaskZeros(uint32_t Bitmask) const;
    // Bounding box (1-based) of the set pixels; -1 outside or unnamed.
    int32_t PixMaskExtents(int32_t Mask, TRect& Extents) const;
    int32_t FindPixMaskByName(const std::string& MaskName) const;  // case-insensitive; 0 none
    int32_t FindFirstPixMask() const;                              // first named mask, 0 if none
    int32_t FindNextMaskLayer(int32_t StartIx) const;              // first named mask after StartIx
    int32_t CountBadPixLayer() const;                              // number of named masks
    // Clears the list and adds "[k] name" for every named mask.
    void RetrieveBadPixelMasks(std::vector<std::string>& SLBadPixMasks) const;

    // ---- Pixel attributes ----
    int32_t PixAttrib(int32_t AttribLayer, int32_t PosX, int32_t PosY) const;  // byte of layer 1..4
    void SetPixAttrib(int32_t AttribLayer, int32_t PosX, int32_t PosY, int32_t v);
    int32_t PixAttribRaw(int32_t PosX, int32_t PosY) const;
    void SetPixAttribRaw(int32_t PosX, int32_t PosY, int32_t v);  // stored AND $7F7F7F7F
    std::string PixAttribNames(int32_t Attrib) const;             // "" outside 0 .. 127
    void SetPixAttribNames(int32_t Attrib, const std::string& v);
    // Read-only view of the attribute words, [x-1][y-1].
    const TInt2DArray& PixAttribArray() const { return FPixelAttrib; }

    // -2 layer outside 1 .. 4; -1 value outside 0 .. 127.
    int32_t FillPixAttrib(int32_t AttribLayer, int32_t AttVal);
    void ResetPixAttrib();  // names emptied, words 0
    // Adds Delta (clamped to +-127) to the values of a layer (0 = all), clamped to 0 .. 127;
    // with ShiftNames the value names move along.
    void ShiftPixAttrib(int32_t AttribLayer, int32_t Delta, bool ShiftNames);
    // Renumbers the values in use so that they are consecutive, keeping their order.
    void PurifyPixAttrib();
    // Layer 0: whole words; 1 .. 4: that layer's values. -1 layer outside 0 .. 4.
    int32_t CopyPixAttribToArray(int32_t AttribLayer, TInt2DArray& Dest) const;
    // -2 layer outside 0 .. 4; -1 wrong dimensions (wins when both apply).
    int32_t CopyPixAttribFromArray(int32_t AttribLayer, const TInt2DArray& Src);
    // Transposes the mask and attribute arrays; sizes stay. Always true.
    bool PixMaskAttribTranspose();

    // ---- Side files ----

    // Writes the mask file (".imsk") with the text "$VELTMASK:" + DataFName when the mask
    // array has columns; EInOutError when writing fails.
    void SavePixMask(const std::string& FName) const;
    // The bytes SavePixMask writes.
    std::string FormatPixMaskFile() const;
    // Reads a mask file. 0; -1 file rejected (masks unchanged); -2 other dimensions than
    // SizeX x SizeY (masks unchanged). EInOutError when the file cannot be read.
    int32_t LoadPixMask(const std::string& FName, std::string& DataID);
    int32_t LoadPixMaskFromBytes(std::string_view bytes, std::string& DataID);
    // Attribute map file of the attribute array (see WritePixAttribMapFile / Parse...).
    int32_t SavePixAttribMap(const std::string& FName, const std::string& IdText) const;
    int32_t LoadPixAttribMap(const std::string& FName);
    int32_t LoadPixAttribMapFromBytes(std::string_view bytes);

    // ---- Metadata file and protocol ----

    // Writes the ".velt" file FName and its side files, copies the photos, then
    // ExtractAndSetFileInfo. 0; -2 mask file failed; -1 attribute map failed.
    int32_t SaveMetaData(const std::string& FName);
    // Version and sizes from the ".velt" file beside FName; 0, or -1 unreadable.
    int32_t ReadMetaHeader(const std::string& FName, int32_t& Version, int32_t& NrOfColumns,
                           int32_t& NrOfRows, int32_t& NrOfLayers, int32_t& NrOfTimeSlots);
    // Reads the whole metadata file; 0, or -1 .. -6 as documented for the format.
    int32_t Load(const std::string& FName);
    // Clears SL and adds the axis property lines of axis dd.
    void GetAxProps(TDims dd, std::vector<std::string>& SL) const;
    // DataFPath := directory of FName (with separator), DataFName := its file name.
    void ExtractAndSetFileInfo(const std::string& FName);
    // DFileDate as yyyy-mm-dd hh:nn:ss.
    std::string DFileDateAsString() const;
    // Starts a fresh protocol document with one entry.
    void InitProtocol(const std::string& Statement, const std::vector<std::string>& Params);
    // Inserts a time-stamped entry directly after "<body>" (newest first).
    void AddToProtocol(const std::string& Statement, const std::vector<std::string>& Params);
    // Body of the protocol as HTML, or as plain text.
    std::string GetProtocol(bool AsHTML) const;

    // ---- Photos (numbered 1 .. NumPhotos) ----

    // New photo from a ".jpg" in DataFPath; its number, or -3 other directory, -2 not
    // ".jpg", -1 missing file.
    int32_t AddPhoto(const std::string& FName);
    // Drops photos whose file is missing from DataFPath; the rest move down.
    void CleanupPhotoList();
    // Replaces the photos by independent copies of Src's photos.
    void ClonePhotoInfo(const TMetaData& Src);
    // Photo pixel -> cube position through PTF; zeros for an unknown photo or no PTF.
    void ConvertPhotoToHSICoords(int32_t PhotIx, int32_t PhotX, int32_t PhotY, double& hsiX,
                                 double& hsiY) const;
    // Cube position -> photo pixel through PTFInv (rounded half to even); zeros likewise.
    void ConvertHSItoPhotoCoords(int32_t PhotIx, double hsiX, double hsiY, int32_t& PhotX,
                                 int32_t& PhotY) const;
    // Fits PTF, PTFInv, RsqrX and RsqrY of a photo from its calibration points.
    void FitPhotoTransforms(int32_t PhotIx);

    // ---- Metadata file from memory (readers take bytes as well as a path) ----
    // The bytes SaveMetaData writes into the ".velt" file (Windows-1252, CR LF).
    std::string FormatMetaData() const;
    // Load from the bytes of a ".velt" file; FName is the file they stand for (its
    // directory locates the photos and the attribute map file). Results as Load.
    int32_t LoadFromBytes(std::string_view bytes, const std::string& FName);

    // ---- Public fields ----
    std::string DataFName;  // file name of the metadata file, without directory
    std::string DataFPath;  // its directory, with trailing separator
    TDateTime DFileDate = 0.0;
    std::string DFileAuthor;
    std::array<std::string, 4> DFileAxIds;  // axis names, by TDims
    std::string DFileSampleID;
    std::string DFileProtocol;  // HTML document
    TVeltFileType DFileType = iftStandard;
    std::string DataCubeCRC;  // only stored and copied
    std::string Certificate;  // only stored and copied

    // Calibration per axis, by TDims; whoever writes it directly sets IxLUTValid false.
    std::array<TAxisCalib, 4> Calib;
    // Its parameters under their own names, [axis]: forward calibration (elements 1 ..
    // axis size) and its coefficients c1 .. c6 (6 columns x one row per index) ...
    TAxisCalibField<TVector, &TAxisCalib::Offset> SclOffset{Calib};
    TAxisCalibField<TVector, &TAxisCalib::Factor> SclFactor{Calib};
    TAxisCalibField<TVector, &TAxisCalib::XShift> SclXShift{Calib};
    TAxisCalibField<TMatrix, &TAxisCalib::Coeffs> SclCoeffs{Calib};
    // ... and the inverse calibration, same shapes.
    TAxisCalibField<TVector, &TAxisCalib::OffsetInv> SclOffsetInv{Calib};
    TAxisCalibField<TVector, &TAxisCalib::FactorInv> SclFactorInv{Calib};
    TAxisCalibField<TVector, &TAxisCalib::XShiftInv> SclXShiftInv{Calib};
    TAxisCalibField<TMatrix, &TAxisCalib::CoeffsInv> SclCoeffsInv{Calib};
    std::array<TBitFld, 4> ReverseFlag;  // axis shown reversed at this index
    TIntArray Derivative;                // derivative order per layer, 0-based storage
    std::vector<TLayerType> LayerCType;  // content type per layer, 0-based storage
    TAxisCalibField<int32_t, &TAxisCalib::NumPieces> NumCalPieces{Calib};
    // Pieces per axis, one row each: first index, smaller world value, last index,
    // larger world value.
    TAxisCalibField<TMatrix, &TAxisCalib::PcsLimits> CalPcsLimits{Calib};
    TIntVector GroupNr;                      // group number per layer (1-based)
    std::array<TStringArray, 4> PropLabels;  // 1 column x one row per index
    TIntVector LayerTechData;                // technical data per layer (1-based)
    int32_t NumPhotos = 0;
    std::array<TPhotoInfo, kMaxPhotos + 1> Photos;             // 1 .. 10; [0] unused
    std::array<std::string, kMaxLinkedFiles + 1> LinkedFiles;  // 1 .. 10; [0] unused
    // The lookup tables match the calibration; whoever writes the calibration
    // containers directly sets it false.
    mutable bool IxLUTValid = false;

private:
    // Steps of LoadFromBytes: one key line (and the section lines it owns) at a time.
    struct TMetaReadState;
    int32_t ReadMetaKey(const std::string& key, const std::string& value, TMetaReadState& st);
    int32_t ReadAxisSizeKey(TDims d, const std::string& value);
    void ReadLayerTechSection(const std::vector<std::string>& lines);
    int32_t ReadPropsSection(TDims d, const std::vector<std::string>& lines, TMetaReadState& st);
    void ReadPhotosSection(const std::string& value, TMetaReadState& st);
    void ReadNamesSection(const std::string& key, const std::vector<std::string>& lines);
    int32_t ReadPixAttribsKey(const std::string& value, const std::string& FName);

    void RebuildIxLUT() const;
    void CopyFrom(const TMetaData& Src, bool WithLinkedFiles);
    // Photo records back to their empty state (names, layer/slot 1, no matrices).
    void ResetPhotoRecords();
    // Independent copies of Src's photo records and NumPhotos.
    void CopyPhotoRecords(const TMetaData& Src);
    TLayerType LayerTypeAt(int32_t layer) const;  // ctUndefined outside
    int32_t DerivativeAt(int32_t layer) const;    // 0 outside
    // True when A has the dimensions of the mask array and of SizeX x SizeY.
    template <typename T>
    bool MatchesPixelArray(const TArray2D<T>& A, const TInt2DArray& Own) const {
        return A.SizeX() == Own.SizeX() && A.SizeY() == Own.SizeY() && Own.SizeX() == FSizeX &&
               Own.SizeY() == FSizeY;
    }

    int32_t FSizeX = 0, FSizeY = 0, FSizeL = 0, FSizeT = 0;
    TPoint FTilePos;
    std::array<std::string, kNumPixAttribs> FPixAttNames;     // 0 .. 127
    TInt2DArray FPixelAttrib;                                 // SizeX x SizeY attribute words
    TInt2DArray FPixMask;                                     // SizeX x SizeY mask words
    std::array<std::string, kNumPixMasks + 1> FPixMaskNames;  // 1 .. 32; [0] unused
    mutable std::array<std::vector<double>, 4> FIxLUT;        // IxLUTDimX .. IxLUTDimT
};

// ---- Metadata file helpers that need no object ----
// Version (1 when absent) and sizes from the bytes of a ".velt" file, as ReadMetaHeader;
// 0, or -1 when the bytes cannot be read as a metadata file.
int32_t ParseMetaHeader(std::string_view bytes, int32_t& Version, int32_t& NrOfColumns,
                        int32_t& NrOfRows, int32_t& NrOfLayers, int32_t& NrOfTimeSlots);
// Largest axis and pixel count that LoadMetaDataFile sizes an object for: beyond them the
// mask and attribute planes alone would not fit in memory.
constexpr int32_t kMaxMetaAxis = int32_t{1} << 20;
constexpr int64_t kMaxMetaPixels = int64_t{1} << 31;
// True when every size is 0 .. kMaxMetaAxis and columns x rows at most kMaxMetaPixels.
bool MetaSizesInRange(int32_t x, int32_t y, int32_t l, int32_t t);
// Meaning of a result code of TMetaData::Load ("unknown key word" for -2, ...).
std::string MetaLoadCodeText(int32_t Code);
// Reads the ".velt" file beside FName into md the way every program opens one: the header's
// sizes (checked against kMaxMetaAxis and kMaxMetaPixels) size the object, then Load reads
// the file. 0, or Load's code (-4 also for an unreadable header, -5 for sizes out of range)
// with Reason set to the cause.
int32_t LoadMetaDataFile(const std::string& FName, TMetaData& md, std::string& Reason);
// Plain text of an HTML fragment, as the protocol shows it: lower-cased, character
// entities decoded, a CR LF for every <p>, <br>, <tr>, </ul> and <li> tag, other tags
// removed.
std::string HtmlToText(std::string_view html);

}  // namespace velt
