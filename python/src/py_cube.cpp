// Cube: raster cubes read on demand (ENVI and every raster GDAL reads).
#include <pybind11/stl.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "python/src/py_common.h"
#include "python/src/py_modules.h"
#include "raster/bm_rastercube.h"

namespace velt::py {

namespace {

using TCubePtr = std::shared_ptr<TRasterCube>;

TCubePtr OpenCube(const TPathArg& file) {
    const std::string path = file.string();
    RequireFile(path, "raster cube");
    auto c = std::make_shared<TRasterCube>();
    pyb::gil_scoped_release unlocked;
    c->Open(path);
    return c;
}

// One axis of an index: the first position, count and step, and whether the axis is kept.
struct TAxisPick {
    pyb::ssize_t Start = 0, Count = 0, Step = 1;
    bool Keep = true;
    pyb::ssize_t Lo() const { return Step > 0 ? Start : Start + (Count - 1) * Step; }
    pyb::ssize_t Hi() const { return Step > 0 ? Start + (Count - 1) * Step + 1 : Start + 1; }
};

TAxisPick Pick(const pyb::handle& item, pyb::ssize_t size, const char* axis) {
    TAxisPick p;
    if (pyb::isinstance<pyb::slice>(item)) {
        size_t start = 0, stop = 0, step = 0, len = 0;
        if (!item.cast<pyb::slice>().compute(static_cast<size_t>(size), &start, &stop, &step, &len))
            throw pyb::error_already_set();
        p.Start = static_cast<pyb::ssize_t>(start);
        p.Step = static_cast<pyb::ssize_t>(step);
        p.Count = static_cast<pyb::ssize_t>(len);
        return p;
    }
    if (!pyb::isinstance<pyb::int_>(item))
        throw pyb::type_error(std::string("cube index of ") + axis + " must be an int or a slice");
    pyb::ssize_t i = item.cast<pyb::ssize_t>();
    if (i < 0) i += size;
    if (i < 0 || i >= size) throw pyb::index_error(std::string(axis) + " index out of range");
    p.Start = i;
    p.Count = 1;
    p.Keep = false;
    return p;
}

void RequireOpen(const TRasterCube& c) {
    if (!c.IsOpen()) throw pyb::value_error("the cube is closed");
}

// The index as three items [y, x, band]: a single item stands for (item,), and one
// Ellipsis stands for as many full slices as the other items leave.
pyb::tuple ThreeAxes(const pyb::object& key) {
    const pyb::tuple k =
        pyb::isinstance<pyb::tuple>(key) ? key.cast<pyb::tuple>() : pyb::make_tuple(key);
    const pyb::object all = pyb::slice(pyb::none(), pyb::none(), pyb::none());
    pyb::list items;
    bool ellipsis = false;
    for (const pyb::handle item : k) {
        if (!item.is(pyb::ellipsis())) {
            items.append(item);
            continue;
        }
        if (ellipsis) throw pyb::index_error("an index can only have a single ellipsis ('...')");
        ellipsis = true;
        for (size_t i = k.size() - 1; i < 3; ++i) items.append(all);
    }
    if (items.size() > 3) throw pyb::index_error("a cube has three axes [y, x, band]");
    while (items.size() < 3) items.append(all);
    return pyb::tuple(items);
}

// The values a read asks for: the numpy dtype of the result, the name of the type the cube
// is read as ("" for the file's own), and the dtype numpy converts to afterwards (None when
// the read gives the result's type itself: the file's type, or one of the nine types a
// raster holds in the machine's byte order).
struct TReadType {
    pyb::dtype Read;
    std::string Name;
    pyb::object ConvertTo = pyb::none();
};

TReadType ReadTypeFor(const TRasterCube& c, const pyb::object& dtype) {
    const pyb::dtype file(c.DataType());
    if (dtype.is_none()) return {file, ""};
    const pyb::dtype want = pyb::dtype::from_args(dtype);
    const auto name = want.attr("name").cast<std::string>();
    static const char* const kTypes[] = {"uint8", "int16",  "uint16",  "int32",  "uint32",
                                         "int64", "uint64", "float32", "float64"};
    const bool readable =
        std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return name == t; });
    if (readable && want.attr("isnative").cast<bool>()) return {want, name};
    return {file, "", want};
}

// The window of w x h pixels from (x0, y0) over layers l0 .. l1 (1-based) in the file's order,
// a C-ordered [y, x, band] array.
pyb::array ReadRows(const TRasterCube& c, int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0,
                    int32_t l1, const TReadType& t) {
    pyb::array out(t.Read, std::vector<pyb::ssize_t>{h, w, l1 - l0 + 1});
    void* p = out.mutable_data();
    {
        pyb::gil_scoped_release unlocked;
        c.ReadWindowRows(x0, y0, w, h, l0, l1, p, t.Name);
    }
    return t.ConvertTo.is_none() ? out : pyb::array(out.attr("astype")(t.ConvertTo));
}

