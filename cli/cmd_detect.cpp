// velt detect: element detection on spectra given as CSV, spectra collections, ENVI
// spectral libraries or a cube's pixel.
#include <tbb/enumerable_thread_specific.h>

#include <functional>
#include <iostream>
#include <memory>

#include "cli/cli_common.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "formats/bm_formats.h"
#include "platform/exceptions.h"
#include "platform/numbers.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt::cli {

namespace {

struct TDetectOpts {
    std::vector<std::string> Inputs;
    std::string Db;
    TDetectParams P;
    int Top = 10;
    bool Json = false, Csv = false;
    std::string Lines;
    std::vector<int32_t> At;  // pixel X, Y of a cube
};

// Wavelengths and named spectra of the input: the pixel's spectrum of a cube with --at,
// else every spectrum of a CSV file, collection or spectral library.
bool ReadSpectra(const std::string& file, const std::vector<int32_t>& at, TSpectraCsv& out,
                 std::string& why) {
    if (!at.empty()) return LoadCubeSpectrum(file, at[0], at[1], out, why) == 0;
    return LoadSpectraOf(file, out, why) == 0;
}

std::string Sym(int32_t z) { return z >= 1 && z <= kElementCount ? ElementSymbols[z - 1] : "?"; }

// JSON shape of one spectrum: {"file", "spectrum", "ranges": [{"range", "first_layer",
// "last_layer", "wl_first", "wl_last", "step", "noise", "code", "ranking": [{"element",
// "score"}] (the first --top), "best_shift" and "lines": [{"index", "wavelength",
// "charge", "intensity", "corr"}] with --lines}]}.
nlohmann::json ToJson(const std::string& file, const std::string& name,
                      const std::vector<TRangeDetection>& res, int top, bool lines) {
    nlohmann::json j{{"file", file}, {"spectrum", name}};
    nlohmann::json rs = nlohmann::json::array();
    for (const TRangeDetection& d : res) {
        nlohmann::json r{{"range", d.Range},          {"first_layer", d.FirstLayer},
                         {"last_layer", d.LastLayer}, {"wl_first", d.WlFirst},
                         {"wl_last", d.WlLast},       {"step", d.Step},
                         {"noise", d.Noise},          {"code", d.Code}};
        nlohmann::json rk = nlohmann::json::array();
        for (int i = 0; i < top && i < static_cast<int>(d.Ranking.size()); ++i) {
            const int32_t z = d.Ranking[static_cast<size_t>(i)];
            rk.push_back({{"element", Sym(z)}, {"score", d.Scores[static_cast<size_t>(z - 1)]}});
        }
        r["ranking"] = rk;
        if (lines) {
            r["best_shift"] = d.BestShift;
            nlohmann::json ls = nlohmann::json::array();
            for (const TLineCorrelation& l : d.Lines) {
                // The line record is packed: its fields are copied, never bound to references.
                const double wl = l.Line.WaveLength;
                const int32_t charge = l.Line.Charge, intensity = l.Line.Intensity;
                ls.push_back({{"index", l.LineIndex},
                              {"wavelength", wl},
                              {"charge", charge},
                              {"intensity", intensity},
                              {"corr", l.Corr}});
            }
            r["lines"] = ls;
        }
        rs.push_back(r);
    }
    j["ranges"] = rs;
    return j;
}

void PrintText(const std::string& file, const std::string& name,
               const std::vector<TRangeDetection>& res, int top, int32_t linesOf) {
    std::cout << file << ": " << name << "\n";
    for (const TRangeDetection& d : res) {
        std::cout << "  range " << d.Range << "  layers " << d.FirstLayer << "-" << d.LastLayer
                  << "  " << FormatFixed(d.WlFirst, 2) << "-" << FormatFixed(d.WlLast, 2)
                  << " nm  noise " << FormatExp(d.Noise, 3, 2, false, 9) << "\n   ";
        if (d.Code != 0) std::cout << " detection failed with code " << d.Code;
        for (int i = 0; i < top && i < static_cast<int>(d.Ranking.size()); ++i) {
            const int32_t z = d.Ranking[static_cast<size_t>(i)];
            std::cout << " " << Sym(z) << " "
                      << FormatFixed(d.Scores[static_cast<size_t>(z - 1)], 1);
        }
        std::cout << "\n";
        if (linesOf == 0) continue;
        std::cout << "    " << Sym(linesOf) << " lines at shift " << d.BestShift << ":";
        if (d.Lines.empty()) std::cout << " none in this range";
        std::cout << "\n";
        for (const TLineCorrelation& l : d.Lines)
            std::cout << "      " << FormatFixed(l.Line.WaveLength, 3) << " nm  charge "
                      << l.Line.Charge << "  corr " << FormatFixed(l.Corr, 4) << "\n";
    }
}

void PrintCsv(const std::string& file, const std::string& name,
              const std::vector<TRangeDetection>& res, int top) {
    for (const TRangeDetection& d : res)
        for (int i = 0; i < top && i < static_cast<int>(d.Ranking.size()); ++i) {
            const int32_t z = d.Ranking[static_cast<size_t>(i)];
            std::cout << file << "," << name << "," << d.Range << "," << i + 1 << "," << Sym(z)
                      << "," << FormatShortest(d.Scores[static_cast<size_t>(z - 1)]) << "\n";
        }
}

int32_t ElementOf(const std::string& sym) { return ElementIndexAnyCase(sym); }

// Spectrum i of an input into buf, or a reference to one already in memory.
using TSpectrumOf = std::function<const TDoubleArray&(size_t i, TDoubleArray& buf)>;
// Prints the results of spectrum i, or of the spectrum named name.
using TPrintResult = std::function<void(size_t i, const std::vector<TRangeDetection>& res)>;
using TPrintNamed =
    std::function<void(const std::string& name, const std::vector<TRangeDetection>& res)>;

// Detects the n spectra of one input on the configured threads, one prepared detector per
// thread, and prints them in input order as they are done; each result is released once
// printed, so memory does not grow with the input.
void DetectAll(const TGlobal& g, const TLibsDB& db, const TDoubleArray& wl, size_t n,
               const TSpectrumOf& spectrum, const TDetectOpts& o, int32_t linesOf,
               const TPrintResult& print) {
    struct TWorker {
        std::unique_ptr<TSpectrumDetector> Det;
        TDoubleArray Buf;
    };
    const TSpectrumDetector proto(db, wl, o.P);
    tbb::enumerable_thread_specific<TWorker> local;
    std::vector<std::vector<TRangeDetection>> out(n);
    ParallelInOrder(
        g, n, 16,
        [&](size_t i) {
            TWorker& w = local.local();
            if (!w.Det) w.Det = std::make_unique<TSpectrumDetector>(proto);
            out[i] = w.Det->Detect(spectrum(i, w.Buf), linesOf);
        },
        [&](size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) {
                print(i, out[i]);
                std::vector<TRangeDetection>().swap(out[i]);
            }
        },
        "spectra");
}

