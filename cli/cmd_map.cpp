// velt map: descriptor maps or element maps of a raster cube, written as an ENVI cube of
// maps with their band names and metadata file.
#include <filesystem>
#include <iostream>
#include <memory>

#include "analysis/bm_descmap.h"
#include "analysis/bm_elemmap.h"
#include "analysis/bm_mapfile.h"
#include "cli/cli_common.h"
#include "core/bm_metadata_paths.h"
#include "descriptors/bm_specdesc.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "platform/exceptions.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"

namespace velt::cli {

namespace {

struct TMapOpts {
    std::string Cube, Set, Out, Elements, Db;
    std::vector<std::string> Spdc;
    bool Float64 = false, Force = false, Json = false, Vacuum = false;
};

// An ENVI output named by its header gets a data file "x.img" beside it.
std::string MapDataPath(const std::string& out) {
    const bool hdr = out.size() >= 4 && SameText(out.substr(out.size() - 4), ".hdr");
    return hdr ? ChangeFileExt(out, ".img") : out;
}

// Progress of a walk as a bar of 1000 steps.
TCubeWalkOptions WalkOptions(const TGlobal& g, TProgress& bar) {
    TCubeWalkOptions w;
    w.Threads = g.Threads;
    auto shown = std::make_shared<size_t>(0);
    w.Progress = [&bar, shown](double f) {
        const auto now = static_cast<size_t>(f * 1000.0);
        for (; *shown < now; ++*shown) bar.Step();
        return true;
    };
    return w;
}

// The job of the options: descriptors, or elements with the database they name.
bool RequestOf(const TMapOpts& o, TLibsDB& db, TMapRequest& r) {
    r.SetFile = o.Set;
    r.Descriptors = o.Spdc;
    if (o.Elements.empty()) return true;
    r.Elements = ParseElementList(o.Elements);
    const std::string dbPath = FindFactoryDatabase(o.Db);
    if (dbPath.empty() || db.Load(dbPath) != 0) {
        Complain(dbPath.empty() ? std::string(kLibsFactoryFileName) : dbPath,
                 "emission-line database not found or invalid (use --db FILE or $VELT_DB)");
        return false;
    }
    r.Db = &db;
    r.Params.VacuumWavelengths = o.Vacuum;
    return true;
}

// JSON (cli/schema/veltrano-map.schema.json): {"schema", "cube", "output", "files",
// "size": {"columns", "rows"}, "bands": [names], "layers_read", "data_type"}.
void PrintSummary(const TMapOpts& o, const TRasterCube& cube, const std::string& data,
                  const TMapResult& r) {
    if (!o.Json) {
        std::cout << data << ": " << r.Names.size() << " maps of " << cube.SizeX() << " x "
                  << cube.SizeY() << " pixels from " << r.Layers << " layers\n";
        return;
    }
    const nlohmann::json size{{"columns", cube.SizeX()}, {"rows", cube.SizeY()}};
    nlohmann::json j{{"cube", o.Cube},
                     {"output", data},
                     {"files", MapFiles(data)},
                     {"size", size},
                     {"bands", r.Names},
                     {"layers_read", r.Layers},
                     {"data_type", o.Float64 ? "float64" : "float32"}};
    PrintJson("map", j);
}

int Run(const TGlobal& g, const TMapOpts& o) {
    const std::string data = MapDataPath(o.Out);
    if (!MayWrite(MapFiles(data), o.Force)) return kExitFailed;
    TRasterCube cube;
    TMapResult r;
    try {
        cube.Open(o.Cube);
    } catch (const Exception& e) {
        Complain(o.Cube, e.what());
        return kExitFailed;
    }
    try {
        TLibsDB db;
        TMapRequest request;
        if (!RequestOf(o, db, request)) return kExitFailed;
        TProgress bar(g, 1000, "pixels (permille)");
        ComputeMaps(cube, request, WalkOptions(g, bar), r);
        WriteMaps(data, r.Maps, r.Names, &cube.MetaData(), o.Float64);
    } catch (const EDescriptorRefused& e) {
        Complain(o.Cube, e.what());
        return kExitFailed;
    } catch (const EConvertError& e) {
        Complain(o.Elements.empty() ? o.Cube : "--elements", e.what());
        return kExitFailed;
    } catch (const Exception& e) {
        // Read and write errors name their file themselves.
        std::cerr << "velt: " << e.what() << "\n";
        return kExitFailed;
    }
    PrintSummary(o, cube, data, r);
    return kExitOk;
}

}  // namespace

TRunner AddMap(CLI::App& app, const TGlobal& g) {
    auto* sub = app.add_subcommand(
        "map",
        "Maps of a raster cube: one band per spectral descriptor (from a set file or descriptor "
        "strings) or per element and spectrometer range (detection scores, percent), written "
        "as an ENVI BSQ cube with band names and its metadata file.\nExamples: velt map "
        "cube.hdr --set peaks.spdc -o maps.img\n          velt map cube.hdr --elements Fe,Ca "
        "-o elements.img");
    auto o = std::make_shared<TMapOpts>();
    sub->add_option("CUBE", o->Cube, "raster cube (ENVI header or data file, GeoTIFF, ...)")
        ->required();
    auto* set = sub->add_option("--set", o->Set, "descriptor set file");
    auto* spdc = sub->add_option("--spdc", o->Spdc,
                                 "descriptor strings in the suite's text form (fields separated "
                                 "by |), one map each");
    auto* el = sub->add_option("--elements", o->Elements,
                               "element symbols separated by commas (e.g. Fe,Ca); \"all\" for "
                               "every element");
    set->excludes(spdc)->excludes(el);
    spdc->excludes(el);
    AddOutputOption(*sub, o->Out, "maps file to write (ENVI data file; \".hdr\" names its header)")
        ->required();
    sub->add_option("--db", o->Db,
                    "emission-line database for --elements (default: $VELT_DB, "
                    "the factory copy)");
    sub->add_flag("--vacuum", o->Vacuum,
                  "with --elements: wavelengths are in vacuum (converted to air before matching)");
    sub->add_flag("--float64", o->Float64, "write float64 instead of float32");
    sub->add_flag("--force", o->Force, "replace existing output files");
    sub->add_flag("--json", o->Json, kJsonHelp + std::string(": the summary of the maps written"));
    sub->callback([sub, o] {
        if (o->Set.empty() && o->Spdc.empty() && o->Elements.empty())
            throw CLI::RequiredError("--set, --spdc or --elements");
        if (o->Elements == "all") o->Elements = " ";
    });
    return [o, &g]() { return Run(g, *o); };
}

}  // namespace velt::cli
