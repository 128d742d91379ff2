// velt detect: element detection on spectra given as CSV, spectra collections, ENVI
// spectral libraries or a cube's pixel.
#include <tbb/enumerable_thread_specific.h>

#include <functional>
#include <iostream>
#include <memory>

#include "cli/cli_common.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_identify.h"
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
    bool Identify = false;    // the verdict per element with its evidence
    std::string Atmosphere = "air";
    std::vector<std::string> Asked;  // symbols judged even when synthetic
    TIdentifyParams Id;              // filled from the two above
};

// Detection and identification of one spectrum.
struct TSpectrumResult {
    std::vector<TRangeDetection> Ranges;
    TIdentification Id;
};

// Wavelengths and named spectra of the input: the pixel's spectrum of a cube with --at,
// else every spectrum of a CSV file, collection or spectral library.
bool ReadSpectra(const std::string& file, const std::vector<int32_t>& at, TSpectraCsv& out,
                 std::string& why) {
    if (!at.empty()) return LoadCubeSpectrum(file, at[0], at[1], out, why) == 0;
    return LoadSpectraOf(file, out, why) == 0;
}

std::string Sym(int32_t z) { return z >= 1 && z <= kElementCount ? ElementSymbols[z - 1] : "?"; }

// JSON shape of one spectrum (cli/schema/veltrano-detect.schema.json): {"schema", "file",
// "spectrum", "ranges": [{"range", "first_layer", "last_layer", "wl_first", "wl_last", "step",
// "noise", "code", "ranking": [{"element", "score"}] (the first --top), "best_shift" and "lines":
// [{"index", "wavelength", "charge", "intensity", "corr"}] with --lines}], "present": [symbols],
// "possible": [symbols], and with --identify "identify": [{"element", "verdict", "atmospheric",
// "confirmed", "against", "score", "detect_score", "reason", "lines": [{"wavelength",
// "charge", "intensity", "persistent", "seen", "peak", "shift", "snr", "expected_snr",
// "owner", "others": ["Sym wavelength"]}]}] for every present and possible element}.
nlohmann::json IdJson(const TIdentification& id) {
    nlohmann::json out = nlohmann::json::array();
    for (const TElementIdentity& e : id.Elements) {
        if (e.Verdict == evAbsent) continue;
        nlohmann::json ls = nlohmann::json::array();
        for (const TLineEvidence& l : e.Lines) {
            nlohmann::json others = nlohmann::json::array();
            for (const TLineAlternative& a : l.Others)
                others.push_back(Sym(a.Element) + " " + FormatFixed(a.WaveLength, 3));
            ls.push_back({{"wavelength", l.WaveLength},
                          {"charge", l.Charge},
                          {"intensity", l.Intensity},
                          {"persistent", l.Persistent},
                          {"seen", l.Seen},
                          {"peak", l.PeakWl},
                          {"shift", l.Shift},
                          {"snr", l.SNR},
                          {"expected_snr", l.ExpectedSNR},
                          {"owner", l.Owner ? Sym(l.Owner) : ""},
                          {"others", others}});
        }
        out.push_back({{"element", Sym(e.Element)},
                       {"verdict", VerdictName(e.Verdict)},
                       {"atmospheric", e.Atmospheric},
                       {"confirmed", e.Confirmed},
                       {"against", e.Against},
                       {"score", e.Score},
                       {"detect_score", e.DetectScore},
                       {"reason", e.Reason},
                       {"lines", ls}});
    }
    return out;
}

nlohmann::json Symbols(const TIdentification& id, TElementVerdict v) {
    nlohmann::json a = nlohmann::json::array();
    for (const int32_t z : ElementsWithVerdict(id, v)) a.push_back(Sym(z));
    return a;
}

nlohmann::json ToJson(const std::string& file, const std::string& name, const TSpectrumResult& sr,
                      int top, bool lines, bool identify) {
    const std::vector<TRangeDetection>& res = sr.Ranges;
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
    j["present"] = Symbols(sr.Id, evPresent);
    j["possible"] = Symbols(sr.Id, evPossible);
    if (identify) j["identify"] = IdJson(sr.Id);
    return j;
}

std::string SymbolList(const TIdentification& id, TElementVerdict v) {
    std::string s;
    for (const int32_t z : ElementsWithVerdict(id, v)) s += " " + Sym(z);
    return s.empty() ? " none" : s;
}

