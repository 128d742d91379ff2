// Particle lists: 4-connected regions of one class found in classified images, with
// their label images, shape parameters, marks, quantities and features.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "particles/bm_particles_cfdata.h"
#include "particles/bm_particles_records.h"
#include "platform/component.h"
#include "platform/containers.h"
#include "platform/events.h"
#include "platform/featmatrix.h"

namespace velt {

class TMetaData;
struct TParticleFileRecord;

// Criterion of PruneParticles.
enum TPruneMode : uint8_t {
    pmSize,
    pmClassIx,
    pmLeftEdge,
    pmRightEdge,
    pmBottomEdge,
    pmTopEdge,
    pmCenterX,
    pmCenterY,
    pmLength,
    pmWidth,
    pmDirection,
    pmRelevance,
    pmAspectRatio
};

// Asked for the relevance of one pixel of an analysed image; Relevance comes in as 0.
using TOnPixelRelevanceRequest =
    std::function<void(TComponent* Sender, const TDouble2DArray& ClassifData, int32_t PixX,
                       int32_t PixY, double& Relevance)>;

// System marks of a particle; the other bits carry no meaning here and are preserved.
constexpr uint32_t DeleteMark = 0x80000000u;
constexpr uint32_t DoneMark = 0x40000000u;
constexpr uint32_t SelectedMark = 0x10000000u;

// Colour of class k (and of the background, k = 0) is entry k mod 32.
extern const std::array<TColor, 32> DefaultClassColors;

// What a particle table lists and how (ExportAsCSV, FormatCSV). The defaults are the one
// export of the suite's programs and module: every class, plain pixel coordinates, and the
// filter minima 0 (a particle as the analysis makes it, relevance and auxiliary parameter
// 0 or more, passes).
struct TParticleCSVOptions {
    std::string DataID;
    char Separator = ';';
    // Coordinates are kx * p + dx and ky * p + dy of the 1-based pixel number p, or p
    // itself when all four are 0.
    double kx = 0, dx = 0, ky = 0, dy = 0;
    // Particles below any of these are left out.
    int32_t MinSize = 0;
    double MinRelevance = 0, MinAuxPar = 0;
    TIntArray ClassNums;    // classes exported; empty: all
    bool UseComma = false;  // decimal comma instead of point
};

// Largest number of named quantities per particle.
constexpr int32_t kMaxQuantities = 16;

// Particle list. Classes and particles are numbered from 1; particle numbers are the
// values written into the label images. Invariants kept by every operation:
//  1. a pixel of label image k holds 0 or the index of a particle of class k, and particle
//     i's pixels are exactly the pixels of its class image that hold i;
//  2. particle indices are dense 1 .. NParticles;
//  3. NParticlesOfClass(k) counts the particles of class k;
//  4. ppSize is the pixel count, the edges are the bounding box, the seed is a pixel;
//  5. particles of one class are 4-connected and never share an edge with each other;
//  6. PartFeatures has one object and the quantities one row per particle.
class TParticles : public TComponent {
public:
    explicit TParticles(TComponent* AOwner = nullptr);
    ~TParticles() override;
    std::string ClassName() const override { return "TParticles"; }

    // Copies another particle list completely (event handlers included); other classes
    // raise EConvertError.
    void Assign(const TComponent& Source) override;
    // Empties classes, particles, quantities, images and classifier data; keeps events.
    void Clear();

    // --- read-only sizes ---
    int32_t NClasses() const { return FNClasses; }
    int32_t NParticles() const { return static_cast<int32_t>(FPartParams.Size()); }
    int32_t PartImgSizeX() const;      // W; 0 without classes
    int32_t PartImgSizeY() const;      // H; 0 without classes or with W = 0
    int32_t CFRawDataClasses() const;  // planes of the classifier raw data

    // --- quantities and names ---
    int32_t NQuantities() const { return FNQuantities; }
    // 0 .. kMaxQuantities; other values are ignored.
    void SetNQuantities(int32_t Value);
    // Rows of the quantity array (NParticles while the invariants hold).
    int32_t QuantityRows() const {
        return FNQuantities == 0
                   ? NParticles()
                   : static_cast<int32_t>(FQuantity.size() / static_cast<size_t>(FNQuantities));
    }
    const std::string& NameAuxPar() const { return FNameAuxPar; }
    void SetNameAuxPar(const std::string& Value) { FNameAuxPar = Value; }