// cube[y, x, band] with ints, slices and an ellipsis; the covering window is read in the
// file's order, then thinned by numpy (and made C-contiguous) for steps other than 1.
pyb::object GetItem(const TRasterCube& c, const pyb::object& key, const pyb::object& dtype) {
    RequireOpen(c);
    const TReadType t = ReadTypeFor(c, dtype);
    const pyb::tuple k = ThreeAxes(key);
    const pyb::object all = pyb::slice(pyb::none(), pyb::none(), pyb::none());
    const TAxisPick y = Pick(k[0], c.SizeY(), "y"), x = Pick(k[1], c.SizeX(), "x"),
                    b = Pick(k[2], c.SizeL(), "band");
    pyb::object out;
    if (y.Count == 0 || x.Count == 0 || b.Count == 0) {
        const pyb::dtype d = t.ConvertTo.is_none() ? t.Read : pyb::dtype::from_args(t.ConvertTo);
        out = pyb::array(d, std::vector<pyb::ssize_t>{y.Count, x.Count, b.Count});
    } else {
        out = ReadRows(c, static_cast<int32_t>(x.Lo()), static_cast<int32_t>(y.Lo()),
                       static_cast<int32_t>(x.Hi() - x.Lo()), static_cast<int32_t>(y.Hi() - y.Lo()),
                       static_cast<int32_t>(b.Lo() + 1), static_cast<int32_t>(b.Hi()), t);
        auto thin = [](const TAxisPick& p) {
            const pyb::ssize_t first = p.Start - p.Lo();
            return pyb::slice(pyb::int_(first), pyb::none(), pyb::int_(p.Step));
        };
        if (y.Step != 1 || x.Step != 1 || b.Step != 1)
            out = pyb::module_::import("numpy").attr("ascontiguousarray")(
                out[pyb::make_tuple(thin(y), thin(x), thin(b))]);
    }
    // Axes of one position taken away: views of length-1 axes stay C-contiguous.
    const pyb::tuple drop = pyb::make_tuple(y.Keep ? all : pyb::object(pyb::int_(0)),
                                            x.Keep ? all : pyb::object(pyb::int_(0)),
                                            b.Keep ? all : pyb::object(pyb::int_(0)));
    if (!y.Keep || !x.Keep || !b.Keep) out = out[drop];
    return out;
}

void RequireLayer(const TRasterCube& c, int32_t i) {
    if (i < 0 || i >= c.SizeL())
        throw pyb::index_error("band " + std::to_string(i) + " outside 0 .. " +
                               std::to_string(c.SizeL() - 1));
}

pyb::array Band(const TRasterCube& c, int32_t i, const pyb::object& dtype) {
    RequireOpen(c);
    if (i < 0) i += c.SizeL();
    RequireLayer(c, i);
    const pyb::array a =
        ReadRows(c, 0, 0, c.SizeX(), c.SizeY(), i + 1, i + 1, ReadTypeFor(c, dtype));
    return a.attr("reshape")(c.SizeY(), c.SizeX());
}

pyb::array_t<double> Spectrum(const TRasterCube& c, int32_t x, int32_t y) {
    RequireOpen(c);
    if (x < 0 || x >= c.SizeX() || y < 0 || y >= c.SizeY())
        throw pyb::index_error("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                               ") outside the cube");
    TDoubleArray s;
    {
        pyb::gil_scoped_release unlocked;
        c.ReadSpectrum(x, y, s);
    }
    return ToNumpy(s);
}

}  // namespace

