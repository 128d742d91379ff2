// Map files through the raster writer.
#include "analysis/bm_mapfile.h"

#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "raster/bm_rastercube.h"

namespace velt {

std::vector<std::string> MapFiles(const std::string& Path) {
    return {Path, ChangeFileExt(Path, ".hdr"), ChangeFileExt(Path, ".velt"),
            ChangeFileExt(Path, ".pcmp")};
}

void WriteMaps(const std::string& Path, const TMat4D& Maps,
               const std::vector<std::string>& BandNames, const TMetaData* Source, bool Float64) {
    TMetaData md;
    md.ResizeContainers(Maps.SizeX(), Maps.SizeY(), Maps.SizeL(), 1);
    md.Clear();
    if (Source && Source->SizeX() == Maps.SizeX() && Source->SizeY() == Maps.SizeY()) {
        md.Calib[dimX] = Source->Calib[dimX];
        md.Calib[dimY] = Source->Calib[dimY];
        md.IxLUTValid = false;
        md.DFileSampleID = Source->DFileSampleID;
    }
    TEnviWriteOptions opt;
    opt.Float64 = Float64;
    opt.BandNames = BandNames;
    opt.WavelengthUnits = "Unknown";
    WriteEnviCube(Path, Maps, md, opt);
}

}  // namespace velt