    // --- events ---
    const TOnPixelRelevanceRequest& OnPixelRelevanceRequest() const { return FOnRelvRequ; }
    void SetOnPixelRelevanceRequest(TOnPixelRelevanceRequest Handler) {
        FOnRelvRequ = std::move(Handler);
    }
    const TOnPercentDoneEvent& OnProgress() const { return FOnProgress; }
    void SetOnProgress(TOnPercentDoneEvent Handler) { FOnProgress = std::move(Handler); }

    // --- indexed properties: out-of-range indices read neutral values, writes ignored ---
    std::string GetClassName(int32_t ClsIx) const;  // 1 .. NClasses
    void SetClassName(int32_t ClsIx, const std::string& Value);
    std::string GetClassID(int32_t ClsIx) const;  // 1 .. NClasses
    void SetClassID(int32_t ClsIx, const std::string& Value);
    TColor GetClassColor(int32_t ClsIx) const;  // 0 (background) .. NClasses
    void SetClassColor(int32_t ClsIx, TColor Value);
    int32_t GetNRegions(int32_t ClsIx) const;  // NParticlesOfClass, 1 .. NClasses
    int32_t NParticlesOfClass(int32_t ClsIx) const { return GetNRegions(ClsIx); }

    // Live label image of a class (a writer must keep the invariants). Outside
    // 1 .. NClasses a fresh W x H image of zeros (empty without classes).
    TInt2DArray& GetPartImgData(int32_t ClsIx);
    const TInt2DArray& GetPartImgData(int32_t ClsIx) const;

    double GetPartParam(int32_t PartIx, TPartProps Prop) const;
    // All parameters of a particle at once (zeros out of range). The shape of a small
    // particle (a box of at most 64 pixels) found by the analysis or changed by an edit is
    // measured from its label image when asked for: this measures once where a
    // GetPartParam per shape value would measure each time.
    TPartParams GetPartParams(int32_t PartIx) const;
    // Stores the value; writing ppClassIx moves the particle to class Round(Value)
    // (to the end of the list, with a new identifier, merged with what it touches).
    void SetPartParam(int32_t PartIx, TPartProps Prop, double Value);
    int32_t GetPartID(int32_t PartIx) const;
    void SetPartID(int32_t PartIx, int32_t Value);
    int32_t GetFlag(int32_t PartIx) const;
    void SetFlag(int32_t PartIx, int32_t Value);
    uint32_t GetSysFlags(int32_t PartIx) const;  // all system mark bits
    void SetSysFlags(int32_t PartIx, uint32_t Value);
    bool GetMarkedDone(int32_t PartIx) const;
    void SetMarkedDone(int32_t PartIx, bool Value);
    bool GetMarkedSelected(int32_t PartIx) const;
    void SetMarkedSelected(int32_t PartIx, bool Value);
    double GetAuxPar(int32_t PartIx) const;
    void SetAuxPar(int32_t PartIx, double Value);
    double GetQuantity(int32_t PartIx, int32_t QIx) const;  // QIx 1 .. NQuantities
    void SetQuantity(int32_t PartIx, int32_t QIx, double Value);
    std::string GetQuantityName(int32_t QIx) const;
    void SetQuantityName(int32_t QIx, const std::string& Value);
    // Classifier raw data, 1-based: ix 1 .. W, iy 1 .. H, clix 1 .. CFRawDataClasses
    // (reading) or 1 .. NClasses (writing).
    double GetCFRawData(int32_t ix, int32_t iy, int32_t clix) const;
    void SetCFRawData(int32_t ix, int32_t iy, int32_t clix, double Value);
    // The whole classifier raw data, [x][y][k - 1].
    const TDouble3DArray& CFRawData() const { return FCFRawData.Data(); }

    // --- classes ---
    // New class index; -2 empty name or identifier; -1 identifier exists (any case).
    // The first class fixes W x H; later classes ignore ImgSzX, ImgSzY.
    int32_t AddNewClass(const std::string& ClassName, const std::string& UniqueClassID,
                        int32_t ImgSzX, int32_t ImgSzY);
    // 0; -1 ClsIx outside 1 .. NClasses. Drops the class with its particles.
    int32_t DeleteClass(int32_t ClsIx);
    // Class index of the identifier (any case); -1 absent; -2 empty identifier.
    int32_t FindClassID(const std::string& ClassID) const;