// Reads one input and detects its spectra; a spectral library is read spectrum by spectrum
// by the workers instead of whole. False with why when the input cannot be read (results
// printed before a failure stay printed).
bool DetectInput(const TGlobal& g, const TLibsDB& db, const std::string& in, const TDetectOpts& o,
                 int32_t linesOf, const TPrintNamed& print, std::string& why) {
    try {
        if (o.At.empty() && RecogniseDataFileAt(in) == dfEnviSpecLib) {
            TEnviSpecLibFile lib;
            lib.Open(in);
            DetectAll(
                g, db, lib.Wavelengths(), lib.Names().size(),
                [&lib](size_t i, TDoubleArray& buf) -> const TDoubleArray& {
                    lib.ReadSpectrum(static_cast<int32_t>(i), buf);
                    return buf;
                },
                o, linesOf,
                [&](size_t i, const std::vector<TRangeDetection>& r) { print(lib.Names()[i], r); });
            return true;
        }
        TSpectraCsv s;
        if (!ReadSpectra(in, o.At, s, why)) return false;
        DetectAll(
            g, db, s.Wl, s.Spectra.size(),
            [&s](size_t i, TDoubleArray&) -> const TDoubleArray& { return s.Spectra[i]; }, o,
            linesOf,
            [&](size_t i, const std::vector<TRangeDetection>& r) { print(s.Names[i], r); });
        return true;
    } catch (const std::exception& e) {  // a reader's or allocation's failure on this input
        why = e.what();
        return false;
    }
}

