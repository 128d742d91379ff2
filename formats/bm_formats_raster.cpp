// Recognition and summary of raster cubes and ENVI spectral libraries through velt_raster.
#include <algorithm>

#include "core/bm_metadata_paths.h"
#include "core/bm_wavecalib.h"
#include "formats/formats_items.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt::formats {

namespace {

std::string ReadHeadOf(const std::string& fname) {
    std::string bytes;
    if (FileSize(fname) < 0 || FileSize(fname) > (int64_t{1} << 20) || !ReadFileBytes(fname, bytes))
        return "";
    return bytes;
}

// "layers 1-2048, 240.81-342.21 nm, step 0.0499, fit error 1.2e-05"
std::string RangeText(const TSpecRange& r, const TMetaData& md, const std::string& units) {
    return "layers " + std::to_string(r.First) + "-" + std::to_string(r.Last) + ", " +
           FormatShortest(md.IndexToWorld(dimL, r.First)) + "-" +
           FormatShortest(md.IndexToWorld(dimL, r.Last)) + (units.empty() ? "" : " " + units) +
           ", step " + FormatShortest(r.Step) + ", fit error " + FormatShortest(r.FitError);
}

// Range k (from 0) of the calibration: its layers, wavelengths, step and fit error as
// numbers below "/calibration/ranges/k", the prose "range-(k+1)" for the text.
void AddRange(size_t k, const TSpecRange& r, const TMetaData& md, const std::string& units,
              TFileSummary& s) {
    Add(s, "range-" + std::to_string(k + 1), RangeText(r, md, units), "");
    const std::string at = "/calibration/ranges/" + std::to_string(k);
    AddJsonNum(s, at + "/first_layer", r.First);
    AddJsonNum(s, at + "/last_layer", r.Last);
    AddJsonNum(s, at + "/wl_first", md.IndexToWorld(dimL, r.First));
    AddJsonNum(s, at + "/wl_last", md.IndexToWorld(dimL, r.Last));
    AddJsonNum(s, at + "/step", r.Step);
    AddJsonNum(s, at + "/fit_error", r.FitError);
}

void AddCalibration(const TRasterCube& c, TFileSummary& s) {
    const TMetaData& md = c.MetaData();
    const TWaveCalibReport& cal = c.WaveCalib();
    if (!c.WavelengthUnits().empty())
        Add(s, "wavelength-units", c.WavelengthUnits(), "/wavelengths/units");
    const bool calibrated = c.VeltFileLoaded() || !cal.Ranges.empty();
    Add(s, "calibration",
        c.VeltFileLoaded()    ? "metadata file"
        : !cal.Ranges.empty() ? "header wavelengths"
                              : "none (layer numbers)",
        "");
    AddJson(s, "/calibration/source",
            c.VeltFileLoaded()    ? "metadata-file"
            : !cal.Ranges.empty() ? "header"
                                  : "none");
    if (!calibrated || c.SizeL() < 1) return;
    AddWavelengths(s, md.IndexToWorld(dimL, 1), md.IndexToWorld(dimL, c.SizeL()));
    AddNum(s, "groups", md.HighestGroupNr(), "/calibration/groups");
    for (size_t k = 0; k < cal.Ranges.size(); ++k)
        AddRange(k, cal.Ranges[k], md, c.WavelengthUnits(), s);
    if (!cal.Ranges.empty())
        AddNum(s, "max-fit-error", cal.MaxFitError, "/calibration/max_fit_error");
}

void AddBandItems(const TRasterCube& c, TFileSummary& s) {
    if (c.HasNoData()) AddNum(s, "no-data", c.NoData(), "/no_data");
    if (!c.BadBands().empty())
        AddNum(s, "bad-bands",
               static_cast<double>(std::count(c.BadBands().begin(), c.BadBands().end(), 0.0)),
               "/bad_bands");
    if (!c.Fwhm().empty()) {
        const auto [lo, hi] = std::minmax_element(c.Fwhm().begin(), c.Fwhm().end());
        AddNum(s, "fwhm-min", *lo, "/fwhm/min");
        AddNum(s, "fwhm-max", *hi, "/fwhm/max");
    }
    if (!c.BandNames().empty())
        AddNum(s, "band-names", static_cast<double>(c.BandNames().size()), "/band_names");
}

// Reads every band once, so that a short or damaged data file shows.
void ReadEveryBand(const TRasterCube& c) {
    TDouble2DArray band;
    for (int32_t l = 1; l <= c.SizeL(); ++l) c.ReadBand(l, band);
}

}  // namespace