    // --- identifiers and marks ---
    int32_t FindPartID(int32_t PartID) const;  // first index with the identifier; 0 if none
    int32_t GetNextEmptyPartID() const;        // smallest positive identifier not in use
    int32_t MarkForDeletion(int32_t Partix, bool DelMark);  // 0; -1 out of range
    void SetAllDelMarks(bool DelMark);
    void SetAllDoneMarks(bool DoneMarkValue);
    int32_t CountMarkedParticles(uint32_t mask) const;

    // --- deletion ---
    // 0; -1 out of range. Later particles move down by one and are relabelled.
    int32_t DeleteParticle(int32_t partix);
    // Removes every particle carrying DeleteMark, filling the gaps from the end of the
    // list; returns the number of particles left. Time proportional to the image size.
    int32_t DeleteMarkedParticles();

    // --- copies into images ---
    // 0 (Region = W x H, 1 on the particle's pixels); -1 out of range.
    int32_t CopyParticleToRegion(int32_t partix, TInt2DArray& Region) const;
    // -1 empty list (Mask untouched); else Mask = W x H with the listed particles true,
    // and the status of the last entry: 0 valid, -2 outside 1 .. NParticles.
    int32_t CopyParticleToMask(const TIntArray& PartList, TBool2DArray& Mask) const;

    // --- analysis ---
    // Appends one class with the 4-connected regions of pixels whose value lies in
    // Thresh1 .. Thresh2 (both included) and that have at least MinSize pixels. PixMask
    // (may be empty) excludes pixels where true; values that are not finite never belong
    // to a particle. Result: particles appended; -1 image size differs from the label
    // images; -2 mask size differs; -3 Thresh2 not greater than Thresh1.
    int32_t AnalyseAndAppend(const TDouble2DArray& ImgData, const TBool2DArray& PixMask,
                             double Thresh1, double Thresh2, int32_t MinSize, int32_t& ClassIdx,
                             const std::string& ClassName, const std::string& ClassID);
    // Particle in world units of the metadata's calibration. 0; -1 PartIx out of range;
    // -2 (wins) MetaData absent or a unit size of 0.
    int32_t CalcScaledPartParams(int32_t PartIx, const TMetaData* MetaData, double& CentX,
                                 double& CentY, double& Length, double& Width, double& Area,
                                 double& Aspect) const;
    // Removes the particles whose value lies outside ThreshLow .. ThreshHigh, keeping the
    // order of the rest; returns the number left, -1 if ThreshLow > ThreshHigh.
    int32_t PruneParticles(TPruneMode PruneMode, double ThreshLow, double ThreshHigh);
    int32_t GetMaxPartSize() const;             // 0 for an empty list
    int32_t SizePercentile(double prob) const;  // prob in percent; 0 when empty or outside
    // 0; -1 planes differ from NClasses (stored anyway); -2 W x H mismatch (not stored).
    int32_t LoadCFRawData(const TDouble3DArray& CFResults);
    // Plane i := plane ClassesToProcess[i - 1] of CFResults. 0; -1 list length differs from
    // NClasses (stored anyway); -2 W x H mismatch (not stored); -3 an entry names no plane.
    int32_t LoadCFRawData(const TDouble3DArray& CFResults, const TIntArray& ClassesToProcess);

