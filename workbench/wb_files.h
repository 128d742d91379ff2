// What kind of file the workbench opens (recognised by its content, the name only breaks
// ties), the list of recently used files and its place in the registry.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

enum TWbFileKind : uint8_t {
    fkUnknown,     // nothing the workbench can show
    fkMetaData,    // a ".velt" metadata file without a data cube beside it
    fkRasterCube,  // a raster cube (ENVI, GeoTIFF, ...), or a ".velt" file with its cube
    fkSpecLib,     // an ENVI spectral library
    fkSpecColl,    // a spectra collection file ("#isc..." keys)
    fkParticles,   // a particle file ("#version", "#partparams" sections)
    fkCsvSpectra   // a table of spectra (wavelength column and intensity columns)
};

// Name of a kind for messages and logs ("metadata", "cube", ...).
const char* FileKindName(TWbFileKind k);

// The kind of a file from its first bytes (a few kilobytes are enough) and its name.
// An ENVI header ("ENVI" on the first line) is a cube, or a spectral library when its
// file type says so; TIFF's byte-order marks give a cube.
TWbFileKind FileKindFromBytes(std::string_view head, std::string_view fileName);
// The kind of a file on disk: its first bytes; for a binary file the ENVI header beside
// it (same name with ".hdr", or ".hdr" appended); for a ".velt" file whether a cube lies
// beside it. fkUnknown when the file cannot be read.
TWbFileKind DetectFileKind(const std::string& path);
// The raster file that holds the data of a ".velt" file or an ENVI header: the first of
// the names beside it with the extensions "", ".img", ".dat", ".raw", ".bsq", ".bil",
// ".bip", ".tif", ".tiff" that exists and is not the header; "" when none.
std::string CubeDataFileBeside(const std::string& path);

// The recent-files rule: path moves to the front (an equal entry further down and empty
// entries are dropped), the list keeps at most maxCount entries.
void AddRecentFile(std::vector<std::string>& list, const std::string& path, size_t maxCount);
// At most this many recent files are kept.
constexpr size_t kMaxRecentFiles = 10;
// Writes the list into the registry sub-key "lastfiles" ("nfiles", "f001", ...), the form
// LoadLastFiles reads; stale entries beyond the list are removed. False when the
// registry cannot be written.
bool SaveLastFiles(const std::vector<std::string>& list);

// Filter of the open dialog, Qt's form.
std::string OpenFileFilter();

}  // namespace velt
