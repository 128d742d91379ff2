// Particles: particle lists, their files and table, and the particle analysis of a band.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numeric>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "particles/bm_particles.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "python/src/py_common.h"
#include "python/src/py_modules.h"

namespace velt::py {

namespace {

using TPartPtr = std::shared_ptr<TParticles>;

// The file's own image size is learnt from a first reading that stops at it.
TPartPtr LoadParticles(const TPathArg& file) {
    const std::string path = file.string();
    RequireFile(path, "particle file");
    // The reader finds no particle list in another file: say what the file is instead (a
    // particle table, the export of such a list, above all).
    RefuseOtherKind(path, RecogniseDataFileQuickly(path), dfParticles, "particle file");
    auto p = std::make_shared<TParticles>();
    pyb::gil_scoped_release unlocked;
    std::string id, ref;
    int32_t w = -2, h = -2;
    int32_t res = p->Load(path, id, w, h, ref);
    if (res == -1 && w >= 0 && h >= 0) res = p->Load(path, id, w, h, ref);
    if (res == -1)
        throw pyb::value_error("cannot read particle file " + Quoted(path) +
                               ": no particle parameters");
    if (res != 0)
        throw pyb::value_error("cannot read particle file " + Quoted(path) +
                               ": unreadable or malformed");
    return p;
}

void SaveParticles(TParticles& p, const TPathArg& file, const std::string& dataId) {
    const std::string path = file.string();
    if (p.NClasses() == 0)
        throw pyb::value_error("cannot write particle file " + Quoted(path) + ": no classes");
    pyb::gil_scoped_release unlocked;
    if (p.Save(path, dataId, "") != 0)
        throw TPyOSError("cannot write particle file " + Quoted(path));
}

void RequireClass(const TParticles& p, int32_t k) {
    if (k < 1 || k > p.NClasses())
        throw pyb::value_error("class index must lie in 1 .. " + std::to_string(p.NClasses()) +
                               ", got " + std::to_string(k));
}

// Particle indices ordered by identifier, as the CSV export lists them.
std::vector<int32_t> RowsById(const TParticles& p) {
    std::vector<int32_t> rows(static_cast<size_t>(p.NParticles()));
    std::iota(rows.begin(), rows.end(), 1);
    std::stable_sort(rows.begin(), rows.end(),
                     [&](int32_t a, int32_t b) { return p.GetPartID(a) < p.GetPartID(b); });
    return rows;
}

template <typename T, typename F>
pyb::array_t<T> Column(const std::vector<int32_t>& rows, F f) {
    pyb::array_t<T> a(static_cast<pyb::ssize_t>(rows.size()));
    T* out = a.mutable_data();
    for (size_t r = 0; r < rows.size(); ++r) out[r] = static_cast<T>(f(rows[r]));
    return a;
}

pyb::dict Table(const TParticles& p, const TMetaData* md) {
    const std::vector<int32_t> rows = RowsById(p);
    const double ux = md ? md->UnitSize(dimX, 1) : 1.0, uy = md ? md->UnitSize(dimY, 1) : 1.0;
    // All parameters once per particle: a shape measured on demand is measured only once.
    std::vector<TPartParams> all(static_cast<size_t>(p.NParticles()) + 1);
    for (int32_t i = 1; i <= p.NParticles(); ++i) all[static_cast<size_t>(i)] = p.GetPartParams(i);
    auto get = [&all](int32_t i, TPartProps q) { return all[static_cast<size_t>(i)][q]; };
    auto par = [&](TPartProps q) { return [&get, q](int32_t i) { return get(i, q); }; };
    auto pixel = [&](TPartProps q) {
        return Column<int64_t>(rows,
                               [&get, q](int32_t i) { return RoundHalfEven(get(i, q) + 1.0); });
    };
    pyb::dict t;
    t["particle"] = Column<int32_t>(rows, [&](int32_t i) { return p.GetPartID(i); });
    t["index"] = Column<int32_t>(rows, [](int32_t i) { return i; });
    t["size"] = Column<int64_t>(rows, [&](int32_t i) { return RoundHalfEven(get(i, ppSize)); });
    t["area"] = Column<double>(rows, [&](int32_t i) { return ux * get(i, ppSize) * uy; });
    t["class_idx"] =
        Column<int64_t>(rows, [&](int32_t i) { return RoundHalfEven(get(i, ppClassIx)); });
    std::vector<std::string> names;
    for (int32_t i : rows)
        names.push_back(p.GetClassName(static_cast<int32_t>(RoundHalfEven(get(i, ppClassIx)))));
    t["class_name"] = pyb::array(pyb::cast(names));
    t["x_pos"] = pixel(ppXPos);
    t["y_pos"] = pixel(ppYPos);
    t["left_edge"] = pixel(ppLeftEdge);
    t["right_edge"] = pixel(ppRightEdge);
    t["bottom_edge"] = pixel(ppBottomEdge);
    t["top_edge"] = pixel(ppTopEdge);
    t["center_x"] = pixel(ppCenterX);
    t["center_y"] = pixel(ppCenterY);
    t["pc1_ld_x"] = Column<double>(rows, par(ppPC1LdX));
    t["pc1_ld_y"] = Column<double>(rows, par(ppPC1LdY));
    t["length"] = Column<double>(rows, [&](int32_t i) { return get(i, ppLength) + 1.0; });
    t["width"] = Column<double>(rows, [&](int32_t i) { return get(i, ppWidth) + 1.0; });
    t["aspect"] = Column<double>(
        rows, [&](int32_t i) { return (get(i, ppLength) + 1.0) / (get(i, ppWidth) + 1.0); });
    t["direction"] = Column<double>(rows, par(ppDirection));
    t["relevance"] = Column<double>(rows, par(ppRelevance));
    t["aux_par"] = Column<double>(rows, [&](int32_t i) { return p.GetAuxPar(i); });
    t["done"] = Column<bool>(rows, [&](int32_t i) { return p.GetMarkedDone(i); });
    if (p.NQuantities() > 0)
        t["quantity"] = Column<double>(rows, [&](int32_t i) { return p.GetQuantity(i, 1); });
    for (int32_t f = 1; f <= p.PartFeatures.NrOfFeatures(); ++f) {
        std::vector<std::string> vals;
        for (int32_t i : rows) vals.push_back(p.PartFeatures.Value(f, i));
        t[pyb::str(p.PartFeatures.FeatProps(f).FeatName)] = pyb::array(pyb::cast(vals));
    }
    return t;
}

TPartPtr Analyse(const pyb::handle& imageObj, double lo, double hi, const pyb::handle& maskObj,
                 std::string className, std::string classId, int32_t minSize) {
    pyb::array_t<double> image = RealArray(imageObj, "image");
    if (!(hi > lo)) throw pyb::value_error("hi must be greater than lo");
    if (minSize < 0) throw pyb::value_error("min_size must not be negative");
    if (image.ndim() != 2) throw pyb::value_error("image must be a 2-D image [y, x]");
    TBool2DArray mask;
    if (!maskObj.is_none()) {
        mask = MaskToArray2D(maskObj, "mask");
        if (mask.SizeX() != image.shape(1) || mask.SizeY() != image.shape(0))
            throw pyb::value_error("mask must have the image's shape");
    }
    const TDouble2DArray img = ImageToArray2D(image, "image");
    if (className.empty()) className = "Class 1";
    if (classId.empty()) classId = className;
    auto p = std::make_shared<TParticles>();
    int32_t cls = 0;
    pyb::gil_scoped_release unlocked;
    p->AnalyseAndAppend(img, mask, lo, hi, minSize, cls, className, classId);
    return p;
}

void ExportCsv(const TParticles& p, const TPathArg& file, const TMetaData& md,
               const std::string& dataId, const std::string& sep, bool useComma,
               const std::string& encoding) {
    const std::string path = file.string();
    if (sep.size() != 1) throw pyb::value_error("separator must be one character");
    if (encoding != "cp1252" && encoding != "utf-8")
        throw pyb::value_error("encoding must be 'cp1252' or 'utf-8', got '" + encoding + "'");
    pyb::gil_scoped_release unlocked;
    TParticleCSVOptions opt;
    opt.DataID = dataId;
    opt.Separator = sep[0];
    opt.UseComma = useComma;
    std::string table;
    if (p.FormatCSV(table, opt, &md, Now()) != 0)
        throw pyb::value_error("cannot export the particle table " + Quoted(path) +
                               ": a feature value cannot be written");
    // The suite's own table is Windows-1252; tools on Linux read UTF-8.
    if (encoding == "utf-8") table = Cp1252ToUtf8(table);
    std::string why;
    if (!WriteFileAtomic(path, table, &why))
        throw TPyOSError("cannot write particle table " + Quoted(path) + ": " + why);
}

}  // namespace

void RegisterParticles(pyb::module_& m) {
    pyb::class_<TParticles, TPartPtr>(m, "Particles", R"doc(
A particle list: 4-connected regions of classes found in images, with a label image per
class (the particle index in the pixels of a particle, 0 elsewhere) and the shape of every
particle. Classes and particles are numbered from 1. Particle lists are made by
analyse_particles(), class_particles() or Particles.load().)doc")
        .def_static("load", &LoadParticles, pyb::arg("path"), R"doc(
Reads a particle file and its classifier-data companion when present.

Parameters
----------
path : str or os.PathLike
    The particle file.

Returns
-------
Particles

Raises
------
FileNotFoundError
    When the file does not exist.
ValueError
    When it is unreadable, malformed or holds no particle parameters.)doc")
        .def("save", &SaveParticles, pyb::arg("path"), pyb::arg("data_id") = "", R"doc(
Writes the particle file and its companion, each replaced atomically.

Parameters
----------
path : str or os.PathLike
    The particle file.
data_id : str, default ""
    Identifier of the data the particles were found in.

Returns
-------
None

Raises
------
ValueError
    When the list has no classes.
OSError
    When a file cannot be written (the previous file then stays).)doc")
        .def("__len__", &TParticles::NParticles, "Number of particles.")
        .def_property_readonly("n_classes", &TParticles::NClasses, "int: Number of classes.")
        .def_property_readonly(
            "shape",
            [](const TParticles& p) { return pyb::make_tuple(p.PartImgSizeY(), p.PartImgSizeX()); },
            "tuple: (rows, columns) of the label images.")
        .def_property_readonly(
            "class_names",
            [](const TParticles& p) {
                std::vector<std::string> v;
                for (int32_t k = 1; k <= p.NClasses(); ++k) v.push_back(p.GetClassName(k));
                return v;
            },
            "list: Names of the classes 1 .. n_classes.")
        .def_property_readonly(
            "class_ids",
            [](const TParticles& p) {
                std::vector<std::string> v;
                for (int32_t k = 1; k <= p.NClasses(); ++k) v.push_back(p.GetClassID(k));
                return v;
            },
            "list: Identifiers of the classes 1 .. n_classes.")
        .def(
            "labels",
            [](const pyb::object& self, int32_t k) {
                const auto& p = self.cast<const TParticles&>();
                RequireClass(p, k);
                return ImageView(p.GetPartImgData(k), self);
            },
            pyb::arg("class_index") = 1, R"doc(
The label image of a class.

Parameters
----------
class_index : int, default 1
    Class 1 .. n_classes.

Returns
-------
numpy.ndarray
    Read-only int32 [y, x] view: the particle index on the particle's pixels, 0 elsewhere.

Raises
------
ValueError
    For a class outside 1 .. n_classes.)doc")
        .def(
            "table", [](const TParticles& p, const TMetaData* md) { return Table(p, md); },
            pyb::arg("metadata") = nullptr, R"doc(
The columns of the CSV export.

Parameters
----------
metadata : MetaData, optional
    Gives the pixel size of the area; None counts pixels.

Returns
-------
dict
    {column: numpy array}, rows in identifier order: coordinates are 1-based pixel
    numbers, length and width count pixels (extent + 1); 'index' is the value of the
    particle in labels().)doc")
        .def(
            "to_pandas",
            [](const TParticles& p, const TMetaData* md) {
                return pyb::module_::import("pandas").attr("DataFrame")(Table(p, md));
            },
            pyb::arg("metadata") = nullptr, R"doc(
table() as a pandas DataFrame.

Parameters
----------
metadata : MetaData, optional
    As for table().

Returns
-------
pandas.DataFrame)doc")
        .def("export_csv", &ExportCsv, pyb::arg("path"), pyb::arg("metadata"),
             pyb::arg("data_id") = "", pyb::arg("separator") = ";", pyb::arg("use_comma") = false,
             pyb::arg("encoding") = "cp1252", R"doc(
Writes the particle table of the suite (the CSV export), as velt convert and the workbench
write it by default: every class, unscaled coordinates, the filter minima 0 (size,
relevance and auxiliary parameter), so a particle with a negative auxiliary parameter is
left out.

Parameters
----------
path : str or os.PathLike
    The table, replaced atomically.
metadata : MetaData
    Gives the unit label and the pixel size of the area.
data_id : str, default ""
    The data identifier of the table's first line.
separator : str, default ";"
    One character between the columns.
use_comma : bool, default False
    Decimal comma instead of point.
encoding : {'cp1252', 'utf-8'}, default 'cp1252'
    The bytes of the suite's own files, or UTF-8 for tools on Linux.

Returns
-------
None

Raises
------
ValueError
    For a bad separator or encoding, or a feature value that cannot be written.
OSError
    When the file cannot be written (the previous file then stays).)doc")
        .def("__repr__", [](const TParticles& p) {
            return "<veltrano.Particles " + std::to_string(p.NParticles()) + " particles in " +
                   std::to_string(p.NClasses()) + " classes>";
        });

    m.def("analyse_particles", &Analyse, pyb::arg("image"), pyb::arg("lo"), pyb::arg("hi"),
          pyb::arg("mask") = pyb::none(), pyb::arg("class_name") = "", pyb::arg("class_id") = "",
          pyb::arg("min_size") = 1,
          R"doc(
Particles of one class: the 4-connected regions of an image whose values lie in lo .. hi.

Parameters
----------
image : array_like
    Real [y, x] image; values that are not finite never belong to a particle.
lo, hi : float
    The range of values, both included; hi must be greater than lo.
mask : array_like, optional
    bool [y, x] image of the image's shape; pixels where True are left out.
class_name : str, default ""
    Name of the class ("Class 1" when empty).
class_id : str, default ""
    Identifier of the class (the name when empty).
min_size : int, default 1
    Smallest particle in pixels.

Returns
-------
Particles
    One class with its particles.

Raises
------
TypeError
    For an image that holds no real numbers.
ValueError
    For a bad shape, hi <= lo or a negative min_size.)doc");
}

}  // namespace velt::py
