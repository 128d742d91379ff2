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
    std::string In, Out, Separator = ",", Meta;
    bool Force = false, DecimalComma = false, Float64 = false;
    int32_t MinSize = 0;
    double MinRelevance = 0.0, MinAux = 0.0;
    std::vector<int32_t> Classes;
};

bool EndsWithText(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

char SeparatorOf(const TConvertOpts& o) { return o.Separator == "tab" ? '\t' : o.Separator[0]; }

// The files a writer of several files creates: each must be new unless --force.
bool MayWrite(const std::vector<std::string>& files, bool force) {
    for (const std::string& f : files)
        if (!force && std::filesystem::exists(f)) {
            Complain(f, "exists; use --force to replace it");
            return false;
        }
    return true;
}

// An ENVI output named by its header gets a data file "x.img" beside it.
std::string EnviDataPath(const std::string& out) {
    return EndsWithText(out, ".hdr") ? ChangeFileExt(out, ".img") : out;
}

int ConvertCube(const TConvertOpts& o) {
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
    if (!o.Meta.empty() && md.Load(o.Meta) != 0) {
        Complain(o.Meta, "metadata file cannot be read");
        return kExitFailed;
    }
    if (o.Meta.empty()) {
        md.ResizeContainers(p.PartImgSizeX(), p.PartImgSizeY(), 1, 1);
        md.Clear();
    }
    std::string table;
    if (p.FormatCSV(table, id, SeparatorOf(o), 0, 0, 0, 0, o.MinSize, o.MinRelevance, o.MinAux,
                    o.Classes, &md, o.DecimalComma, Now()) != 0) {
        Complain(o.In, "a feature value cannot be exported");
        return kExitFailed;
    }
    return WriteOutput(o.Out, table, o.Force) ? kExitOk : kExitFailed;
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
    if (EndsWithText(o.Out, ".csv") || EndsWithText(o.Out, ".txt"))
        return WriteOutput(o.Out, WriteSpectraCsv(csv, SeparatorOf(o)), o.Force) ? kExitOk
                                                                                 : kExitFailed;
    TSpecCollection c;
    if (SpectraCsvToCollection(csv, c) != 0) {
        Complain(o.In, "no wavelength axis to calibrate the layers with");
        return kExitFailed;
    }
    if (EndsWithText(o.Out, ".sli")) {
        if (!MayWrite({o.Out, ChangeFileExt(o.Out, ".hdr")}, o.Force)) return kExitFailed;
        WriteEnviSpecLib(o.Out, c);
        return kExitOk;
    }
    std::string bytes;
    if (!c.SaveToBytes(bytes)) {
        Complain(o.In, "collection without calibration");
        return kExitFailed;
    }
    return WriteOutput(o.Out, bytes, o.Force) ? kExitOk : kExitFailed;
}

int Run(const TConvertOpts& o) {
    try {
        switch (RecogniseDataFileAt(o.In)) {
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

TRunner AddConvert(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "convert",
        "Spectra between spectra collections, CSV and ENVI spectral libraries (the output's "
        "extension decides: .csv or .txt CSV, .sli ENVI spectral library, else a collection); "
        "a raster cube to an ENVI cube (BSQ) with its .velt metadata file; a particle file to "
        "its particle table (CSV).\n"
        "Example: velt convert spectra.scl spectra.csv --separator ';'\n"
        "Example: velt convert particles.txt table.csv --min-size 20 --classes 1,3");
    auto o = std::make_shared<TConvertOpts>();
    sub->add_option("IN", o->In, "input file")->required();
    sub->add_option("OUT", o->Out, "output file")->required();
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
        ->check(CLI::PositiveNumber);
    part->add_option("--meta", o->Meta, "the image's .velt metadata file (units of sizes)");
    return [o]() { return Run(*o); };
}

}  // namespace velt::cli
