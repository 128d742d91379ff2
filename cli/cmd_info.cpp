// velt info / velt check: what a file is, and whether its reader accepts it.
#include <cmath>
#include <iostream>

#include "cli/cli_common.h"
#include "formats/bm_formats.h"

namespace velt::cli {

namespace {

// A summary with the name of its kind.
struct TDescribed {
    std::string Kind;
    TFileSummary S;
};

// A summary's number: whole numbers as JSON integers, as their text shows them.
nlohmann::json Number(double v) {
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.007199254740992e15)
        return static_cast<int64_t>(v);
    return v;
}

nlohmann::json ValueOf(const TSummaryItem& it) {
    if (it.Boolean) return it.Value != 0;
    return it.Numeric ? Number(it.Value) : nlohmann::json(it.Text);
}

// JSON shape of one file (cli/schema/veltrano-info.schema.json): "schema", "file", "kind",
// "ok", "code", "error" (when failed), and the entries of its kind at the places their
// summary names ("/size/columns", "/calibration/ranges/0/step", ...).
nlohmann::json ToJson(const std::string& file, const TDescribed& d) {
    const TFileSummary& s = d.S;
    nlohmann::json j = nlohmann::json::object();
    for (const TSummaryItem& it : s.Items)
        if (!it.Path.empty()) j[nlohmann::json::json_pointer(it.Path)] = ValueOf(it);
    j["file"] = file;
    j["kind"] = d.Kind;
    j["ok"] = s.Error.empty();
    j["code"] = s.Code;
    if (!s.Error.empty()) j["error"] = s.Error;
    return j;
}

TDescribed Describe(const std::string& file, bool full) {
    TDescribed d;
    try {
        // A start-up file is told by its content before a raster reader is asked (which
        // loads GDAL).
        if (RecogniseDataFileQuickly(file) == dfUnknown && SummariseStartupFile(file, d.S, d.Kind))
            return d;
        d.S = SummariseDataFile(file, full);
        d.Kind = DataFileKindNames[d.S.Kind];
    } catch (const std::exception& e) {  // one file's failure never ends the others
        d.S = TFileSummary{};
        d.S.Code = -1;
        d.S.Error = e.what();
        d.Kind = DataFileKindNames[dfUnknown];
    }
    return d;
}

std::vector<TDescribed> SummariseAll(const TGlobal& g, const std::vector<std::string>& files,
                                     bool full) {
    std::vector<TDescribed> out(files.size());
    ParallelFor(g, files.size(), [&](size_t i) { out[i] = Describe(files[i], full); });
    return out;
}

}  // namespace

TRunner AddInfo(CLI::App& app, const TGlobal& g) {
    auto* sub = app.add_subcommand(
        "info",
        "What each file is, recognised by its content, with sizes, calibration and "
        "counts.\nExample: velt info cube.velt spectra.scl --json");
    struct TOpts {
        std::vector<std::string> Files;
        bool Json = false;
    };
    auto o = std::make_shared<TOpts>();
    sub->add_option("FILE", o->Files, "files to describe")->required();
    sub->add_flag("--json", o->Json, kJsonHelp + std::string(" per file and line"));
    return [o, &g]() {
        const auto sums = SummariseAll(g, o->Files, false);
        int rc = kExitOk;
        for (size_t i = 0; i < sums.size(); ++i) {
            const TFileSummary& s = sums[i].S;
            if (!s.Error.empty()) {
                Complain(o->Files[i], s.Error);
                rc = kExitFailed;
            }
            if (o->Json) {
                PrintJson("info", ToJson(o->Files[i], sums[i]));
                continue;
            }
            if (!s.Error.empty()) continue;
            std::cout << o->Files[i] << ": " << sums[i].Kind << "\n";
            for (const TSummaryItem& it : s.Items)
                if (!it.Key.empty()) std::cout << "  " << it.Key << ": " << it.Text << "\n";
        }
        return rc;
    };
}

TRunner AddCheck(CLI::App& app, const TGlobal& g) {
    auto* sub = app.add_subcommand(
        "check",
        "Reads each file completely; prints OK, or FAILED with the reader's code and its "
        "meaning on standard error.\n"
        "Example: velt check particles.txt spectra.scl");
    auto files = std::make_shared<std::vector<std::string>>();
    sub->add_option("FILE", *files, "files to check")->required();
    return [files, &g]() {
        const auto sums = SummariseAll(g, *files, true);
        int rc = kExitOk;
        for (size_t i = 0; i < sums.size(); ++i) {
            const TFileSummary& s = sums[i].S;
            if (s.Error.empty()) {
                std::cout << (*files)[i] << ": OK\n";
                continue;
            }
            // The verdict on standard output, the reason once on standard error.
            std::cout << (*files)[i] << ": FAILED (code " << s.Code << ")\n";
            Complain((*files)[i], s.Error);
            rc = kExitFailed;
        }
        return rc;
    };
}

}  // namespace velt::cli
