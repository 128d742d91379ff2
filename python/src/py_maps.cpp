// Maps: descriptors evaluated on numpy spectra and on whole cubes, element maps of cubes.
#include <oneapi/tbb/parallel_for.h>
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analysis/bm_descmap.h"
#include "analysis/bm_elemmap.h"
#include "core/bm_defs.h"
#include "core/bm_metadata.h"
#include "descriptors/bm_specdesc.h"
#include "emission/bm_libsdb.h"
#include "python/src/py_common.h"
#include "python/src/py_modules.h"
#include "raster/bm_rastercube.h"

namespace velt::py {

namespace {

using TCubePtr = std::shared_ptr<TRasterCube>;

// The descriptors of a str (a set file when a file of that name exists or the text holds no
// field separator "|", else one descriptor string), of an os.PathLike (a set file) or of a
// sequence of descriptor strings; source names the file for messages. A path object that is
// no str always names a file.
void SetOf(const pyb::handle& d, TSpdcSet& set, std::string& source) {
    if (const std::optional<std::string> s = PathOf(d)) {
        std::error_code ec;
        if (!pyb::isinstance<pyb::str>(d) || std::filesystem::is_regular_file(*s, ec) ||
            s->find('|') == std::string::npos) {
            RequireFile(*s, "descriptor set file");
            source = *s;
            LoadSpdcSetFile(*s, set);
        } else {
            SpdcSetFromStrings({*s}, set);
        }
        return;
    }
    if (!pyb::isinstance<pyb::sequence>(d))
        throw pyb::type_error(
            "descriptors must be a set file, a descriptor string or a list of them");
    std::vector<std::string> texts;
    for (const pyb::handle& item : d.cast<pyb::sequence>()) {
        if (!pyb::isinstance<pyb::str>(item))
            throw pyb::type_error("descriptors must be strings in the suite's text form");
        texts.push_back(item.cast<std::string>());
    }
    SpdcSetFromStrings(texts, set);
}

// A template given as (wavelengths, values).
std::optional<TTemplateSpectrum> TemplateOf(const pyb::object& t) {
    if (t.is_none()) return std::nullopt;
    pyb::sequence seq = t.cast<pyb::sequence>();
    if (seq.size() != 2) throw pyb::value_error("template must be (wavelengths, values)");
    const pyb::array_t<double> wl = RealArray(seq[0], "template wavelengths");
    const pyb::array_t<double> v = RealArray(seq[1], "template values");
    if (wl.ndim() != 1 || v.ndim() != 1 || wl.size() != v.size())
        throw pyb::value_error("template wavelengths and values must be vectors of one length");
    TTemplateSpectrum r;
    r.Wavelengths.assign(wl.data(), wl.data() + wl.size());
    r.Values.assign(v.data(), v.data() + v.size());
    return r;
}

pyb::array Evaluate(const pyb::handle& spectra, const pyb::handle& descriptors,
                    const pyb::handle& wavelengths, const pyb::object& templ) {
    const pyb::array_t<double, pyb::array::c_style | pyb::array::forcecast> wl =
        RealArray(wavelengths, "wavelengths");
    const pyb::array_t<double, pyb::array::c_style | pyb::array::forcecast> sp =
        RealArray(spectra, "spectra");
    if (wl.ndim() != 1) throw pyb::value_error("wavelengths must be a vector");
    if (sp.ndim() != 1 && sp.ndim() != 2)
        throw pyb::value_error("spectra must be one spectrum or an (n, layers) array");
    const pyb::ssize_t layers = sp.shape(sp.ndim() - 1);
    if (layers != wl.size())
        throw pyb::value_error("spectra have " + std::to_string(layers) + " layers, wavelengths " +
                               std::to_string(wl.size()));
    TSpdcSet set;
    std::string source;
    SetOf(descriptors, set, source);
    const auto t = TemplateOf(templ);
    TMetaData md;
    AxisMetaData(TDoubleArray(wl.data(), wl.data() + wl.size()), md);
    const TSpdcEvaluator ev(set, md, t ? &*t : nullptr, source);
    const pyb::ssize_t n = sp.ndim() == 1 ? 1 : sp.shape(0);
    const auto count = static_cast<pyb::ssize_t>(ev.Count());
    pyb::array_t<double> out({n, count});
    double* dst = out.mutable_data();
    const double* src = sp.data();
    {
        pyb::gil_scoped_release unlocked;
        tbb::parallel_for(pyb::ssize_t{0}, n, [&](pyb::ssize_t i) {
            ev.EvaluateSpectrum(src + i * layers, dst + i * count);
        });
    }
    if (sp.ndim() == 1) return out[pyb::int_(0)].cast<pyb::array>();
    return out;
}

// maps (x, y, band storage, x fastest) as a numpy [y, x, band] array owning them.
pyb::array MapsToNumpy(TMat4D&& maps) {
    auto* owned = new TMat4D(std::move(maps));
    pyb::capsule keep(owned, [](void* p) { delete static_cast<TMat4D*>(p); });
    const auto nx = static_cast<pyb::ssize_t>(owned->SizeX());
    const auto ny = static_cast<pyb::ssize_t>(owned->SizeY());
    const auto nb = static_cast<pyb::ssize_t>(owned->SizeL());
    const auto d = static_cast<pyb::ssize_t>(sizeof(double));
    return pyb::array_t<double>({ny, nx, nb}, {d * nx, d, d * nx * ny}, owned->Data(), keep);
}

// A Cube, or the cube opened from a path (str or os.PathLike).
TCubePtr CubeOf(const pyb::handle& cube) {
    if (const std::optional<std::string> path = PathOf(cube)) {
        RequireFile(*path, "raster cube");
        auto c = std::make_shared<TRasterCube>();
        pyb::gil_scoped_release unlocked;
        c->Open(*path);
        return c;
    }
    if (!pyb::isinstance<TRasterCube>(cube))
        throw pyb::type_error("cube must be a Cube or the path of a raster cube");
    return cube.cast<TCubePtr>();
}

TCubeWalkOptions WalkOf(const TRasterCube& c,
                        const std::optional<std::pair<int32_t, int32_t>>& rows, int32_t threads) {
    TCubeWalkOptions w;
    w.Threads = threads;
    if (rows) {
        if (rows->second <= rows->first || rows->first < 0 || rows->second > c.SizeY())
            throw pyb::value_error("rows must be (start, stop) with 0 <= start < stop <= " +
                                   std::to_string(c.SizeY()));
        w.FirstRow = rows->first;
        w.RowCount = rows->second - rows->first;
    }
    return w;
}

pyb::object Result(TMat4D&& maps, const std::vector<std::string>& names, bool withNames) {
    pyb::array a = MapsToNumpy(std::move(maps));
    if (!withNames) return a;
    return pyb::make_tuple(a, names);
}

pyb::object DescriptorMap(const pyb::handle& cube, const pyb::handle& descriptors,
                          const pyb::object& templ,
                          const std::optional<std::pair<int32_t, int32_t>>& rows, int32_t threads,
                          bool withNames) {
    const TCubePtr c = CubeOf(cube);
    TSpdcSet set;
    std::string source;
    SetOf(descriptors, set, source);
    const auto t = TemplateOf(templ);
    CubeWavelengths(*c);
    const TSpdcEvaluator ev(set, c->MetaData(), t ? &*t : nullptr, source);
    const TCubeWalkOptions w = WalkOf(*c, rows, threads);
    TMat4D maps;
    {
        pyb::gil_scoped_release unlocked;
        DescriptorMaps(*c, ev, w, maps);
    }
    return Result(std::move(maps), ev.Captions(), withNames);
}

std::vector<int32_t> ElementsOf(const pyb::object& e) {
    if (e.is_none()) return ParseElementList("");
    if (pyb::isinstance<pyb::str>(e)) return ParseElementList(e.cast<std::string>());
    std::vector<int32_t> z;
    for (const pyb::handle& item : e.cast<pyb::sequence>()) {
        if (pyb::isinstance<pyb::str>(item)) {
            const int i = ElementIndex(item.cast<std::string>());
            if (i == 0)
                throw pyb::value_error("unknown element symbol '" + item.cast<std::string>() + "'");
            z.push_back(i);
        } else {
            z.push_back(item.cast<int32_t>());
        }
    }
    return z;
}

// The mapper of the last call, kept for the next one on the same database file (unchanged
// since), axis, elements and air or vacuum, such as the chunks of one cube a worker maps:
// preparing a mapper takes longer than mapping a few rows.
std::shared_ptr<const TElementMapper> MapperFor(const std::string& path, const TDoubleArray& wl,
                                                const std::vector<int32_t>& z, bool vacuum) {
    struct TKey {
        std::string Path;
        std::filesystem::file_time_type Time;
        uintmax_t Size = 0;
        TDoubleArray Wl;
        std::vector<int32_t> Z;
        bool Vacuum = false;
        bool operator==(const TKey&) const = default;
    };
    static std::mutex lock;
    static TKey last;
    static std::shared_ptr<const TElementMapper> kept;
    std::error_code ec;
    TKey key{path,
             std::filesystem::last_write_time(path, ec),
             std::filesystem::file_size(path, ec),
             wl,
             z,
             vacuum};
    std::lock_guard<std::mutex> g(lock);
    if (kept && key == last) return kept;
    TLibsDB lib;
    if (lib.Load(path) != 0) throw TPyOSError("cannot read emission-line database " + Quoted(path));
    TDetectParams p;
    p.VacuumWavelengths = vacuum;
    kept = std::make_shared<const TElementMapper>(lib, wl, z, p);
    last = std::move(key);
    return kept;
}

pyb::object ElementMap(const pyb::handle& cube, const pyb::object& elements,
                       const std::optional<TPathArg>& db, bool vacuum,
                       const std::optional<std::pair<int32_t, int32_t>>& rows, int32_t threads,
                       bool withNames) {
    const TCubePtr c = CubeOf(cube);
    const std::vector<int32_t> z = ElementsOf(elements);
    const std::string path = db ? db->string() : DefaultDatabasePath();
    if (path.empty()) throw TPyOSError("no emission-line database found (set VELT_DB)", true);
    RequireFile(path, "emission-line database");
    const std::shared_ptr<const TElementMapper> mapper =
        MapperFor(path, CubeWavelengths(*c), z, vacuum);
    const TElementMapper& m = *mapper;
    const TCubeWalkOptions w = WalkOf(*c, rows, threads);
    TMat4D maps;
    {
        pyb::gil_scoped_release unlocked;
        ElementMaps(*c, m, w, maps);
    }
    return Result(std::move(maps), m.BandNames(), withNames);
}

// The parameters of the walk over a cube in the docstrings of the maps.
constexpr const char* kWalkParams = R"doc(rows : (int, int), optional
    (start, stop): map those rows only.
threads : int, default 0
    Threads to use; 0 uses every core.
with_names : bool, default False
    Return the band names too.
)doc";

}  // namespace

