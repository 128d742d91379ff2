// velt particles: particle analysis of one band of a raster (ENVI cube, PNG, TIFF, ...) or
// of the classes of a class file; writes the particle file and optionally the particle table.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "analysis/bm_classfiles.h"
#include "cli/cli_common.h"
#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "formats/bm_formats.h"
#include "particles/bm_particles.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "raster/bm_rastercube.h"

namespace velt::cli {

namespace {

struct TParticlesOpts {
    std::string Image, Mask, ClassName = "particles", ClassId = "P1", Out, Table;
    std::string OldCsv;  // --csv FILE, the older spelling of --table FILE
    std::vector<double> Range;
    std::vector<int32_t> Classes;  // of a class file; empty: all
    int32_t Band = 1, MinSize = 1;
    bool Force = false, Json = false;
};

// Pixels left out of the analysis: those of a mask file of the suite with any mask set, or
// the non-zero pixels of band 1 of a mask raster; sizes must be the image's.
void LoadExclusion(const std::string& file, int32_t w, int32_t h, TBool2DArray& out) {
    out.Resize(w, h);
    if (RecogniseDataFileAt(file) == dfPixMask) {
        TMetaData md;
        md.ResizeContainers(w, h, 1, 1);
        std::string id;
        const int32_t res = md.LoadPixMask(file, id);
        if (res != 0)
            throw EInOutError(file + (res == -2 ? ": the mask has another size than the image"
                                                : ": mask file rejected"));
        for (int32_t x = 0; x < w; ++x)
            for (int32_t y = 0; y < h; ++y) out[x][y] = md.PixMask(x + 1, y + 1) != 0;
        return;
    }
    TRasterCube m;
    m.Open(file);
    if (m.SizeX() != w || m.SizeY() != h)
        throw EInOutError(file + ": the mask is " + std::to_string(m.SizeX()) + " x " +
                          std::to_string(m.SizeY()) + ", the image " + std::to_string(w) + " x " +
                          std::to_string(h));
    const TDouble2DArray b = m.ReadBand(1);
    for (int32_t x = 0; x < w; ++x)
        for (int32_t y = 0; y < h; ++y) out[x][y] = b[x][y] != 0.0;
}

// The image's no-data pixels never belong to a particle.
void ExcludeNoData(const TRasterCube& c, const TDouble2DArray& band, TBool2DArray& mask) {
    if (!c.HasNoData()) return;
    if (mask.SizeX() == 0) mask.Resize(band.SizeX(), band.SizeY());
    for (int32_t x = 0; x < band.SizeX(); ++x)
        for (int32_t y = 0; y < band.SizeY(); ++y)
            if (band[x][y] == c.NoData()) mask[x][y] = true;
}

// JSON shape (cli/schema/veltrano-particles.schema.json): {"schema", "image", "band" (from 1),
// "output", "particles", "pixels", "min_size", "p50_size" (SizePercentile(50) of the particle
// list), "max_size", "mean_size"}; sizes in pixels. For a class file "band" is absent and
// "classes": [{"class", "name", "particles"}] lists the particle classes (class: the image's class
// number).
nlohmann::json Statistics(const TParticlesOpts& o, const TParticles& p) {
    int64_t total = 0, smallest = 0;
    for (int32_t i = 1; i <= p.NParticles(); ++i) {
        const auto s = static_cast<int64_t>(p.GetPartParam(i, ppSize));
        total += s;
        smallest = i == 1 ? s : std::min(smallest, s);
    }
    const int32_t n = p.NParticles();
    return {{"image", o.Image},
            {"band", o.Band},
            {"output", o.Out},
            {"particles", n},
            {"pixels", total},
            {"min_size", smallest},
            {"p50_size", p.SizePercentile(50.0)},
            {"max_size", p.GetMaxPartSize()},
            {"mean_size", n > 0 ? static_cast<double>(total) / n : 0.0}};
}

void PrintStatistics(const nlohmann::json& j) {
    std::cout << j["output"].get<std::string>() << ": " << j["particles"] << " particles, "
              << j["pixels"] << " pixels\n  size min " << j["min_size"] << ", 50th percentile "
              << j["p50_size"] << ", mean " << FormatFixed(j["mean_size"].get<double>(), 1)
              << ", max " << j["max_size"] << " pixels\n";
}

// The rest of the run once the particles are found: the particle file, the table and the
// summary.
int Finish(const TParticlesOpts& o, TParticles& p, const TMetaData& md, nlohmann::json extra) {
    const std::string dataId = NamePart(o.Image);
    if (p.Save(o.Out, dataId, "") != 0) throw EInOutError(o.Out + ": cannot be written");
    if (!o.Table.empty()) {
        TParticleCSVOptions opt;
        opt.DataID = dataId;
        opt.Separator = ',';
        opt.MinSize = o.MinSize;  // the table names the analysis' smallest particle
        std::string table;
        if (p.FormatCSV(table, opt, &md, Now()) != 0)
            throw EInOutError(o.Table + ": the particle table cannot be made");
        if (!WriteOutput(o.Table, table, true)) return kExitFailed;  // it says why
    }
    nlohmann::json stats = Statistics(o, p);
    stats.update(extra);
    if (extra.contains("classes")) stats.erase("band");
    if (o.Json)
        PrintJson("particles", stats);
    else
        PrintStatistics(stats);
    return kExitOk;
}

bool IsClassFile(const TRasterCube& c) {
    return c.HeaderItem("file type").find("Classification") != std::string::npos;
}

// One particle class per chosen class of the class file, relevance from its score planes.
int AnalyseClasses(const TParticlesOpts& o) {
    const TClassImage img = ReadClassFiles(o.Image);
    TParticles p;
    ParticlesFromClasses(img, o.Classes, o.MinSize, p, o.Image);
    nlohmann::json classes = nlohmann::json::array();
    for (int32_t i = 1; i <= p.NClasses(); ++i)
        classes.push_back({{"class", std::stoi(p.GetClassID(i).substr(1))},
                           {"name", p.GetClassName(i)},
                           {"particles", p.GetNRegions(i)}});
    TMetaData md;
    md.ResizeContainers(img.W, img.H, 1, 1);
    return Finish(o, p, md, {{"classes", classes}});
}

int Analyse(const TParticlesOpts& o) {
    TRasterCube c;
    c.Open(o.Image);
    if (IsClassFile(c)) {
        c.Close();
        return AnalyseClasses(o);
    }
    if (o.Range.size() != 2) throw EInOutError(o.Image + ": --range is needed for a raster");
    if (!o.Classes.empty()) throw EInOutError(o.Image + ": --classes needs a class file");
    if (o.Band < 1 || o.Band > c.SizeL())
        throw EInOutError(o.Image + ": no band " + std::to_string(o.Band) + " (the image has " +
                          std::to_string(c.SizeL()) + ")");
    const TDouble2DArray band = c.ReadBand(o.Band);
    TBool2DArray mask;
    if (!o.Mask.empty()) LoadExclusion(o.Mask, c.SizeX(), c.SizeY(), mask);
    ExcludeNoData(c, band, mask);
    TParticles p;
    int32_t cls = 0;
    const int32_t found = p.AnalyseAndAppend(band, mask, o.Range[0], o.Range[1], o.MinSize, cls,
                                             o.ClassName, o.ClassId);
    if (found < 0)
        throw EInOutError(o.Image + ": the analysis failed (code " + std::to_string(found) + ")");
    return Finish(o, p, c.MetaData(), nlohmann::json::object());
}

int Run(TParticlesOpts& o) {
    if (!o.OldCsv.empty()) {
        if (!o.Table.empty()) {
            Complain(o.Image, "--csv FILE and --table FILE both name the table; give --table");
            return kExitUsage;
        }
        Deprecated("particles", "--csv FILE", "--table FILE");
        o.Table = o.OldCsv;
    }
    if (o.Range.size() == 2 && !(o.Range[1] > o.Range[0])) {
        Complain(o.Image, "--range needs LO below HI");
        return kExitUsage;
    }
    if (!MayWrite({o.Out, TParticles::CFRawDataFileName(o.Out), o.Table}, o.Force))
        return kExitFailed;
    try {
        return Analyse(o);
    } catch (const Exception& e) {
        std::cerr << "velt: " << e.what() << "\n";
        return kExitFailed;
    } catch (const std::exception& e) {  // an allocation's or library's failure on this image
        Complain(o.Image, e.what());
        return kExitFailed;
    }
}

}  // namespace

TRunner AddParticles(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "particles",
        "Particle analysis of one band of a raster (ENVI cube, PNG, TIFF, any raster GDAL "
        "reads): the 4-connected regions of pixels with values in LO .. HI become particles of "
        "one class; writes the particle file OUT with its companion and prints counts and "
        "sizes. The image's no-data pixels never belong to a particle. A class file of velt "
        "classify (an ENVI classification file with its score planes beside it) gives one "
        "particle class per image class (--classes, all when omitted), each particle's "
        "relevance the mean score of its pixels.\n"
        "Examples: velt particles grains.tif --range 120 255 --min-size 5 -o grains.txt "
        "--table grains.csv\n"
        "          velt particles road_classes.img --classes 2,3 -o road_particles.txt");
    auto o = std::make_shared<TParticlesOpts>();
    sub->add_option("IMAGE", o->Image, "the raster")->required();
    sub->add_option("--range", o->Range, "value limits LO HI (both included); for a raster")
        ->expected(2);
    sub->add_option("--classes", o->Classes, "classes of a class file (all when omitted)")
        ->delimiter(',');
    sub->add_option("--band", o->Band, "band of the raster (numbered from 1, as GDAL does)")
        ->check(kAtLeastOne)
        ->capture_default_str();
    sub->add_option("--mask", o->Mask,
                    "pixels to leave out: a mask file of the suite (any mask set) or a raster "
                    "(non-zero pixels)");
    sub->add_option("--class", o->ClassName, "class name")->capture_default_str();
    sub->add_option("--id", o->ClassId, "class identifier")->capture_default_str();
    sub->add_option("--min-size", o->MinSize, "smallest particle, pixels")
        ->check(kAtLeastOne)
        ->capture_default_str();
    AddOutputOption(*sub, o->Out, "particle file to write")->required();
    sub->add_option("--table", o->Table, "also write the particle table (CSV) to this file");
    // The older spelling of --table; --csv is a format flag in the other subcommands.
    sub->add_option("--csv", o->OldCsv, "deprecated: --table FILE")->group("");
    sub->add_flag("--force", o->Force, "replace existing output files");
    sub->add_flag("--json", o->Json, kJsonHelp + std::string(": the counts and sizes"));
    return [o]() { return Run(*o); };
}

}  // namespace velt::cli
