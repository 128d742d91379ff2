// The database of optical emission lines and the detection of chemical elements in a
// measured emission spectrum.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/bm_defs.h"
#include "platform/component.h"
#include "platform/containers.h"

namespace velt {

class TMetaData;

// Size of one line record in the database file (the packed TOESLine).
constexpr size_t kOESLineRecordSize = 26;
// Name of the factory copy of the database in HomeDir.
inline constexpr const char* kLibsFactoryFileName = "veltdb_libs_orig.bin";
// Number of elements scored by the detection (atomic numbers 1 .. 103).
constexpr int kPSEScoreCount = kElementCount;

// Writes one line as its 26-byte little-endian record.
void AppendOESLineRecord(std::string& out, const TOESLine& Line);
// Decodes one 26-byte record (rec must hold at least 26 bytes). A boolean byte other
// than 0 counts as true.
TOESLine DecodeOESLineRecord(const char* rec);
// The validity check of the loader: WaveLength 1 .. 1500, Element 1 .. 103, AtWeight
// 0 .. 270, Charge 0 .. 75. A wavelength that is not a number is invalid.
bool OESLineIsValid(const TOESLine& Line);

struct TLibsDetectPlan;  // prepared templates of the element detection

// The emission lines of the chemical elements, kept in ascending order of wavelength.
// Lines are numbered from 1.
class TLibsDB : public TComponent {
public:
    explicit TLibsDB(TComponent* AOwner = nullptr);
    ~TLibsDB() override;
    void Assign(const TComponent& Source) override;
    std::string ClassName() const override { return "TLibsDB"; }

    // Removes all lines.
    void Clear();

    // Reads a database file. 0 on success; -1 when the file does not exist (or is no
    // regular file); -2 when a record fails the validity check. The database is empty
    // after a negative result. FileName becomes FName whenever the file exists.
    // A file that exists but cannot be read raises EInOutError.
    int32_t Load(const std::string& FName);
    // The same from the bytes of a file: 0 or -2. A trailing part shorter than one
    // record is ignored. FileName is not changed.
    int32_t LoadFromBytes(std::string_view Bytes);
    // Writes all lines as records, replacing the file atomically; EInOutError on
    // failure (the previous file then stays). FileName is not changed.
    void Save(const std::string& FName) const;
    // The bytes Save writes.
    std::string SaveToBytes() const;

    int32_t NLines() const { return static_cast<int32_t>(FOESLines.size()); }
    // The line at ix (1 .. NLines); a record of zeros outside.
    TOESLine GetLibsLine(int32_t ix) const;
    // Replaces the line at ix without re-sorting; ignored outside 1 .. NLines.
    void SetLibsLine(int32_t ix, const TOESLine& Line);
    const TOESLinesArray& Lines() const { return FOESLines; }
    const std::string& FileName() const { return FFileName; }

    // Inserts a line at its place in wavelength order and returns its index; -1 for a
    // wavelength outside 1 .. 1500, -2 for an element outside 0 .. 103, -3 for a charge
    // outside 0 .. 75 (the last failing check decides; nothing is changed then).
    int32_t AddLine(const TOESLine& Line);
    // Removes line ix (later lines move up): 0, or -1 for an index outside 1 .. NLines.
    int32_t DeleteLine(int32_t ix);
    // Index of the line nearest to wl by bisection; a tie goes to the higher index;
    // 0 for an empty database.
    int32_t FindLine(double wl) const;
    // Indices (1-based, database order) of the lines of element AtNr with a charge in
    // MinCharge .. MaxCharge and a wavelength in MinWl .. MaxWl (reversed limits are
    // swapped), only the common ones when CommonLines is true. Returns the count, or
    // -1 (AtNr outside 0 .. 103), -2 (negative charge), -3 (wavelength outside
    // 1 .. 1500); LineList is left as it was on an error.
    int32_t RetrieveLines(int32_t AtNr, int32_t MinCharge, int32_t MaxCharge, double MinWl,
                          double MaxWl, bool CommonLines, TIntArray& LineList) const;
    // Copies HomeDir + "veltdb_libs_orig.bin" over the file named by OESLinesDB (into it
    // when it names a directory) and loads the copy. 0 on success, -1 when the factory
    // file cannot be opened, -2 for any other copy failure.
    int32_t ResetToFactoryDefault();

    // Significant correlation (0 .. 1) of the spectrum around line elix with a
    // triangular template of half width PeakHWid layers, the spectrum shifted by
    // SpecOffset layers. Codes: -1 spectrum length is not SizeL, -2 offset beyond
    // +-3*PeakHWid, -3 negative MinPkHgt, -4 SGroup outside 0 .. 4, -5 SigLevel outside
    // 0.0001 .. 0.2, -6 PeakHWid outside 0 .. 100, -7 elix outside 1 .. NLines (the last
    // failing check decides).
    double LineTriCorr(const TMetaData& MetaData, const TDoubleArray& Specdata, int32_t elix,
                       int32_t SGroup, int32_t PeakHWid, int32_t SpecOffset, double MinPkHgt,
                       double SigLevel) const;
    // Scores (percent) of the elements 1 .. 103 in PSEScores[z - 1]: the mean significant
    // correlation of an element's common lines in the group's range at the best shift
    // within +-Tolerance (spectral units); elements with fewer than 5 such lines score 0.
    // Codes: -1 spectrum length, -2 Tolerance negative or above 3*PeakHWid unit steps,
    // -3 negative MinPkHgt, -4 group, -5 SigLevel, -6 PeakHWid; PSEScores is left as it
    // was on an error. The line templates are prepared once per database, calibration,
    // group, half width and significance level and reused by later calls.
    int32_t DetectElementsInSpectrum(const TMetaData& MetaData, const TDoubleArray& SpecData,
                                     int32_t SGroup, int32_t PeakHWid, double Tolerance,
                                     double MinPkHgt, double SigLevel, TDoubleArray& PSEScores);

private:
    void Changed();

    TOESLinesArray FOESLines;
    std::string FFileName;
    uint64_t FVersion = 0;  // bumped by every change of the lines
    std::unique_ptr<TLibsDetectPlan> FPlan;
};

}  // namespace velt
