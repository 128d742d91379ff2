// Recognition of the suite's data files by their content (not their extension) and a
// summary of each: sizes, calibration, counts, classes, versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

// Kinds of data files.
enum TDataFileKind : uint8_t {
    dfUnknown,
    dfMetaData,           // ".velt" metadata file
    dfPixMask,            // mask file of a cube
    dfPixAttrib,          // attribute map of a cube
    dfSpecColl,           // spectra collection
    dfSpecDescSet,        // spectral descriptor set (also libs_spdc.txt)
    dfParticles,          // particle file
    dfParticleCompanion,  // ".ptcf" classifier data of a particle file
    dfFeatureConfig,      // feature configuration of the particle analysis
    dfLinesDB,            // emission-line database
    dfSpectraCsv,         // spectra as CSV text
};
constexpr int kDataFileKindCount = 11;
// Short names of the kinds ("metadata", "spectra-collection", ...), used in JSON output.
extern const char* const DataFileKindNames[kDataFileKindCount];

// Bytes of a file's beginning that recognition looks at.
constexpr size_t kRecogniseBytes = 4096;

// Kind of a file from its first bytes (Head: up to kRecogniseBytes, or the whole file when
// shorter) and its size. dfUnknown when nothing fits; a CSV is recognised only when its
// head reads as spectra.
TDataFileKind RecogniseDataFile(std::string_view Head, int64_t FileSize);

// One entry of a summary: a key and its value, numeric or text.
struct TSummaryItem {
    std::string Key;
    std::string Text;    // the value as text
    bool Numeric = false;  // Text is a number (JSON writes it unquoted)
};

// What SummariseDataFile found.
struct TFileSummary {
    TDataFileKind Kind = dfUnknown;
    int32_t Code = 0;           // the reader's result code (0 = read fine)
    std::string Error;          // the reason when the file failed ("" otherwise)
    std::vector<TSummaryItem> Items;
};

// Recognises FName and summarises it. Full = false reads only what a summary needs (the
// header of a metadata file, collection or particle file, so large files answer at once);
// Full = true reads the whole file with its reader and reports the reader's code and its
// meaning in Error. An unreadable or unrecognised file gives Code -1 and an Error.
TFileSummary SummariseDataFile(const std::string& FName, bool Full);

}  // namespace velt
