// EmissionDB: the emission-line database and the element detection of whole spectra.
#include <dlfcn.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/enumerable_thread_specific.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_arena.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_identify.h"
#include "emission/bm_libsdb_spectrum.h"
#include "python/src/py_common.h"
#include "python/src/py_modules.h"

namespace velt::py {

namespace {

// A database with the detector of the wavelength axis and parameters it was last asked
// for, so that a series of spectra on one axis prepares the detection only once.
struct TEmissionDB {
    TLibsDB Db;
    std::string Path;
    std::mutex Lock;  // guards Detector (the detector is not thread-safe)
    std::unique_ptr<TSpectrumDetector> Detector;
    TDoubleArray DetectorWl;
};
using TDBPtr = std::shared_ptr<TEmissionDB>;

// The directory of this compiled module's file; empty when the system cannot tell.
std::filesystem::path ModuleDir() {
    Dl_info info{};
    static const int anchor = 0;
    if (::dladdr(&anchor, &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    const std::filesystem::path so = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::filesystem::path() : so.parent_path();
}

// The path the module uses when none is given: $VELT_DB, else the factory database shipped
// with the package (veltrano/data/ of an installed package, or data/ of the build tree that
// holds python/veltrano/), found from the module's own place (no build path is compiled
// in), else the programs' lookup (HomeDir, $VELT_HOME, an installed suite beside python3).
std::string DefaultDatabase() {
    const char* env = std::getenv("VELT_DB");
    const std::filesystem::path dir = ModuleDir();
    if (!(env && *env) && !dir.empty()) {
        for (const std::filesystem::path& d :
             {dir / "data", dir.parent_path().parent_path() / "data"}) {
            std::error_code ec;
            if (std::filesystem::is_regular_file(d / kLibsFactoryFileName, ec))
                return (d / kLibsFactoryFileName).string();
        }
    }
    return FindFactoryDatabase();
}

TDBPtr OpenDB(std::optional<std::string> path) {
    const std::string p = path ? *path : DefaultDatabase();
    if (p.empty()) throw TPyOSError("no emission-line database found (set VELT_DB)", true);
    RequireFile(p, "emission-line database");
    auto db = std::make_shared<TEmissionDB>();
    db->Path = p;
    pyb::gil_scoped_release unlocked;
    int32_t res = 0;
    try {
        res = db->Db.Load(p);
    } catch (const EInOutError& e) {
        throw TPyOSError("cannot read emission-line database " + Quoted(p) + ": " + e.what());
    }
    if (res == -1) throw TPyOSError("cannot open emission-line database " + Quoted(p), true);
    if (res == -2)
        throw pyb::value_error("cannot read emission-line database " + Quoted(p) +
                               ": a record is invalid");
    return db;
}

// numpy's view of the packed 26-byte line record.
pyb::dtype LineDtype() {
    pyb::list names, formats, offsets;
    auto field = [&](const char* n, const char* f, size_t o) {
        names.append(n);
        formats.append(f);
        offsets.append(o);
    };
    field("wavelength", "<f8", offsetof(TOESLine, WaveLength));
    field("line_mode", "u1", offsetof(TOESLine, LineMode));
    field("intensity", "<i4", offsetof(TOESLine, Intensity));
    field("element", "<i4", offsetof(TOESLine, Element));
    field("at_weight", "<i4", offsetof(TOESLine, AtWeight));
    field("charge", "<i4", offsetof(TOESLine, Charge));
    field("is_common", "?", offsetof(TOESLine, IsCommon));
    pyb::dict d;
    d["names"] = names;
    d["formats"] = formats;
    d["offsets"] = offsets;
    d["itemsize"] = sizeof(TOESLine);
    return pyb::dtype::from_args(d);
}

int32_t ElementNumber(const pyb::handle& e) {
    if (pyb::isinstance<pyb::str>(e)) {
        const std::string s = e.cast<std::string>();
        const int z = ElementIndex(s);
        if (z == 0) throw pyb::value_error("unknown element symbol '" + s + "'");
        return z;
    }
    if (!pyb::isinstance<pyb::int_>(e))
        throw pyb::type_error("element must be a symbol or an atomic number");
    const auto z = e.cast<int64_t>();
    if (z < 1 || z > kElementCount)
        throw pyb::value_error("atomic number must lie in 1 .. 103, got " + std::to_string(z));
    return static_cast<int32_t>(z);
}

pyb::array Lines(const TEmissionDB& db, const pyb::handle& element,
                 std::optional<std::pair<double, double>> wlRange, bool common) {
    double lo = 1.0, hi = 1500.0;
    if (wlRange) {
        lo = std::max(1.0, std::min(wlRange->first, wlRange->second));
        hi = std::min(1500.0, std::max(wlRange->first, wlRange->second));
    }
    std::vector<int32_t> zs;
    if (element.is_none()) {
        for (int32_t z = 1; z <= kElementCount; ++z) zs.push_back(z);
    } else {
        zs.push_back(ElementNumber(element));
    }
    TIntArray all;
    if (lo <= hi) {
        for (int32_t z : zs) {
            TIntArray found;
            if (db.Db.RetrieveLines(z, 0, INT32_MAX, lo, hi, common, found) > 0)
                all.insert(all.end(), found.begin(), found.end());
        }
    }
    std::sort(all.begin(), all.end());
    pyb::array out(LineDtype(), {static_cast<pyb::ssize_t>(all.size())}, {});
    auto* dst = static_cast<char*>(out.mutable_data());
    for (size_t i = 0; i < all.size(); ++i) {
        const TOESLine l = db.Db.GetLibsLine(all[i]);
        std::memcpy(dst + i * sizeof(TOESLine), &l, sizeof(TOESLine));
    }
    return out;
}

TDetectParams Params(int32_t halfWidth, double tolerance, double minHeight, double sig,
                     bool vacuum) {
    if (halfWidth < 0 || halfWidth > 100) throw pyb::value_error("half_width must lie in 0 .. 100");
    if (!(tolerance >= 0.0) || tolerance > 3.0 * halfWidth)
        throw pyb::value_error("tolerance must lie in 0 .. 3 * half_width steps");
    if (!(minHeight >= 0.0)) throw pyb::value_error("min_height must not be negative");
    if (!(sig >= 0.0001 && sig <= 0.2)) throw pyb::value_error("sig must lie in 0.0001 .. 0.2");
    TDetectParams p;
    p.HalfWidth = halfWidth;
    p.ToleranceSteps = tolerance;
    p.MinHeightNoise = minHeight;
    p.SigLevel = sig;
    p.VacuumWavelengths = vacuum;
    return p;
}

bool SameParams(const TDetectParams& a, const TDetectParams& b) {
    return a.HalfWidth == b.HalfWidth && a.ToleranceSteps == b.ToleranceSteps &&
           a.MinHeightNoise == b.MinHeightNoise && a.SigLevel == b.SigLevel &&
           a.VacuumWavelengths == b.VacuumWavelengths;
}

// A 1-D contiguous float64 view of a real array (converted when it is not one already).
pyb::array_t<double, pyb::array::c_style> Vector(const pyb::handle& obj, const char* what) {
    pyb::array_t<double> a = RealArray(obj, what);
    if (a.ndim() != 1) throw pyb::value_error(std::string(what) + " must be a 1-D array");
    return pyb::array_t<double, pyb::array::c_style>::ensure(a);
}

constexpr auto kScores = static_cast<size_t>(kElementCount);  // scores of one range

void RequireFinite(const double* wl, size_t n) {
    if (!std::all_of(wl, wl + n, [](double w) { return std::isfinite(w); }))
        throw pyb::value_error("wavelengths must be finite numbers");
}

// The scores of the first nRanges detections as nRanges rows of 103 values at out (0 for a
// range or element the detection left out).
void CopyScores(const std::vector<TRangeDetection>& res, size_t nRanges, double* out) {
    std::fill_n(out, nRanges * kScores, 0.0);
    for (size_t r = 0; r < std::min(nRanges, res.size()); ++r)
        std::copy_n(res[r].Scores.begin(), std::min(res[r].Scores.size(), kScores),
                    out + r * kScores);
}

pyb::dict RangeDict(const TRangeDetection& r) {
    pyb::dict d;
    d["range"] = r.Range;
    d["start"] = r.FirstLayer - 1;
    d["stop"] = r.LastLayer;
    d["wl_first"] = r.WlFirst;
    d["wl_last"] = r.WlLast;
    d["step"] = r.Step;
    d["noise"] = r.Noise;
    d["min_height"] = r.MinHeight;
    d["tolerance"] = r.Tolerance;
    d["code"] = r.Code;
    d["best_shift"] = r.BestShift;
    return d;
}

// The database's detector for the axis and the parameters, prepared again only when they
// change. The caller holds db.Lock.
TSpectrumDetector& CachedDetector(TEmissionDB& db, const double* wl, size_t n,
                                  const TDetectParams& p) {
    const bool sameAxis =
        db.DetectorWl.size() == n && std::equal(wl, wl + n, db.DetectorWl.begin());
    if (!db.Detector || !sameAxis || !SameParams(db.Detector->Params(), p)) {
        RequireFinite(wl, n);
        db.Detector.reset();
        db.DetectorWl.assign(wl, wl + n);
        db.Detector = std::make_unique<TSpectrumDetector>(db.Db, db.DetectorWl, p);
    }
    return *db.Detector;
}

// (scores[range, z - 1], list of range dicts)
pyb::tuple Detect(TEmissionDB& db, const pyb::handle& specObj, const pyb::handle& wlObj,
                  int32_t halfWidth, double tolerance, double minHeight, double sig, bool vacuum) {
    const TDetectParams p = Params(halfWidth, tolerance, minHeight, sig, vacuum);
    const auto specArr = Vector(specObj, "spectrum");
    const auto wlArr = Vector(wlObj, "wavelengths");
    const auto n = static_cast<size_t>(wlArr.shape(0));
    if (static_cast<size_t>(specArr.shape(0)) != n || n == 0)
        throw pyb::value_error("spectrum and wavelengths must have the same non-zero length");
    std::vector<TRangeDetection> res;
    {
        pyb::gil_scoped_release unlocked;
        const TDoubleArray spec(specArr.data(), specArr.data() + n);
        std::lock_guard<std::mutex> hold(db.Lock);
        res = CachedDetector(db, wlArr.data(), n, p).Detect(spec);
    }
    pyb::array_t<double> scores(
        {static_cast<pyb::ssize_t>(res.size()), pyb::ssize_t{kElementCount}});
    CopyScores(res, res.size(), scores.mutable_data());
    pyb::list ranges;
    for (const TRangeDetection& r : res) ranges.append(RangeDict(r));
    return pyb::make_tuple(scores, ranges);
}

// Scores of every row of an (n, layers) array as (n, ranges, 103), all from the database's
// detector (the one detect() uses, so row i equals detect(spectra[i], wavelengths).scores).
// On one thread it scores every row itself. Otherwise it scores the first row (which
// completes its preparation) and is copied once, and the other rows go in blocks to threads
// with a copy of that each (a detector keeps working state): the threads share nothing but
// the read-only input and the copy they start from. The database's lock is held only while
// its own detector works.
pyb::array_t<double> DetectMany(TEmissionDB& db, const pyb::handle& spectraObj,
                                const pyb::handle& wlObj, int32_t halfWidth, double tolerance,
                                double minHeight, double sig, bool vacuum, int32_t threads) {
    const TDetectParams p = Params(halfWidth, tolerance, minHeight, sig, vacuum);
    if (threads < 0) throw pyb::value_error("threads must not be negative");
    const auto spectra =
        pyb::array_t<double, pyb::array::c_style>::ensure(RealArray(spectraObj, "spectra"));
    const auto wlArr = Vector(wlObj, "wavelengths");
    const auto n = static_cast<size_t>(wlArr.shape(0));
    if (spectra.ndim() != 2 || static_cast<size_t>(spectra.shape(1)) != n || n == 0)
        throw pyb::value_error("spectra must be (n, layers) with one wavelength per layer");
    RequireFinite(wlArr.data(), n);
    const auto rows = static_cast<size_t>(spectra.shape(0));
    size_t nRanges = 0;
    {
        pyb::gil_scoped_release unlocked;
        std::lock_guard<std::mutex> hold(db.Lock);
        nRanges = static_cast<size_t>(CachedDetector(db, wlArr.data(), n, p).NRanges());
    }
    pyb::array_t<double> scores({static_cast<pyb::ssize_t>(rows),
                                 static_cast<pyb::ssize_t>(nRanges), pyb::ssize_t{kElementCount}});
    double* out = scores.mutable_data();
    const double* in = spectra.data();
    const size_t perRow = nRanges * kScores;
    pyb::gil_scoped_release unlocked;
    if (rows == 0) return scores;
    auto score = [&](TSpectrumDetector& det, size_t first, size_t last) {
        TDoubleArray spec(n);
        for (size_t i = first; i != last; ++i) {
            std::copy_n(in + i * n, n, spec.begin());
            CopyScores(det.Detect(spec), nRanges, out + i * perRow);
        }
    };
    tbb::task_arena arena(threads == 0 ? tbb::task_arena::automatic : threads);
    // A copy costs about two detections: a thread takes blocks of at least kGrain rows.
    constexpr size_t kGrain = 8;
    const bool alone = arena.max_concurrency() == 1 || rows <= kGrain;
    std::unique_ptr<TSpectrumDetector> proto;
    {
        std::lock_guard<std::mutex> hold(db.Lock);
        TSpectrumDetector& cached = CachedDetector(db, wlArr.data(), n, p);
        score(cached, 0, alone ? rows : 1);
        if (!alone) proto = std::make_unique<TSpectrumDetector>(cached);
    }
    if (alone) return scores;
    tbb::enumerable_thread_specific<std::unique_ptr<TSpectrumDetector>> local;
    arena.execute([&] {
        tbb::parallel_for(tbb::blocked_range<size_t>(1, rows, kGrain),
                          [&](const tbb::blocked_range<size_t>& r) {
                              std::unique_ptr<TSpectrumDetector>& det = local.local();
                              if (!det) det = std::make_unique<TSpectrumDetector>(*proto);
                              score(*det, r.begin(), r.end());
                          });
    });
    return scores;
}

pyb::dict EvidenceDict(const TLineEvidence& l) {
    pyb::dict d;
    d["wavelength"] = l.WaveLength;
    d["charge"] = l.Charge;
    d["intensity"] = l.Intensity;
    d["n_lines"] = l.NLines;
    d["persistent"] = l.Persistent;
    d["seen"] = l.Seen;
    d["peak"] = l.Seen ? pyb::object(pyb::float_(l.PeakWl)) : pyb::object(pyb::none());
    d["shift"] = l.Seen ? pyb::object(pyb::float_(l.Shift)) : pyb::object(pyb::none());
    d["snr"] = l.SNR;
    d["expected_snr"] = l.ExpectedSNR;
    d["owner"] = l.Owner ? std::string(ElementSymbols[static_cast<size_t>(l.Owner - 1)]) : "";
    pyb::list others;
    for (const TLineAlternative& a : l.Others)
        others.append(
            pyb::make_tuple(ElementSymbols[static_cast<size_t>(a.Element - 1)], a.WaveLength));
    d["others"] = others;
    return d;
}

// One dict per judged element (present, then possible, then absent): element, z, verdict,
// atmospheric, confirmed, against, score, reason and lines (a list of evidence dicts).
pyb::list Identify(TEmissionDB& db, const pyb::handle& specObj, const pyb::handle& wlObj,
                   int32_t halfWidth, double tolerance, double minHeight, double sig, bool vacuum,
                   const std::string& atmosphere, const std::vector<pyb::object>& asked) {
    const TDetectParams p = Params(halfWidth, tolerance, minHeight, sig, vacuum);
    TIdentifyParams ip;
    if (!AtmosphereOf(atmosphere, ip.Atmosphere))
        throw pyb::value_error("atmosphere must be air, co2, vacuum or argon, got '" + atmosphere +
                               "'");
    for (const pyb::object& e : asked) ip.Asked.push_back(ElementNumber(e));
    const auto specArr = Vector(specObj, "spectrum");
    const auto wlArr = Vector(wlObj, "wavelengths");
    const auto n = static_cast<size_t>(wlArr.shape(0));
    if (static_cast<size_t>(specArr.shape(0)) != n || n == 0)
        throw pyb::value_error("spectrum and wavelengths must have the same non-zero length");
    RequireFinite(wlArr.data(), n);
    TIdentification id;
    {
        pyb::gil_scoped_release unlocked;
        const TDoubleArray spec(specArr.data(), specArr.data() + n);
        const TDoubleArray wl(wlArr.data(), wlArr.data() + n);
        id = IdentifyElements(db.Db, wl, spec, p, ip);
    }
    pyb::list rows;
    for (const TElementIdentity& e : id.Elements) {
        pyb::dict d;
        d["element"] = ElementSymbols[static_cast<size_t>(e.Element - 1)];
        d["z"] = e.Element;
        d["verdict"] = VerdictName(e.Verdict);
        d["atmospheric"] = e.Atmospheric;
        d["confirmed"] = e.Confirmed;
        d["against"] = e.Against;
        d["score"] = e.Score;
        d["reason"] = e.Reason;
        pyb::list lines;
        for (const TLineEvidence& l : e.Lines) lines.append(EvidenceDict(l));
        d["lines"] = lines;
        rows.append(d);
    }
    return rows;
}

}  // namespace

std::string DefaultDatabasePath() { return DefaultDatabase(); }

void RegisterEmission(pyb::module_& m) {
    pyb::class_<TEmissionDB, TDBPtr>(m, "_EmissionDB", "The emission-line database (internal).")
        .def(pyb::init(&OpenDB), pyb::arg("path") = pyb::none())
        .def_property_readonly(
            "path", [](const TEmissionDB& d) { return d.Path; }, "File the database was read from.")
        .def(
            "__len__", [](const TEmissionDB& d) { return d.Db.NLines(); }, "Number of lines.")
        .def("lines", &Lines, pyb::arg("element") = pyb::none(), pyb::arg("wl_range") = pyb::none(),
             pyb::arg("common") = false, "Lines as a numpy structured array.")
        .def("_detect", &Detect, pyb::arg("spectrum"), pyb::arg("wavelengths"),
             pyb::arg("half_width"), pyb::arg("tolerance"), pyb::arg("min_height"), pyb::arg("sig"),
             pyb::arg("vacuum"), "(scores, ranges) of a spectrum (internal).")
        .def("_detect_many", &DetectMany, pyb::arg("spectra"), pyb::arg("wavelengths"),
             pyb::arg("half_width"), pyb::arg("tolerance"), pyb::arg("min_height"), pyb::arg("sig"),
             pyb::arg("vacuum"), pyb::arg("threads"),
             "(n, ranges, 103) scores of the rows of an (n, layers) array (internal).")
        .def("_identify", &Identify, pyb::arg("spectrum"), pyb::arg("wavelengths"),
             pyb::arg("half_width"), pyb::arg("tolerance"), pyb::arg("min_height"), pyb::arg("sig"),
             pyb::arg("vacuum"), pyb::arg("atmosphere"), pyb::arg("asked"),
             "Verdict rows of a spectrum (internal).");
    m.attr("ELEMENT_SYMBOLS") = [] {
        pyb::list l;
        for (const char* s : ElementSymbols) l.append(s);
        return pyb::tuple(l);
    }();
    m.def("vacuum_to_air", pyb::vectorize(&VacuumToAirNm), pyb::arg("nm"), R"doc(
Air wavelength of a vacuum wavelength by Edlen's formula for the refractive index of air.

Parameters
----------
nm : float or array_like
    Vacuum wavelengths (nm).

Returns
-------
float or numpy.ndarray
    The air wavelengths, element by element.)doc");
}

}  // namespace velt::py
