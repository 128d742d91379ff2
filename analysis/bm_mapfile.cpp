// Map files through the raster writer.
#include "analysis/bm_mapfile.h"

#include "analysis/bm_descmap.h"
#include "analysis/bm_elemmap.h"
#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "descriptors/bm_specdesc.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

namespace velt {

void ComputeMaps(const TRasterCube& Cube, const TMapRequest& Request, const TCubeWalkOptions& Opt,
                 TMapResult& Result) {
    const TDoubleArray wl = CubeWavelengths(Cube);  // a cube without wavelengths is refused
    if (!Request.Elements.empty()) {
        if (!Request.Db) throw EConvertError("element maps need an emission-line database");
        const TElementMapper m(*Request.Db, wl, Request.Elements, Request.Params);
        ElementMaps(Cube, m, Opt, Result.Maps);
        Result.Names = m.BandNames();
        Result.Layers = static_cast<size_t>(Cube.SizeL());
        return;
    }
    TSpdcSet set;
    if (!Request.SetFile.empty())
        LoadSpdcSetFile(Request.SetFile, set);
    else
        SpdcSetFromStrings(Request.Descriptors, set);
    const TSpdcEvaluator ev(set, Cube.MetaData(), nullptr, Request.SetFile);
    DescriptorMaps(Cube, ev, Opt, Result.Maps);
    Result.Names = ev.Captions();
    Result.Layers = ev.Layers().size();
}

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
