// How the summaries of the data files add their entries (also used by the command line
// for the start-up files it describes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bm_formats.h"

namespace velt::formats {

// Appends a text or a numeric entry of both summaries: Key in the text, Path (a JSON
// pointer, "" for the text alone) in JSON.
void Add(TFileSummary& s, std::string key, std::string text, std::string path);
void AddNum(TFileSummary& s, std::string key, double v, std::string path);
// Appends an entry of the JSON summary alone.
void AddJson(TFileSummary& s, std::string path, std::string text);
void AddJsonNum(TFileSummary& s, std::string path, double v);
void AddJsonBool(TFileSummary& s, std::string path, bool v);
// Marks the file failed with the reader's code and the reason.
void Fail(TFileSummary& s, int32_t code, std::string why);
// The first and last wavelength ("/wavelengths/first", "/wavelengths/last").
void AddWavelengths(TFileSummary& s, double first, double last);
// "the header needs N bytes, the file holds M bytes": the reason of a file cut short.
std::string ShortFileText(uint64_t need, uint64_t held);

// Kind of a file named in an ENVI header beside Path ("x.hdr" for "x" or "x.img"):
// dfRasterCube or dfEnviSpecLib, dfUnknown without such a header.
TDataFileKind KindOfEnviHeaderBeside(const std::string& Path);
// Kind of an ENVI header text: dfEnviSpecLib for "file type = ENVI Spectral Library",
// dfRasterCube for any other header, dfUnknown when Head is no ENVI header.
TDataFileKind KindOfEnviHeader(std::string_view Head);

// Summaries of a raster cube and of a spectral library (bm_formats_raster.cpp).
void SummariseRasterCube(const std::string& FName, bool Full, TFileSummary& s);
void SummariseEnviSpecLib(const std::string& FName, bool Full, TFileSummary& s);
// A particle table (bm_formats_ptable.cpp): its first line is "Data ID:" and the separator
// (',', ';' or tab), after a UTF-8 byte order mark if any, and a second line within Head
// starts "Date of Export:" and the same separator.
bool LooksLikeParticleTable(std::string_view Head);
// Reads the head of the table FName (Head: its first bytes) into s, and with Full its rows
// too: their number against the count the head announces, their columns against its
// header line. A fault fails s with its line and what was expected there.
void SummariseParticleTable(const std::string& FName, std::string_view Head, bool Full,
                            TFileSummary& s);
// True when GDAL opens FName as a raster cube; ERasterUnavailable when no raster can be
// read at all (bm_rastercube.h).
bool OpensAsRasterCube(const std::string& FName);

}  // namespace velt::formats