    // --- region editing ---
    // Paints one pixel into a class, merging the particles it joins. Index of the owner;
    // -1 bad class; -2 pixel outside. A pixel that already belongs to a particle of the
    // class is left alone and that particle's index returned.
    int32_t AddParticlePixel(int32_t ClassIdx, int32_t px, int32_t py);
    // Erases one pixel, splitting the particle where it falls apart. Index of the shrunk
    // particle or of the last part created, 0 when it vanished; -2 pixel outside; -1 bad
    // class; -3 the pixel belongs to no particle.
    int32_t RemoveParticlePixel(int32_t ClassIdx, int32_t px, int32_t py);
    // Adds the non-zero pixels of Region (W x H, used as scratch) as a particle, merged
    // with the particles of the class it overlaps or touches. Index of the new particle;
    // 0 empty region; -1 bad class; -2 no images or Region not W x H. A region that falls
    // into several 4-connected parts gives one particle per part; the result is then the
    // part holding the last region pixel in scan order.
    int32_t AddContigRegionAsParticle(int32_t ClassIdx, TInt2DArray& Region);
    // Cuts the non-zero pixels of Region (scratch) out of the particles of the class; the
    // remains become new particles listed in AffectedParts. Number of particles touched;
    // -1 bad class; -2 no images or Region not W x H.
    int32_t RemoveContigRegionFromParticles(int32_t ClassIdx, TInt2DArray& Region,
                                            TIntArray& AffectedParts);
    // Grows a particle by one pixel all round. Index of the grown particle; -1 out of range.
    int32_t AddEdgePixels(int32_t PartIx);

    // ==== Particle files, feature configuration and CSV export ====
    // (bm_particles_file.cpp, bm_particles_featcfg.cpp, bm_particles_csv.cpp)

    // Writes the particle file (version 5, Windows-1252, CR LF) and its classifier data
    // companion (FName's extension replaced by ".ptcf"); each file is replaced atomically.
    // Reports progress 5, 10 and 15 when OnProgress is set. 0; -1 without classes or when
    // writing failed.
    int32_t Save(const std::string& FName, const std::string& DataID,
                 const std::string& RefSpectra);
    // The bytes of the particle file as Save writes them (progress 5 and 10 when asked).
    std::string FormatParticleFile(const std::string& DataID, const std::string& RefSpectra,
                                   bool ReportProgress = false) const;
    // The bytes of the classifier data companion; Ident is cut to 255 bytes.
    std::string FormatCFRawDataFile(const std::string& Ident) const;
    // Its 4096-byte header record.
    static std::string FormatCFRawDataHeader(int32_t W, int32_t H, int32_t N,
                                             const std::string& Ident);
    // Writes the companion in pieces, replacing Path atomically; false on failure.
    bool WriteCFRawDataFile(const std::string& Path, const std::string& Ident) const;
    // Path of the companion of a particle file: everything from the last "." of the file
    // name replaced by ".ptcf".
    static std::string CFRawDataFileName(const std::string& FName);

    // Reads a particle file of version 1 .. 5 and its companion when present (classifier
    // data of zeros otherwise). SizeX, SizeY: expected image size; on a mismatch they
    // receive the file's size. DataID keeps its value when the file has none; RefSpectra
    // is emptied first. 0; -1 no "partparams" section or the size differs; -3 the file
    // could not be read or is malformed (numbers, counts beyond what the file holds,
    // labels or classes outside the list). On -1 and -3 the list is left empty.
    int32_t Load(const std::string& FName, std::string& DataID, int32_t& SizeX, int32_t& SizeY,
                 std::string& RefSpectra);
    // As Load on the bytes of a particle file and of its companion (nullptr: none).
    int32_t LoadFromBytes(std::string_view Bytes, const std::string_view* CFBytes,
                          std::string& DataID, int32_t& SizeX, int32_t& SizeY,
                          std::string& RefSpectra);
    // Companion reader. Expected sizes (-1: unknown) settle which of the two layouts a
    // header means when both would fit. 0 read into Data; 1 header rejected (Data
    // unchanged); -3 shorter than its header says.
    static int32_t ParseCFRawDataFile(std::string_view Bytes, TDouble3DArray& Data,
                                      int32_t ExpW = -1, int32_t ExpH = -1,
                                      int32_t ExpClasses = -1);

    // Feature configuration: the feature definitions as a table file with the identifier
    // "VELT_DEFPARTCATS". Save: 0; -1 writing failed (the old file stays).
    int32_t SaveFeatureConfig(const std::string& FName) const;
    std::string FormatFeatureConfig() const;
    // Replaces the feature definitions (values untouched). 0; -1 unreadable, incomplete
    // or not a feature configuration (definitions then unchanged).
    int32_t LoadFeatureConfig(const std::string& FName);
    int32_t LoadFeatureConfigFromBytes(std::string_view Bytes);

