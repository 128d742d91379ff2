// Recognition of the suite's data files by their content (not their extension) and a
// summary of each: sizes, calibration, counts, classes, versions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "spectra/bm_speccoll_csv.h"

namespace velt {

class TParticles;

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
    dfRasterCube,         // raster cube GDAL reads (ENVI header or data file, GeoTIFF, PNG, ...)
    dfEnviSpecLib,        // ENVI spectral library (header or data file)
    dfParticleTable,      // particle table: the CSV export of a particle list
};
constexpr int kDataFileKindCount = 14;
// Short names of the kinds ("metadata", "spectra-collection", ...), used in JSON output.
extern const char* const DataFileKindNames[kDataFileKindCount];

// Bytes of a file's beginning that recognition looks at.
constexpr size_t kRecogniseBytes = 4096;

// Kind of a file from its first bytes (Head: up to kRecogniseBytes, or the whole file when
// shorter) and its size. dfUnknown when nothing fits; a particle table by its first line
// ("Data ID:" and the separator), any other CSV only when its head reads as spectra.
TDataFileKind RecogniseDataFile(std::string_view Head, int64_t FileSize);

// Kind of the file FName: RecogniseDataFile on its head, and for a file that this does not
// recognise, whether GDAL opens it as a raster (an ENVI data file beside its header, any
// raster format GDAL identifies by content). dfUnknown also for a missing file. Only that
// last question needs the raster unit (and so, in velt, loads GDAL); ERasterUnavailable
// (raster/bm_rastercube.h) when it cannot be loaded.
TDataFileKind RecogniseDataFileAt(const std::string& FName);
// The same without that last question: dfUnknown also for a file only a raster reader could
// tell. Reads the file's head (and an ENVI header beside it) alone.
TDataFileKind RecogniseDataFileQuickly(const std::string& FName);

// One entry of a summary: a key and its value, numeric or text, for the text summary (Key)
// and for the JSON summary (Path). Each kind writes its own entries twice where the two
// differ: the text "range-1: layers 1-4, 400-403 nm, ..." is, in JSON, the numbers below
// "/calibration/ranges/0".
struct TSummaryItem {
    std::string Key;       // name in the text summary; "" for an entry of the JSON summary only
    std::string Text;      // the value as text
    bool Numeric = false;  // Text is a number (JSON writes it unquoted)
    double Value = 0;      // the number when Numeric (may be NaN or infinite)
    std::string Path;      // JSON pointer in the JSON summary ("/size/columns"); "" for none
    bool Boolean = false;  // the JSON value is true or false (Value 1 or 0)
};

// What SummariseDataFile found.
struct TFileSummary {
    TDataFileKind Kind = dfUnknown;
    int32_t Code = 0;   // the reader's result code (0 = read fine)
    std::string Error;  // the reason when the file failed ("" otherwise)
    std::vector<TSummaryItem> Items;
};

// Recognises FName and summarises it. Full = false reads only what a summary needs (the
// header of a metadata file, collection or particle file, so large files answer at once);
// Full = true reads the whole file with its reader and reports the reader's code and its
// meaning in Error. An unreadable or unrecognised file gives Code -1 and an Error.
TFileSummary SummariseDataFile(const std::string& FName, bool Full);

// Wavelengths and named spectra of a file that holds spectra: a spectra CSV, a spectra
// collection (CollectionToSpectraCsv) or an ENVI spectral library (ReadEnviSpecLib, then
// the same). 0; -1 with the reason in Error: the reader's message, or the kind the file is
// instead.
int32_t LoadSpectraOf(const std::string& FName, TSpectraCsv& Out, std::string& Error);

// The spectrum of pixel (X, Y) of a raster cube, both 0-based: Wl holds the layer axis
// MetaData().IndexToWorld(dimL, l) of the cube (the header's wavelengths fitted range by
// range, or the calibration of the ".velt" file beside it; layer numbers without either),
// one spectrum named "X,Y". 0; -1 with the reason in Error (not a cube, pixel outside).
int32_t LoadCubeSpectrum(const std::string& FName, int32_t X, int32_t Y, TSpectraCsv& Out,
                         std::string& Error);

// Reads a particle file with its companion, whatever image size it has; DataID receives its
// data identifier. 0; else the reader's code with the reason in Error.
int32_t LoadParticlesOf(const std::string& FName, TParticles& P, std::string& DataID,
                        std::string& Error);

}  // namespace velt
