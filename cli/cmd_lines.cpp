// velt lines: the lines of the emission-line database.
#include <iostream>

#include "cli/cli_common.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "platform/numbers.h"

namespace velt::cli {

namespace {

struct TLinesOpts {
    std::string Element, Db;
    std::vector<double> Range;
    bool Common = false, Json = false;
};

int RunLines(const TLinesOpts& o) {
    const int32_t z = o.Element.empty() ? 0 : ElementIndexAnyCase(o.Element);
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
    // JSON shape (cli/schema/veltrano-lines.schema.json): one object per line {"schema",
    // "index", "element", "wavelength", "charge", "intensity", "common"}.
    for (int32_t i = 1; i <= db.NLines(); ++i) {
        const TOESLine l = db.GetLibsLine(i);
        if ((z && l.Element != z) || (o.Common && !l.IsCommon) || l.WaveLength < lo ||
            l.WaveLength > hi)
            continue;
        const std::string sym = ElementSymbols[l.Element - 1];
        if (o.Json) {
            // The line record is packed: its fields are copied, never bound to references.
            const double wl = l.WaveLength;
            const int32_t charge = l.Charge, intensity = l.Intensity;
            const bool common = l.IsCommon;
            PrintJson("lines", {{"index", i},
                                {"element", sym},
                                {"wavelength", wl},
                                {"charge", charge},
                                {"intensity", intensity},
                                {"common", common}});
        } else {
            std::cout << FormatFixed(l.WaveLength, 3) << "\t" << sym << "\t" << l.Charge << "\t"
                      << l.Intensity << (l.IsCommon ? "\tcommon" : "") << "\n";
        }
    }
    return kExitOk;
}

}  // namespace

TRunner AddLines(CLI::App& app, const TGlobal&) {
    auto* sub =
        app.add_subcommand("lines",
                           "Lines of the emission-line database.\nExample: velt lines --element Fe "
                           "--range 370 380 --common");
    auto o = std::make_shared<TLinesOpts>();
    sub->add_option("--element", o->Element, "element symbol, e.g. Fe");
    sub->add_option("--range", o->Range, "wavelength limits FROM TO, nm")->expected(2);
    sub->add_flag("--common", o->Common, "only the elements' common lines");
    sub->add_option("--db", o->Db, "emission-line database (default: $VELT_DB, the factory copy)");
    sub->add_flag("--json", o->Json, kJsonHelp + std::string(" per line of the database"));
    return [o]() { return RunLines(*o); };
}

}  // namespace velt::cli