    // Writes the particles that pass the filter of Options as a table (Windows-1252,
    // CR LF). 0; -1 MetaData absent, a feature value that cannot be exported, or writing
    // failed (the old file then stays). Every caller of the suite passes the options record.
    int32_t ExportAsCSV(const std::string& FName, const TParticleCSVOptions& Options,
                        const TMetaData* MetaData) const;
    // The table ExportAsCSV writes, with ExportTime as the date of export; 0 or -1 as
    // ExportAsCSV (Out then undefined).
    int32_t FormatCSV(std::string& Out, const TParticleCSVOptions& Options,
                      const TMetaData* MetaData, TDateTime ExportTime) const;
    // The export with its parameters one by one, as the particle list's interface names
    // them: ExportAsCSV(FName, the record of these values, MetaData).
    int32_t ExportAsCSV(const std::string& FName, const std::string& DataID, char Separator,
                        double kx, double dx, double ky, double dy, int32_t MinSize,
                        double MinRelevance, double MinAuxPar, const TIntArray& ClassNums,
                        const TMetaData* MetaData, bool UseComma) const;

    // ==== end of particle files ====

    // One object (row) per particle; features are defined by the application.
    TFeatureMatrix PartFeatures;

protected:
    // Shape of the pixels of LabelImage holding Label inside X1 .. X2 x Y1 .. Y2. Asks
    // OnPixelRelevanceRequest for every pixel when ClassifData is given.
    struct TShape {
        double CentX = 0, CentY = 0, PC1LdX = 0, PC1LdY = 0, Length = 0, Width = 0;
        double Direction = 0;  // radians, 0 .. 2 pi
        double Relevance = 0;
    };
    TShape MeasureParticleShape(int32_t Label, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2,
                                const TInt2DArray& LabelImage,
                                const TDouble2DArray* ClassifData) const;
    // 4-connected fill of the region of (x, y)'s value with NewValue. Count of changed
    // pixels; -1 outside the image; -3 NewValue 0; -2 the pixel holds NewValue already.
    // Pixels, when given, receives the filled pixels as x * H + y offsets.
    static int32_t FillRegion(int32_t x, int32_t y, int32_t NewValue, TInt2DArray& Image,
                              int32_t& MinX, int32_t& MaxX, int32_t& MinY, int32_t& MaxY,
                              std::vector<int64_t>* Pixels = nullptr);
    // One region found by SegmentImage: first pixel in scan order, box and pixel count.
    struct TSegRegion {
        int32_t SeedX = 0, SeedY = 0, MinX = 0, MaxX = 0, MinY = 0, MaxY = 0;
        int64_t Count = 0;
    };
    // Labels the 4-connected regions of pixels with Lo <= V <= Hi that Mask (if W x H)
    // does not exclude. Regions of MinSize .. MaxSize pixels (MaxSize 0: no limit) get the
    // labels 1 .. L in the order of their first pixel in scan order (x outer, y inner);
    // V becomes the label image. Every connected region is one label, however large.
    static int32_t SegmentImage(TInt2DArray& V, const TBool2DArray& Mask, int32_t Lo, int32_t Hi,
                                int32_t MinSize, int32_t MaxSize, std::vector<TSegRegion>& Regions);

private:
    bool ValidPart(int32_t i) const { return i >= 1 && i <= NParticles(); }
    bool ValidClass(int32_t k) const { return k >= 1 && k <= FNClasses; }
    int32_t ClassOf(int32_t i) const;  // rounded ppClassIx
    // Parameters of particle i: all of them (the shape measured where the record says so),
    // or the whole numbers ppSize .. ppTopEdge only (the rest 0).
    TPartParams Params(int32_t i) const;
    TPartParams IntParams(int32_t i) const;
    // Stores the whole numbers of p for particle i; the shape stays.
    void PutInts(int32_t i, const TPartParams& p);
    void Report(int32_t Percent);
    // Moves a particle file's record, read and checked whole, into the list.
    void CommitFileRecord(TParticleFileRecord& R);
    // The text of the particle file, handed to Drain in pieces of about a megabyte (the
    // whole text at once when Drain is empty).
    void FormatParticleText(const std::string& DataID, const std::string& RefSpectra,
                            bool ReportProgress, std::string& Out,
                            const std::function<void(std::string&)>& Drain) const;
    // Its sections: version, sizes and classes; quantities; particle lines; label images.
    void FormatClassText(const std::string& DataID, const std::string& RefSpectra,
                         std::string& Out) const;
    void FormatQuantityText(std::string& Out, const std::function<void(std::string&)>& Drain) const;
    void FormatParticleLines(std::string& Out,
                             const std::function<void(std::string&)>& Drain) const;
    void FormatLabelText(std::string& Out, const std::function<void(std::string&)>& Drain) const;

