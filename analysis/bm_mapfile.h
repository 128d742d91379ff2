// Map files: maps written as an ENVI BSQ cube with band names and the ".velt" file beside.
#pragma once

#include <string>
#include <vector>

#include "platform/containers.h"

namespace velt {

class TMetaData;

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
