// Map jobs and their files: descriptor or element maps of a cube, written as an ENVI BSQ
// cube with band names and the ".velt" file beside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/bm_tiles.h"
#include "emission/bm_libsdb_spectrum.h"
#include "platform/containers.h"

namespace velt {

class TLibsDB;
class TMetaData;

// What a map job computes: the descriptors of a set file (SetFile), else those of
// descriptor strings (Descriptors), else the scores of Elements (atomic numbers) with Db.
struct TMapRequest {
    std::string SetFile;
    std::vector<std::string> Descriptors;
    std::vector<int32_t> Elements;
    const TLibsDB* Db = nullptr;  // needed for elements
    TDetectParams Params;         // detection parameters for elements
};

// The maps of a job: SizeX x SizeY x bands, their names, and the number of layers read.
struct TMapResult {
    TMat4D Maps;
    std::vector<std::string> Names;
    size_t Layers = 0;
};

// Runs a map job over the cube (in tiles, with Opt's progress and cancel). Refusals before
// any work: EDescriptorRefused (set, strings, positions), EConvertError (elements, no
// database), EInOutError naming the cube (no wavelengths); EWalkCancelled on cancel.
void ComputeMaps(const TRasterCube& Cube, const TMapRequest& Request, const TCubeWalkOptions& Opt,
                 TMapResult& Result);

// The files WriteMaps creates for path: the data file itself, its ".hdr", its ".velt" and
// the ".pcmp" that the metadata writer puts beside it.
std::vector<std::string> MapFiles(const std::string& Path);

// Writes maps (SizeX x SizeY x bands, time slot 1) as ENVI BSQ float32 (float64 with
// Float64) through the suite's atomic ENVI writer, band names as given (one per band), and
// the ".velt" metadata beside: the maps' sizes, the description and the image axes'
// calibration of Source (may be null), layers numbered 1 .. bands. EInOutError naming the
// file on failure; the previous files then stay.
void WriteMaps(const std::string& Path, const TMat4D& Maps,
               const std::vector<std::string>& BandNames, const TMetaData* Source,
               bool Float64 = false);

}  // namespace velt