TDataFileKind KindOfEnviHeader(std::string_view Head) {
    if (!StartsWithText(Head, "ENVI")) return dfUnknown;
    for (std::string_view line : SplitLineViews(Head)) {
        const size_t eq = line.find('=');
        if (eq != std::string_view::npos && SameText(Trim(line.substr(0, eq)), "file type") &&
            FindText(line.substr(eq), "spectral library") != std::string_view::npos)
            return dfEnviSpecLib;
    }
    return dfRasterCube;
}

TDataFileKind KindOfEnviHeaderBeside(const std::string& Path) {
    for (const std::string& hdr : {ChangeFileExt(Path, ".hdr"), Path + ".hdr"}) {
        if (hdr == Path) continue;
        const TDataFileKind k = KindOfEnviHeader(ReadHeadOf(hdr));
        if (k != dfUnknown) return k;
    }
    return dfUnknown;
}

bool OpensAsRasterCube(const std::string& FName) {
    try {
        TRasterCube c;
        c.Open(FName);
        return true;
    } catch (const ERasterUnavailable&) {
        throw;  // no answer for any file: the caller reports why
    } catch (const Exception&) {
        return false;
    }
}

void SummariseRasterCube(const std::string& FName, bool Full, TFileSummary& s) {
    TRasterCube c;
    c.Open(FName);
    Add(s, "format", c.DriverName(), "/format");
    if (!c.HeaderFileName().empty()) Add(s, "header-file", c.HeaderFileName(), "/files/header");
    Add(s, "data-file", c.FileName(), "/files/data");
    AddNum(s, "columns", c.SizeX(), "/size/columns");
    AddNum(s, "rows", c.SizeY(), "/size/rows");
    AddNum(s, "layers", c.SizeL(), "/size/layers");
    Add(s, "data-type", c.DataType(), "/data_type");
    if (!c.Interleave().empty()) Add(s, "interleave", c.Interleave(), "/interleave");
    if (!c.MetaData().DFileSampleID.empty())
        Add(s, "description", c.MetaData().DFileSampleID, "/description");
    AddBandItems(c, s);
    AddCalibration(c, s);
    if (Full) ReadEveryBand(c);
}

void SummariseEnviSpecLib(const std::string& FName, bool Full, TFileSummary& s) {
    // The summary needs the header alone; a check reads every spectrum as well.
    TSpectraCsv lib;
    TWaveCalibReport rep;
    ReadEnviSpecLib(FName, lib, &rep, Full);
    const auto n = static_cast<int32_t>(lib.Names.size());
    AddNum(s, "spectra", n, "/spectra");
    AddNum(s, "layers", static_cast<double>(lib.Wl.size()), "/size/layers");
    if (!lib.Wl.empty() && !rep.Ranges.empty()) {
        AddWavelengths(s, lib.Wl.front(), lib.Wl.back());
        AddNum(s, "groups", static_cast<double>(rep.Ranges.size()), "/calibration/groups");
        AddNum(s, "max-fit-error", rep.MaxFitError, "/calibration/max_fit_error");
    }
    std::string names;
    for (int32_t i = 0; i < n && i < 5; ++i) {
        names += (i ? ", " : "") + lib.Names[static_cast<size_t>(i)];
        AddJson(s, "/first_names/" + std::to_string(i), lib.Names[static_cast<size_t>(i)]);
    }
    if (n > 5) names += ", ...";
    Add(s, "names", names, "");
}

}  // namespace velt::formats
