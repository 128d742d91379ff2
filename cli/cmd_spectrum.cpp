// velt spectrum: one pixel's spectrum of a raster cube as wavelength, value pairs.
#include <iostream>

#include "cli/cli_common.h"
#include "formats/bm_formats.h"
#include "platform/numbers.h"

namespace velt::cli {

namespace {

struct TSpectrumOpts {
    std::string Cube;
    std::vector<int32_t> At;
    bool Csv = false, Json = false;
};

// JSON shape (cli/schema/veltrano-spectrum.schema.json): {"schema", "file", "x", "y" (the
// pixel, from 0), "layers", "pairs": [[wavelength, value], ...]}.
nlohmann::json ToJson(const TSpectrumOpts& o, const TSpectraCsv& s) {
    nlohmann::json pairs = nlohmann::json::array();
    for (size_t l = 0; l < s.Wl.size(); ++l) pairs.push_back({s.Wl[l], s.Spectra[0][l]});
    return {{"file", o.Cube},
            {"x", o.At[0]},
            {"y", o.At[1]},
            {"layers", s.Wl.size()},
            {"pairs", pairs}};
}

int Run(const TSpectrumOpts& o) {
    TSpectraCsv s;
    std::string why;
    if (LoadCubeSpectrum(o.Cube, o.At[0], o.At[1], s, why) != 0) {
        Complain(o.Cube, why);
        return kExitFailed;
    }
    if (o.Json) {
        PrintJson("spectrum", ToJson(o, s));
    } else if (o.Csv) {
        std::cout << WriteSpectraCsv(s, ',');
    } else {
        for (size_t l = 0; l < s.Wl.size(); ++l)
            std::cout << FormatShortest(s.Wl[l]) << "\t" << FormatShortest(s.Spectra[0][l]) << "\n";
    }
    return kExitOk;
}

}  // namespace

TRunner AddSpectrum(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "spectrum",
        "A pixel's spectrum of a raster cube as wavelength, value pairs (one pair "
        "per line, tab between).\nExample: velt spectrum cube.hdr --at 10,20 --csv");
    auto o = std::make_shared<TSpectrumOpts>();
    sub->add_option("CUBE", o->Cube, "raster cube (ENVI header or data file, GeoTIFF, ...)")
        ->required();
    AddPixelOption(*sub, o->At, "the pixel")->required();
    auto* json = sub->add_flag("--json", o->Json, kJsonHelp);
    sub->add_flag("--csv", o->Csv, "print CSV with a header row wavelength,\"X,Y\"")
        ->excludes(json);
    return [o]() { return Run(*o); };
}

}  // namespace velt::cli
