// velt lines / velt convert: the emission-line database, and spectra between a collection
// and CSV.
#include <iostream>

#include "cli/cli_common.h"
#include "core/bm_wavecalib.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "formats/bm_formats.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt::cli {

namespace {

struct TLinesOpts {
    std::string Element, Db;
    std::vector<double> Range;
    bool Common = false, Json = false;
};

int RunLines(const TLinesOpts& o) {
    int32_t z = 0;
    for (int k = 1; k <= kElementCount && !o.Element.empty(); ++k)
        if (o.Element == ElementSymbols[k - 1]) z = k;
    if (!o.Element.empty() && z == 0) {
        Complain(o.Element, "no such element symbol");
        return kExitUsage;
    }
    const std::string path = FindFactoryDatabase(o.Db);
    TLibsDB db;
    if (path.empty() || db.Load(path) != 0) {
        Complain(path.empty() ? std::string(kLibsFactoryFileName) : path,
                 "emission-line database not found or invalid (use --db FILE or $VELT_DB)");
        return kExitFailed;
    }
    const double lo = o.Range.empty() ? 0 : std::min(o.Range[0], o.Range[1]);
    const double hi = o.Range.empty() ? 1e9 : std::max(o.Range[0], o.Range[1]);
    // JSON shape: one object per line {"index", "element", "wavelength", "charge",
    // "intensity", "common"}.
    for (int32_t i = 1; i <= db.NLines(); ++i) {
        const TOESLine l = db.GetLibsLine(i);
        if ((z && l.Element != z) || (o.Common && !l.IsCommon) || l.WaveLength < lo ||
            l.WaveLength > hi)
            continue;
        const std::string sym = ElementSymbols[l.Element - 1];
        if (o.Json) {
            std::cout << nlohmann::json{{"index", i},           {"element", sym},
                                        {"wavelength", l.WaveLength}, {"charge", l.Charge},
                                        {"intensity", l.Intensity}, {"common", l.IsCommon}}
                             .dump()
                      << "\n";
        } else {
            std::cout << FormatFixed(l.WaveLength, 3) << "\t" << sym << "\t" << l.Charge << "\t"
                      << l.Intensity << (l.IsCommon ? "\tcommon" : "") << "\n";
        }
    }
    return kExitOk;
}

struct TConvertOpts {
    std::string In, Out, Separator = ",";
    bool Force = false;
};

bool EndsWithText(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

// A collection or CSV input as the bytes of the output file.
bool Convert(const TConvertOpts& o, std::string& bytes, std::string& why) {
    std::string in;
    if (!ReadFileBytes(o.In, in)) return why = "cannot be read", false;
    const TDataFileKind kind = RecogniseDataFile(
        std::string_view(in).substr(0, kRecogniseBytes), static_cast<int64_t>(in.size()));
    const bool toCsv = EndsWithText(o.Out, ".csv") || EndsWithText(o.Out, ".txt");
    const char sep = o.Separator == "tab" ? '\t' : o.Separator[0];
    if (kind == dfSpecColl) {
        TSpecCollection c;
        try {
            c.LoadFromBytes(in);
        } catch (const Exception& e) {
            return why = e.what(), false;
        }
        if (!toCsv) return why = "a collection converts to .csv", false;
        bytes = WriteSpectraCsv(c, sep);
        return true;
    }
    TSpectraCsv csv;
    if (ReadSpectraCsv(in, csv, &why) != csvOk) {
        if (kind != dfUnknown) why = std::string("cannot convert a ") + DataFileKindNames[kind];
        return false;
    }
    if (toCsv) return bytes = WriteSpectraCsv(csv, sep), true;
    TSpecCollection c;
    if (SpectraCsvToCollection(csv, c) != 0) return why = "no wavelength axis", false;
    return c.SaveToBytes(bytes) || (why = "collection without calibration", false);
}

}  // namespace

TRunner AddLines(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "lines", "Lines of the emission-line database.\nExample: velt lines --element Fe "
                 "--range 370 380 --common");
    auto o = std::make_shared<TLinesOpts>();
    sub->add_option("--element", o->Element, "element symbol, e.g. Fe");
    sub->add_option("--range", o->Range, "wavelength limits FROM TO, nm")->expected(2);
    sub->add_flag("--common", o->Common, "only the elements' common lines");
    sub->add_option("--db", o->Db, "emission-line database (default: $VELT_DB, the factory copy)");
    sub->add_flag("--json", o->Json, "one JSON object per line");
    return [o]() { return RunLines(*o); };
}

TRunner AddConvert(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "convert", "Spectra between a spectra collection and CSV (the output's extension "
                   "decides: .csv or .txt for CSV, else a collection).\n"
                   "Example: velt convert spectra.scl spectra.csv --separator ';'");
    auto o = std::make_shared<TConvertOpts>();
    sub->add_option("IN", o->In, "input file")->required();
    sub->add_option("OUT", o->Out, "output file")->required();
    sub->add_option("--separator", o->Separator, "CSV separator: , ; or tab")
        ->check(CLI::IsMember({",", ";", "tab"}))->capture_default_str();
    sub->add_flag("--force", o->Force, "replace an existing output file");
    return [o]() {
        std::string bytes, why;
        if (!Convert(*o, bytes, why)) {
            Complain(o->In, why);
            return kExitFailed;
        }
        return WriteOutput(o->Out, bytes, o->Force) ? kExitOk : kExitFailed;
    };
}

}  // namespace velt::cli