// One evidence line: "Fe I 404.581 [P] seen 404.60 (+0.02 nm) S/N 120 exp 95 owner Fe;
// also Ca 404.59".
std::string EvidenceText(const TLineEvidence& l) {
    std::string s = (l.Charge == 0 ? "I  " : "II ") + FormatFixed(l.WaveLength, 3) +
                    (l.Persistent ? " P " : "   ") + "int " + std::to_string(l.Intensity);
    if (l.Seen)
        s += "  seen " + FormatFixed(l.PeakWl, 3) + " (" + (l.Shift >= 0 ? "+" : "") +
             FormatFixed(l.Shift, 3) + " nm) S/N " + FormatFixed(l.SNR, 1);
    else
        s += "  not seen";
    if (l.ExpectedSNR > 0) s += "  expected S/N " + FormatFixed(l.ExpectedSNR, 1);
    if (l.Owner != 0) s += "  peak given to " + Sym(l.Owner);
    if (!l.Others.empty()) {
        s += "  also:";
        for (const TLineAlternative& a : l.Others)
            s += " " + Sym(a.Element) + " " + FormatFixed(a.WaveLength, 3);
    }
    return s;
}

void PrintIdentification(const TIdentification& id) {
    for (const TElementIdentity& e : id.Elements) {
        if (e.Verdict == evAbsent) continue;
        std::cout << "  " << Sym(e.Element) << "  " << VerdictName(e.Verdict)
                  << (e.Atmospheric ? " (atmosphere)" : "") << "  " << e.Confirmed
                  << " lines agree, " << e.Against << " against: " << e.Reason << "\n";
        for (const TLineEvidence& l : e.Lines) std::cout << "      " << EvidenceText(l) << "\n";
    }
}

void PrintText(const std::string& file, const std::string& name, const TSpectrumResult& sr, int top,
               int32_t linesOf, bool identify) {
    const std::vector<TRangeDetection>& res = sr.Ranges;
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
    std::cout << "  present:" << SymbolList(sr.Id, evPresent)
              << "  possible:" << SymbolList(sr.Id, evPossible) << "\n";
    if (identify) PrintIdentification(sr.Id);
}