void RegisterMaps(pyb::module_& m) {
    m.def("evaluate", &Evaluate, pyb::arg("spectra"), pyb::arg("descriptors"),
          pyb::arg("wavelengths"), pyb::arg("template") = pyb::none(),
          R"doc(
Values of spectral descriptors on spectra.

Parameters
----------
spectra : array_like
    One spectrum (layers,) or an (n, layers) array of reals.
descriptors : str, os.PathLike or sequence of str
    A descriptor set file, one descriptor string in the suite's text form, or a list of
    them.
wavelengths : array_like
    One per layer; the axis is calibrated and split into spectrometer ranges as for
    cubes.
template : (array_like, array_like), optional
    (wavelengths, values) of the template spectrum for the template modes.

Returns
-------
numpy.ndarray
    float64 (count,) for one spectrum, (n, count) for several, one column per descriptor
    in the set's order; NaN where a value is undefined.

Raises
------
TypeError
    When spectra or wavelengths hold no real numbers, or for descriptors of another type.
ValueError
    For shapes that do not fit, or descriptors that cannot be evaluated on the axis
    (before any work).
FileNotFoundError
    For a set file given as a path object that does not exist.)doc");
    m.def("descriptor_map", &DescriptorMap, pyb::arg("cube"), pyb::arg("descriptors"),
          pyb::arg("template") = pyb::none(), pyb::arg("rows") = pyb::none(),
          pyb::arg("threads") = 0, pyb::arg("with_names") = false,
          (R"doc(
Maps of spectral descriptors over a cube.

Only the layers the descriptors read are read, in tiles on parallel threads; the GIL is
released.

Parameters
----------
cube : Cube, str or os.PathLike
    The cube or its path.
descriptors : str, os.PathLike or sequence of str
    As for evaluate().
template : (array_like, array_like), optional
    As for evaluate().
)doc" + std::string(kWalkParams) +
           R"doc(
Returns
-------
numpy.ndarray or (numpy.ndarray, list of str)
    float64 [y, x, band], one band per descriptor (the axis order of cube windows), and
    with with_names the band names.

Raises
------
TypeError
    For a cube that is neither a Cube nor a path.
ValueError
    For bad rows or descriptors that cannot be evaluated on the cube's axis.
OSError
    When the cube cannot be read.)doc")
              .c_str());
    m.def("element_map", &ElementMap, pyb::arg("cube"), pyb::arg("elements") = pyb::none(),
          pyb::arg("db") = pyb::none(), pyb::arg("vacuum") = false, pyb::arg("rows") = pyb::none(),
          pyb::arg("threads") = 0, pyb::arg("with_names") = false,
          (R"doc(
Element detection scores (percent) of every pixel of a cube.

Same detector and defaults as EmissionDB.detect and velt detect.

Parameters
----------
cube : Cube, str or os.PathLike
    The cube or its path; it needs wavelengths.
elements : str or sequence, optional
    "Fe,Ca", a list of symbols or atomic numbers, or None for all.
db : str or os.PathLike, optional
    The emission-line database (None: the default one).
vacuum : bool, default False
    The cube's wavelengths are vacuum wavelengths.
)doc" + std::string(kWalkParams) +
           R"doc(
Returns
-------
numpy.ndarray or (numpy.ndarray, list of str)
    float64 [y, x, band] with band e * ranges + r the score of element e in spectrometer
    range r + 1 (names "Fe (range 1)", ...); NaN for no-data pixels and ranges holding a
    bad band.

Raises
------
TypeError
    For a cube that is neither a Cube nor a path.
ValueError
    For an unknown element or bad rows.
OSError
    When the cube or the database cannot be read, or the cube has no wavelengths.)doc")
              .c_str());
}

}  // namespace velt::py