    void AppendClass(const std::string& ClassName, const std::string& ClassID, int32_t W,
                     int32_t H);
    // Grows the particle arrays from C to C + N entries: identifiers the indices, everything
    // else 0 (parameter records already there are kept).
    void AppendRegionRecords(int32_t C, int32_t N);
    // Measures particle i over its stored box (relevance asked for when ClassifData is
    // given) and keeps the shape in its record.
    void MeasureStoredRegion(int32_t i, const TDouble2DArray* ClassifData);
    // Appends a particle record of class ClassIdx (identifier given), quantities 0.
    int32_t AppendParticle(int32_t ClassIdx, int32_t PartID);
    void MoveParticle(int32_t Src, int32_t Dst);  // record only, not the pixels
    void TruncateParticles(int32_t N);
    // Applies Map (old index -> new index, 0 = gone; size NParticles + 1) to the label
    // images of the classes flagged in Classes (all when empty).
    void RelabelImages(const std::vector<int32_t>& Map, const std::vector<bool>& Classes);
    // Removes the flagged particles, keeping the order of the rest (one image pass).
    void DeleteParticlesKeepOrder(const std::vector<bool>& Remove);
    // Recounts particle i inside its stored box and sets the box to its pixels; returns
    // false when no pixel was found. FirstX/FirstY: first pixel in scan order.
    bool RecountParticle(int32_t i, int32_t& FirstX, int32_t& FirstY);
    // Measures particle i over its stored box (no relevance) and stores the shape.
    void MeasureStored(int32_t i);
    // Centre, axis, extents, direction (in degrees) and relevance of a measured shape.
    static void StoreShape(TPartParams& P, const TShape& S);
    // Appends a particle of class ClassIdx with identifier PartID made of Pixels (x * H + y
    // offsets, as FillRegion gives them): labels them in the class image, takes seed, box
    // and size from R and measures the shape. Index of the new particle.
    int32_t AppendRegionParticle(int32_t ClassIdx, int32_t PartID, const TSegRegion& R,
                                 const std::vector<int64_t>& Pixels);
    // Marks in Marked (size NParticles + 1) the particles of class ClassIdx that own a
    // pixel of Region (and, with Touching, a 4-neighbour of one). Returns their number.
    int32_t MarkRegionParticles(int32_t ClassIdx, const TInt2DArray& Region, bool Touching,
                                std::vector<bool>& Marked) const;
    double& Quant(int32_t PartIx, int32_t QIx) {
        return FQuantity[static_cast<size_t>(PartIx - 1) * static_cast<size_t>(FNQuantities) +
                         static_cast<size_t>(QIx - 1)];
    }
    double Quant(int32_t PartIx, int32_t QIx) const {
        return FQuantity[static_cast<size_t>(PartIx - 1) * static_cast<size_t>(FNQuantities) +
                         static_cast<size_t>(QIx - 1)];
    }

    int32_t FNClasses = 0;
    std::vector<std::string> FClassNames;
    std::vector<std::string> FClassIDs;
    std::vector<TColor> FClassColors;  // NClasses + 1 entries, [0] background
    std::vector<int32_t> FNRegions;
    std::vector<TInt2DArray> FPartImgData;
    TLazyDouble3DArray FCFRawData;  // zeros stay implicit until the data is used

    TPartRecords FPartParams;
    std::vector<int32_t> FPartIDs;
    std::vector<int32_t> FPartFlags;
    std::vector<uint32_t> FPartFlagsSys;
    std::vector<double> FAuxPar;
    std::vector<double> FQuantity;  // NParticles rows of FNQuantities values
    std::vector<std::string> FQuantNames;
    int32_t FNQuantities = 0;
    std::string FNameAuxPar;

    TOnPixelRelevanceRequest FOnRelvRequ;
    TOnPercentDoneEvent FOnProgress;

    mutable TInt2DArray FNoImage;  // handed out for class indices outside the list
};

}  // namespace velt