void RegisterCube(pyb::module_& m) {
    pyb::class_<TRasterCube, TCubePtr>(m, "Cube", R"doc(
A raster cube (ENVI, GeoTIFF or any raster GDAL reads) read on demand: nothing but the
header is read until a band, a spectrum or a window is asked for.

cube[y0:y1, x0:x1, b0:b1] reads a window (rows, columns, bands) as a C-ordered array of the
file's dtype, read in the file's own order; ints select one row, column or band. Bands are
numbered from 0. cube.read(index, dtype=...) and cube.band(i, dtype=...) give another dtype.
Cubes are made by open_cube().)doc")
        .def_property_readonly(
            "shape",
            [](const TRasterCube& c) { return pyb::make_tuple(c.SizeY(), c.SizeX(), c.SizeL()); },
            "tuple: (rows, columns, bands).")
        .def_property_readonly(
            "dtype", [](const TRasterCube& c) { return pyb::dtype(c.DataType()); },
            "numpy.dtype: Type of the values in the file, which band and window reads keep.")
        .def_property_readonly(
            "wavelengths", [](const TRasterCube& c) { return ToNumpy(c.LayerWavelengths()); },
            R"doc(numpy.ndarray: Wavelength of every band (float64, a new array on every read).

The header's list, or the calibrated layer axis of a metadata file beside the cube (also when
the header lists none: then the layer numbers 1 .. bands). The wavelength line of summary
names its first and last value to the last digit.)doc")
        .def("band", &Band, pyb::arg("index"), pyb::arg("dtype") = pyb::none(), R"doc(
One band as an image, read in the file's own order.

Parameters
----------
index : int
    Band 0 .. bands-1, negative from the end.
dtype : numpy.dtype, optional
    Type of the result; None (the default) keeps the file's.

Returns
-------
numpy.ndarray
    C-ordered [y, x] image of the file's dtype, or of dtype.

Raises
------
IndexError
    For a band outside the cube.
TypeError
    When dtype names no numpy type.
ValueError
    When the cube is closed.)doc")
        .def("spectrum", &Spectrum, pyb::arg("x"), pyb::arg("y"), R"doc(
Spectrum of one pixel.

Pass x and y by keyword (x=10, y=20): the positional order, x before y, is the reverse of
the window index cube[y, x].

Parameters
----------
x : int
    Column, 0 .. columns-1.
y : int
    Row, 0 .. rows-1.

Returns
-------
numpy.ndarray
    float64, one value per band; equal to cube[y, x].

Raises
------
IndexError
    For a pixel outside the cube.
ValueError
    When the cube is closed.
OSError
    When the file cannot be read.)doc")
        .def(
            "__getitem__",
            [](const TRasterCube& c, const pyb::object& key) {
                return GetItem(c, key, pyb::none());
            },
            "Window read: cube[y, x, band] with ints (negative from the end), slices and "
            "an ellipsis (cube[..., 5] is band 5), a C-ordered array of the file's dtype.")
        .def("read", &GetItem, pyb::arg("index"), pyb::arg("dtype") = pyb::none(), R"doc(
A window read with a chosen type.

Parameters
----------
index : tuple
    The window as for cube[...], for example numpy.s_[y0:y1, x0:x1, b].
dtype : numpy.dtype, optional
    Type of the result; None (the default) keeps the file's.

Returns
-------
numpy.ndarray
    C-ordered (rows, columns, bands) array, with the axes of ints left out.

Raises
------
IndexError
    For a window outside the cube.
TypeError
    When dtype names no numpy type.
ValueError
    When the cube is closed.)doc")
        .def(
            "__array__",
            [](const TRasterCube& c, const pyb::object& dtype, const pyb::object&) {
                return GetItem(c, pyb::ellipsis(), dtype);
            },
            pyb::arg("dtype") = pyb::none(), pyb::arg("copy") = pyb::none(),
            "numpy.asarray(cube): the whole cube read as a [y, x, band] array.")
        .def("__len__", &TRasterCube::SizeY, "Number of rows, as for a numpy array.")
        .def("close", &TRasterCube::Close, R"doc(
Releases the file; reads afterwards raise ValueError. Closing twice is harmless.

Returns
-------
None)doc")
        .def("__enter__", [](const TCubePtr& c) { return c; })
        .def(
            "__exit__",
            [](TRasterCube& c, const pyb::args&) {
                c.Close();
                return false;
            },
            "Closes the cube at the end of a with block.")
        .def_property_readonly(
            "metadata",
            [](const TRasterCube& c) {
                auto md = std::make_unique<TMetaData>();
                md->Clone(c.MetaData());
                return WrapMetaData(std::move(md));
            },
            "MetaData: A copy of the cube's metadata: sizes, calibrated layer axis, layer groups.")
        .def_property_readonly(
            "header",
            [](const TRasterCube& c) {
                pyb::dict d;
                for (const auto& [k, v] : c.HeaderItems()) d[pyb::str(k)] = v;
                return d;
            },
            "dict: Header items of the file as texts (ENVI; empty for other formats).")
        .def_property_readonly(
            "nodata",
            [](const TRasterCube& c) {
                return c.HasNoData() ? pyb::object(pyb::float_(c.NoData())) : pyb::none();
            },
            "float: The no-data value, or None.")
        .def_property_readonly("interleave", &TRasterCube::Interleave,
                               "str: 'bsq', 'bil', 'bip' or ''.")
        .def_property_readonly("driver", &TRasterCube::DriverName,
                               "str: GDAL's name of the format.")
        .def_property_readonly("file_name", &TRasterCube::FileName, "str: The data file.")
        .def_property_readonly("summary", &TRasterCube::Summary,
                               "str: Description of the cube: file, format, sizes, type, "
                               "no-data, wavelength range (as wavelengths gives it) and the "
                               "spectrometer ranges with their fit errors.")
        .def("__repr__", [](const TRasterCube& c) {
            return "<veltrano.Cube " + std::to_string(c.SizeY()) + " x " +
                   std::to_string(c.SizeX()) + " x " + std::to_string(c.SizeL()) + " " +
                   c.DataType() + ">";
        });
    m.def("open_cube", &OpenCube, pyb::arg("path"), R"doc(
Opens a raster cube; only its header is read.

Parameters
----------
path : str or os.PathLike
    ENVI (the header or the data file), GeoTIFF or any raster GDAL reads.

Returns
-------
Cube
    Also a context manager: a with block closes it.

Raises
------
FileNotFoundError
    When the file does not exist.
OSError
    Naming the file and the reason when it cannot be opened.)doc");
}

}  // namespace velt::py
