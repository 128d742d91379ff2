// velt convert: spectra between collections, CSV and ENVI spectral libraries; raster cubes
// to ENVI cubes with their metadata file; particle files to the particle table.
#include <filesystem>
#include <iostream>

#include "cli/cli_common.h"
#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "formats/bm_formats.h"
#include "particles/bm_particles.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt::cli {

namespace {

struct TConvertOpts {
    std::string In, Out, OldOut, Separator = ",", Meta, Encoding = "cp1252";
    bool Force = false, DecimalComma = false, Float64 = false, Quiet = false;
    bool TableOptions = false;  // an option of the particle table was given
    int32_t MinSize = 0;
    double MinRelevance = 0.0, MinAux = 0.0;
    std::vector<int32_t> Classes;
};

bool EndsWithText(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

char SeparatorOf(const TConvertOpts& o) { return o.Separator == "tab" ? '\t' : o.Separator[0]; }

// One line on standard output for a finished conversion, unless --quiet.
void Wrote(const TConvertOpts& o, const std::string& what) {
    if (!o.Quiet) std::cout << "wrote " << what << "\n";
}

// An ENVI output named by its header gets a data file "x.img" beside it.
std::string EnviDataPath(const std::string& out) {
    return EndsWithText(out, ".hdr") ? ChangeFileExt(out, ".img") : out;
}

// Names an ENVI cube may have: a header, a data file with one of the usual extensions, or
// no extension at all.
bool NamesEnviCube(const std::string& out) {
    const std::string name = NamePart(out);
    if (name.find('.') == std::string::npos) return true;
    for (const char* ext : {".hdr", ".img", ".dat", ".raw", ".bsq"})
        if (EndsWithText(name, ext)) return true;
    return false;
}

int ConvertCube(const TConvertOpts& o) {
    if (!NamesEnviCube(o.Out)) {
        Complain(o.Out,
                 "a raster cube is written as an ENVI cube: name the output x.img, "
                 "x.hdr, x.dat, x.raw, x.bsq or x without an extension");
        return kExitUsage;
    }
    const std::string data = EnviDataPath(o.Out);
    if (!MayWrite({data, ChangeFileExt(data, ".hdr"), ChangeFileExt(data, ".velt"),
                   ChangeFileExt(data, ".imsk"), ChangeFileExt(data, ".pcmp")},
                  o.Force))
        return kExitFailed;
    TRasterCube c;
    c.Open(o.In);
    TMat4D cube;
    c.LoadAll(cube);
    TEnviWriteOptions w;
    w.Float64 = o.Float64 || c.DataType() == "float64";
    if (!c.WavelengthUnits().empty()) w.WavelengthUnits = c.WavelengthUnits();
    w.Fwhm = c.Fwhm();
    w.BandNames = c.BandNames();
    WriteEnviCube(data, cube, c.MetaData(), w);
    Wrote(o, data + " and " + ChangeFileExt(data, ".hdr") + " (ENVI cube, " +
                 std::to_string(c.SizeX()) + " x " + std::to_string(c.SizeY()) + " x " +
                 std::to_string(c.SizeL()) + ")");
    return kExitOk;
}

// The particle table of the CSV export; the image's metadata file (--meta) gives the
// unit of the scaled sizes, else they are in pixels.
int ConvertParticles(const TConvertOpts& o) {
    TParticles p;
    std::string id, why;
    if (LoadParticlesOf(o.In, p, id, why) != 0) {
        Complain(o.In, why);
        return kExitFailed;
    }
    TMetaData md;
    std::string reason;
    if (!o.Meta.empty() && LoadMetaDataFile(o.Meta, md, reason) != 0) {
        Complain(o.Meta, "cannot be read: " + reason);
        return kExitFailed;
    }
    if (o.Meta.empty()) {
        md.ResizeContainers(p.PartImgSizeX(), p.PartImgSizeY(), 1, 1);
        md.Clear();
    }
    TParticleCSVOptions opt;
    opt.DataID = id;
    opt.Separator = SeparatorOf(o);
    opt.MinSize = o.MinSize;
    opt.MinRelevance = o.MinRelevance;
    opt.MinAuxPar = o.MinAux;
    opt.ClassNums = o.Classes;
    opt.UseComma = o.DecimalComma;
    std::string table;
    if (p.FormatCSV(table, opt, &md, Now()) != 0) {
        Complain(o.In, "a feature value cannot be exported");
        return kExitFailed;
    }
    // The suite's own table is Windows-1252; tools on Linux read UTF-8.
    if (o.Encoding == "utf-8") table = Cp1252ToUtf8(table);
    if (!WriteOutput(o.Out, table, o.Force)) return kExitFailed;
    Wrote(o, o.Out + " (particle table)");
    return kExitOk;
}

// Spectra of a CSV file, collection or spectral library to the kind the output's extension
// names: ".csv"/".txt" CSV, ".sli" ENVI spectral library, else a spectra collection.
int ConvertSpectra(const TConvertOpts& o) {
    TSpectraCsv csv;
    std::string why;
    if (LoadSpectraOf(o.In, csv, why) != 0) {
        Complain(o.In, why);
        return kExitFailed;
    }
    const std::string count = std::to_string(csv.Spectra.size()) + " spectra";
    if (EndsWithText(o.Out, ".csv") || EndsWithText(o.Out, ".txt")) {
        if (!WriteOutput(o.Out, WriteSpectraCsv(csv, SeparatorOf(o)), o.Force)) return kExitFailed;
        Wrote(o, o.Out + " (spectra table, " + count + ")");
        return kExitOk;
    }
    TSpecCollection c;
    if (SpectraCsvToCollection(csv, c) != 0) {
        Complain(o.In, "no wavelength axis to calibrate the layers with");
        return kExitFailed;
    }
    if (EndsWithText(o.Out, ".sli")) {
        if (!MayWrite({o.Out, ChangeFileExt(o.Out, ".hdr")}, o.Force)) return kExitFailed;
        WriteEnviSpecLib(o.Out, c);
        Wrote(o, o.Out + " and " + ChangeFileExt(o.Out, ".hdr") + " (ENVI spectral library, " +
                     count + ")");
        return kExitOk;
    }
    std::string bytes;
    if (!c.SaveToBytes(bytes)) {
        Complain(o.In, "collection without calibration");
        return kExitFailed;
    }
    if (!WriteOutput(o.Out, bytes, o.Force)) return kExitFailed;
    Wrote(o, o.Out + " (spectra collection, " + count + ")");
    return kExitOk;
}

int Run(const TConvertOpts& o) {
    try {
        const TDataFileKind kind = RecogniseDataFileAt(o.In);
        if (o.TableOptions && kind != dfParticles) {
            Complain(o.In, "the particle table's options apply to particle files only");
            return kExitUsage;
        }
        switch (kind) {
            case dfRasterCube:
                return ConvertCube(o);
            case dfParticles:
                return ConvertParticles(o);
            default:
                return ConvertSpectra(o);
        }
    } catch (const std::exception& e) {  // a reader's or allocation's failure on this input
        Complain(o.In, e.what());
        return kExitFailed;
    }
}

}  // namespace

TRunner AddConvert(CLI::App& app, const TGlobal& g) {
    auto* sub = app.add_subcommand(
        "convert",
        "Spectra between spectra collections, CSV and ENVI spectral libraries (the output's "
        "extension decides: .csv or .txt CSV, .sli ENVI spectral library, else a collection); "
        "a raster cube to an ENVI cube (BSQ) with its .velt metadata file; a particle file to "
        "its particle table (CSV).\n"
        "Example: velt convert spectra.scl -o spectra.csv --separator ';'\n"
        "Example: velt convert particles.txt -o table.csv --min-size 20 --classes 1,3");
    auto o = std::make_shared<TConvertOpts>();
    sub->add_option("IN", o->In, "input file")->required();
    AddOutputOption(*sub, o->Out, "output file to write (needed)");
    sub->add_option("OUT", o->OldOut, "deprecated spelling of -o OUT");
    sub->add_option("--separator", o->Separator, "CSV separator: , ; or tab")
        ->check(CLI::IsMember({",", ";", "tab"}))
        ->capture_default_str();
    sub->add_flag("--force", o->Force, "replace existing output files");
    sub->add_flag("--float64", o->Float64, "cube: write float64 values (default float32)");
    auto* part = sub->add_option_group("particle table");
    part->add_flag("--decimal-comma", o->DecimalComma, "numbers with a decimal comma");
    part->add_option("--min-size", o->MinSize, "only particles of at least N pixels");
    part->add_option("--min-relevance", o->MinRelevance, "only particles this relevant");
    part->add_option("--min-aux", o->MinAux, "only particles with this auxiliary value");
    part->add_option("--classes", o->Classes, "only these classes (1-based), e.g. 1,3")
        ->delimiter(',')
        ->check(kAtLeastOne);
    part->add_option("--meta", o->Meta, "the image's .velt metadata file (units of sizes)");
    part->add_option("--encoding", o->Encoding,
                     "cp1252: the bytes the suite's own files hold (default); utf-8: for tools "
                     "that read UTF-8")
        ->check(CLI::IsMember({"cp1252", "utf-8"}));
    return [o, part, &g]() {
        if (!ResolveOutput("convert", o->Out, o->OldOut)) return kExitUsage;
        o->Quiet = g.Quiet;
        for (const CLI::Option* opt : part->get_options()) o->TableOptions |= opt->count() > 0;
        return Run(*o);
    };
}

}  // namespace velt::cli