int Run(const TGlobal& g, const TDetectOpts& o) {
    const int32_t linesOf = o.Lines.empty() ? 0 : ElementOf(o.Lines);
    if (!o.Lines.empty() && linesOf == 0) {
        Complain(o.Lines, "no such element symbol");
        return kExitUsage;
    }
    const std::string dbPath = FindFactoryDatabase(o.Db);
    TLibsDB db;
    if (dbPath.empty() || db.Load(dbPath) != 0) {
        Complain(dbPath.empty() ? std::string(kLibsFactoryFileName) : dbPath,
                 "emission-line database not found or invalid (use --db FILE or $VELT_DB)");
        return kExitFailed;
    }
    if (o.Csv) std::cout << "file,spectrum,range,rank,element,score\n";
    int rc = kExitOk;
    for (const std::string& in : o.Inputs) {
        auto print = [&](const std::string& name, const std::vector<TRangeDetection>& res) {
            if (o.Json)
                std::cout << JsonText(ToJson(in, name, res, o.Top, linesOf != 0)) << "\n";
            else if (o.Csv)
                PrintCsv(in, name, res, o.Top);
            else
                PrintText(in, name, res, o.Top, linesOf);
        };
        std::string why;
        if (!DetectInput(g, db, in, o, linesOf, print, why)) {
            std::cout.flush();  // what was printed comes before the message
            Complain(in, why);
            rc = kExitFailed;
        }
    }
    return rc;
}

}  // namespace

TRunner AddDetect(CLI::App& app, const TGlobal& g) {
    auto* sub = app.add_subcommand(
        "detect",
        "Chemical elements in emission spectra, range by range of the wavelength "
        "axis.\nExample: velt detect spectrum.csv --vacuum --top 5 --lines Fe");
    auto o = std::make_shared<TDetectOpts>();
    sub->add_option("INPUT", o->Inputs,
                    "spectra as CSV, spectra collections, ENVI spectral libraries, or cubes "
                    "with --at")
        ->required();
    AddPixelOption(*sub, o->At, "detect in this pixel's spectrum of each cube INPUT");
    sub->add_option("--db", o->Db, "emission-line database (default: $VELT_DB, the factory copy)");
    sub->add_option("--half-width", o->P.HalfWidth, "line template half width, layers")
        ->check(CLI::Range(0, 100))
        ->capture_default_str();
    sub->add_option("--tolerance", o->P.ToleranceSteps, "largest shift, spectral steps")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sub->add_option("--min-height", o->P.MinHeightNoise, "minimum peak height, x the noise")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    sub->add_option("--sig", o->P.SigLevel, "significance level")
        ->check(CLI::Range(0.0001, 0.2))
        ->capture_default_str();
    sub->add_flag("--vacuum", o->P.VacuumWavelengths,
                  "wavelengths are in vacuum (converted to air before matching)");
    sub->add_option("--top", o->Top, "elements listed per range")->capture_default_str();
    auto* json = sub->add_flag("--json", o->Json, "one JSON object per spectrum and line");
    sub->add_flag("--csv", o->Csv, "CSV rows file,spectrum,range,rank,element,score")
        ->excludes(json);
    sub->add_option("--lines", o->Lines, "also list this element's lines (symbol, e.g. Fe)");
    return [o, &g]() { return Run(g, *o); };
}

}  // namespace velt::cli