// CSV rows of the identification: file,spectrum,element,verdict,confirmed,against,lines
// (the seen lines as "wavelength:S/N" separated by spaces).
void PrintIdCsv(const std::string& file, const std::string& name, const TIdentification& id) {
    for (const TElementIdentity& e : id.Elements) {
        if (e.Verdict == evAbsent) continue;
        std::string seen;
        for (const TLineEvidence& l : e.Lines)
            if (l.Seen)
                seen += (seen.empty() ? "" : " ") + FormatFixed(l.WaveLength, 3) + ":" +
                        FormatFixed(l.SNR, 1);
        std::cout << file << "," << name << "," << Sym(e.Element) << "," << VerdictName(e.Verdict)
                  << "," << e.Confirmed << "," << e.Against << "," << seen << "\n";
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
using TPrintResult = std::function<void(size_t i, const TSpectrumResult& res)>;
using TPrintNamed = std::function<void(const std::string& name, const TSpectrumResult& res)>;

// Detects the n spectra of one input on the configured threads, one prepared detector per
// thread, and prints them in input order as they are done; each result is released once
// printed, so memory does not grow with the input.
void DetectAll(const TGlobal& g, const TLibsDB& db, const TDoubleArray& wl, size_t n,
               const TSpectrumOf& spectrum, const TDetectOpts& o, int32_t linesOf,
               const TPrintResult& print) {
    struct TWorker {
        std::unique_ptr<TSpectrumDetector> Det;
        std::unique_ptr<TElementIdentifier> Id;
        TDoubleArray Buf;
    };
    const TSpectrumDetector proto(db, wl, o.P);
    const TElementIdentifier idProto(db, wl, o.P, o.Id);
    tbb::enumerable_thread_specific<TWorker> local;
    std::vector<TSpectrumResult> out(n);
    ParallelInOrder(
        g, n, 16,
        [&](size_t i) {
            TWorker& w = local.local();
            if (!w.Det) w.Det = std::make_unique<TSpectrumDetector>(proto);
            if (!w.Id) w.Id = std::make_unique<TElementIdentifier>(idProto);
            const TDoubleArray& spec = spectrum(i, w.Buf);
            out[i].Ranges = w.Det->Detect(spec, linesOf);
            // Plain CSV rows hold the scores alone; every other output names the verdicts.
            if (o.Identify || !o.Csv) out[i].Id = w.Id->Identify(spec, &out[i].Ranges);
        },
        [&](size_t first, size_t end) {
            for (size_t i = first; i < end; ++i) {
                print(i, out[i]);
                out[i] = TSpectrumResult();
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
                o, linesOf, [&](size_t i, const TSpectrumResult& r) { print(lib.Names()[i], r); });
            return true;
        }
        TSpectraCsv s;
        if (!ReadSpectra(in, o.At, s, why)) return false;
        DetectAll(
            g, db, s.Wl, s.Spectra.size(),
            [&s](size_t i, TDoubleArray&) -> const TDoubleArray& { return s.Spectra[i]; }, o,
            linesOf, [&](size_t i, const TSpectrumResult& r) { print(s.Names[i], r); });
        return true;
    } catch (const std::exception& e) {  // a reader's or allocation's failure on this input
        why = e.what();
        return false;
    }
}

int Run(const TGlobal& g, TDetectOpts& o) {
    const int32_t linesOf = o.Lines.empty() ? 0 : ElementOf(o.Lines);
    if (!o.Lines.empty() && linesOf == 0) {
        Complain(o.Lines, "no such element symbol");
        return kExitUsage;
    }
    if (!AtmosphereOf(o.Atmosphere, o.Id.Atmosphere)) {
        Complain(o.Atmosphere, "no such atmosphere (air, co2, vacuum or argon)");
        return kExitUsage;
    }
    for (const std::string& sym : o.Asked) {
        const int32_t z = ElementOf(sym);
        if (z == 0) {
            Complain(sym, "no such element symbol");
            return kExitUsage;
        }
        o.Id.Asked.push_back(z);
    }
    const std::string dbPath = FindFactoryDatabase(o.Db);
    TLibsDB db;
    if (dbPath.empty() || db.Load(dbPath) != 0) {
        Complain(dbPath.empty() ? std::string(kLibsFactoryFileName) : dbPath,
                 "emission-line database not found or invalid (use --db FILE or $VELT_DB)");
        return kExitFailed;
    }
    if (o.Csv)
        std::cout << (o.Identify ? "file,spectrum,element,verdict,confirmed,against,lines\n"
                                 : "file,spectrum,range,rank,element,score\n");
    int rc = kExitOk;
    for (const std::string& in : o.Inputs) {
        auto print = [&](const std::string& name, const TSpectrumResult& res) {
            if (o.Json)
                PrintJson("detect", ToJson(in, name, res, o.Top, linesOf != 0, o.Identify));
            else if (o.Csv && o.Identify)
                PrintIdCsv(in, name, res.Id);
            else if (o.Csv)
                PrintCsv(in, name, res.Ranges, o.Top);
            else
                PrintText(in, name, res, o.Top, linesOf, o.Identify);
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
        "axis, and a verdict per element (present, possible) from its lines.\nExample: velt "
        "detect spectrum.csv --vacuum --top 5 --lines Fe --identify");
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
    auto* json =
        sub->add_flag("--json", o->Json, kJsonHelp + std::string(" per spectrum and line"));
    sub->add_flag("--csv", o->Csv,
                  "print CSV rows file,spectrum,range,rank,element,score (with --identify "
                  "file,spectrum,element,verdict,confirmed,against,lines)")
        ->excludes(json);
    sub->add_option("--lines", o->Lines, "also list this element's lines (symbol, e.g. Fe)");
    sub->add_flag("--identify", o->Identify,
                  "list present and possible elements with the lines that back them (the "
                  "summary line always names them)");
    sub->add_option("--atmosphere", o->Atmosphere,
                    "gas around the plasma, whose elements are expected: air, co2, vacuum, argon")
        ->capture_default_str();
    sub->add_option("--element", o->Asked,
                    "also judge this element when it is synthetic (symbol; repeatable)");
    return [o, &g]() { return Run(g, *o); };
}

}  // namespace velt::cli
