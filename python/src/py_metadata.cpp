// MetaData: the ".velt" metadata of a data cube, its layer axis, masks and attributes.
#include <pybind11/stl.h>

#include <filesystem>
#include <memory>
#include <string>

#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "core/bm_wavecalib.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "python/src/py_common.h"
#include "python/src/py_modules.h"

namespace velt::py {

namespace {

using TMetaPtr = std::shared_ptr<TMetaData>;

void CheckSizes(const std::string& path, int32_t x, int32_t y, int32_t l, int32_t t) {
    if (!MetaSizesInRange(x, y, l, t))
        throw pyb::value_error("cannot read metadata file " + Quoted(path) +
                               ": sizes out of range (" + std::to_string(x) + " x " +
                               std::to_string(y) + " x " + std::to_string(l) + " x " +
                               std::to_string(t) + ")");
}

TMetaPtr LoadMeta(const TPathArg& file) {
    const std::string path = file.string();
    const std::string velt = ChangeFileExt(path, ".velt");
    RequireFile(velt, "metadata file");
    auto md = std::make_shared<TMetaData>();
    {
        pyb::gil_scoped_release unlocked;
        std::string reason;
        const int32_t res = LoadMetaDataFile(velt, *md, reason);
        const std::string what = "cannot read metadata file " + Quoted(velt) + ": " + reason;
        if (res == -4) throw TPyOSError(what);
        if (res != 0) throw pyb::value_error(what);
        const std::string mask = ChangeFileExt(velt, ".imsk");
        if (FileSize(mask) >= 0) {
            std::string id;
            const int32_t m = md->LoadPixMask(mask, id);
            if (m != 0)
                throw pyb::value_error(
                    "cannot read mask file " + Quoted(mask) +
                    (m == -2 ? ": its size differs from the cube's" : ": not a mask file"));
        }
    }
    return md;
}

void SaveMeta(TMetaData& md, const TPathArg& file) {
    const std::string path = file.string();
    pyb::gil_scoped_release unlocked;
    const int32_t res = md.SaveMetaData(path);
    if (res == -2) throw TPyOSError("cannot write the mask file of " + Quoted(path));
    if (res == -1) throw TPyOSError("cannot write the attribute map of " + Quoted(path));
}

pyb::array_t<double> Wavelengths(const TMetaData& md) {
    pyb::array_t<double> a(md.SizeL());
    double* p = a.mutable_data();
    for (int32_t l = 1; l <= md.SizeL(); ++l) p[l - 1] = md.IndexToWorld(dimL, l);
    return a;
}

void SetWavelengths(TMetaData& md, const pyb::handle& obj) {
    pyb::array_t<double> wl = RealArray(obj, "wavelengths");
    if (wl.ndim() != 1 || wl.shape(0) != md.SizeL())
        throw pyb::value_error("wavelengths must be a 1-D array of " + std::to_string(md.SizeL()) +
                               " values (one per layer)");
    TDoubleArray v(wl.data(), wl.data() + wl.shape(0));
    if (CalibrateLayerAxis(md, v, nullptr) != 0)
        throw pyb::value_error("wavelengths must be finite numbers");
}

pyb::array_t<int32_t> GroupNumbers(const TMetaData& md) {
    pyb::array_t<int32_t> a(md.SizeL());
    int32_t* p = a.mutable_data();
    for (int32_t l = 1; l <= md.SizeL(); ++l) p[l - 1] = md.GroupNr.Elem(l);
    return a;
}

pyb::object GroupLayers(const TMetaData& md, int32_t grp) {
    int32_t first = 0, last = 0;
    if (grp < 1 || md.ObtainGroupLayerLimits(grp, first, last) != 0) return pyb::none();
    return pyb::make_tuple(first - 1, last);
}

void RequireMaskIndex(int32_t k) {
    if (k < 1 || k > kNumPixMasks)
        throw pyb::value_error("mask number must lie in 1 .. 32, got " + std::to_string(k));
}

pyb::dict MaskNames(const TMetaData& md) {
    pyb::dict d;
    for (int32_t k = 1; k <= kNumPixMasks; ++k)
        if (!md.PixMaskNames(k).empty()) d[pyb::int_(k)] = md.PixMaskNames(k);
    return d;
}

pyb::array Mask(const TMetaData& md, int32_t k) {
    RequireMaskIndex(k);
    TBool2DArray m;
    if (md.GetMaskArray(k, m) != 0)
        throw pyb::value_error("mask " + std::to_string(k) + " is not defined");
    auto img = ArrayToImage(std::move(m));
    return img.attr("astype")("bool");
}

void SetMask(TMetaData& md, int32_t k, const pyb::handle& img, const std::string& name) {
    RequireMaskIndex(k);
    TBool2DArray m = MaskToArray2D(img, "mask");
    if (m.SizeX() != md.SizeX() || m.SizeY() != md.SizeY())
        throw pyb::value_error("mask must have the cube's shape (" + std::to_string(md.SizeY()) +
                               ", " + std::to_string(md.SizeX()) + ")");
    if (!name.empty() || md.PixMaskNames(k).empty())
        md.SetPixMaskNames(k, name.empty() ? "Pixel Mask" : name);
    md.SetMaskArray(k, m);
}

pyb::array Attributes(const TMetaData& md, int32_t layer) {
    if (layer < 0 || layer > kNumAttribLayers)
        throw pyb::value_error("attribute layer must lie in 0 .. 4, got " + std::to_string(layer));
    TInt2DArray a;
    md.CopyPixAttribToArray(layer, a);
    if (a.SizeX() != md.SizeX() || a.SizeY() != md.SizeY()) a.Resize(md.SizeX(), md.SizeY());
    return ArrayToImage(std::move(a));
}

pyb::dict AttributeNames(const TMetaData& md) {
    pyb::dict d;
    for (int32_t k = 0; k < kNumPixAttribs; ++k)
        if (!md.PixAttribNames(k).empty()) d[pyb::int_(k)] = md.PixAttribNames(k);
    return d;
}

pyb::object DateOf(const TMetaData& md) {
    const TDateParts p = DecodeDateTime(md.DFileDate);
    return pyb::module_::import("datetime")
        .attr("datetime")(p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second, p.MilliSecond * 1000);
}

pyb::dict Description(const TMetaData& md) {
    pyb::dict d;
    d["author"] = md.DFileAuthor;
    d["sample_id"] = md.DFileSampleID;
    d["date"] = DateOf(md);
    d["axis_names"] = pyb::make_tuple(md.DFileAxIds[dimX], md.DFileAxIds[dimY], md.DFileAxIds[dimL],
                                      md.DFileAxIds[dimT]);
    d["file_name"] = md.DataFName;
    d["protocol"] = md.GetProtocol(false);
    return d;
}

TMetaPtr NewMeta(int32_t width, int32_t height, int32_t layers, int32_t timeSlots) {
    if (width < 0 || height < 0 || layers < 0 || timeSlots < 0)
        throw pyb::value_error("sizes must not be negative");
    CheckSizes("(new)", width, height, layers, timeSlots);
    auto md = std::make_shared<TMetaData>();
    md->ResizeContainers(width, height, layers, timeSlots);
    md->Clear();
    return md;
}

}  // namespace

pyb::object WrapMetaData(std::unique_ptr<TMetaData> md) {
    return pyb::cast(TMetaPtr(std::move(md)));
}

void RegisterMetaData(pyb::module_& m) {
    pyb::class_<TMetaData, TMetaPtr>(m, "MetaData", R"doc(
Metadata of a hyperspectral data cube (the ".velt" file): sizes, the calibrated layer
axis with its layer groups, pixel masks, pixel attributes and a description.

Images are numpy arrays indexed [y, x]; layers are numbered from 0 in numpy calls
(wavelengths[i] belongs to band i), masks keep the suite's numbers 1 .. 32.

Parameters
----------
width, height, layers : int, default 0
    Sizes of the cube (columns, rows, bands).
time_slots : int, default 1
    Number of time slots.

Raises
------
ValueError
    For a negative size or sizes out of range. New metadata has an identity calibration.)doc")
        .def(pyb::init(&NewMeta), pyb::arg("width") = 0, pyb::arg("height") = 0,
             pyb::arg("layers") = 0, pyb::arg("time_slots") = 1)
        .def_static("load", &LoadMeta, pyb::arg("path"), R"doc(
Reads a metadata file and its mask file when present.

Parameters
----------
path : str or os.PathLike
    The ".velt" file (another extension is replaced by ".velt").

Returns
-------
MetaData

Raises
------
FileNotFoundError
    When the file does not exist.
OSError
    When it cannot be read.
ValueError
    When it or its mask file is malformed.)doc")
        .def("save", &SaveMeta, pyb::arg("path"), R"doc(
Writes the metadata file and its side files (masks, attributes), each replaced atomically.

Parameters
----------
path : str or os.PathLike
    The ".velt" file.

Returns
-------
None

Raises
------
OSError
    When a file cannot be written (the previous file then stays).)doc")
        .def_property_readonly("size_x", &TMetaData::SizeX, "int: Number of columns (x).")
        .def_property_readonly("size_y", &TMetaData::SizeY, "int: Number of rows (y).")
        .def_property_readonly("size_l", &TMetaData::SizeL, "int: Number of layers (bands).")
        .def_property_readonly("size_t", &TMetaData::SizeT, "int: Number of time slots.")
        .def_property_readonly(
            "shape",
            [](const TMetaData& md) { return pyb::make_tuple(md.SizeY(), md.SizeX(), md.SizeL()); },
            "tuple: (rows, columns, layers), the shape of the cube in numpy order.")
        .def_property("wavelengths", &Wavelengths, &SetWavelengths,
                      "numpy.ndarray: The calibrated layer axis: the world coordinate of "
                      "every layer (float64, a new array on every read). Assigning one "
                      "wavelength per layer calibrates the axis as set_wavelengths() does.")
        .def("set_wavelengths", &SetWavelengths, pyb::arg("wavelengths"), R"doc(
Calibrates the layer axis from one wavelength per layer.

Every spectrometer range (a gap, an overlap or a change of step ends one) becomes a layer
group. The same as assigning md.wavelengths.

Parameters
----------
wavelengths : array_like
    One finite real per layer.

Returns
-------
None

Raises
------
TypeError
    When the values are no real numbers.
ValueError
    For a count other than size_l or values that are not finite.)doc")
        .def("group_numbers", &GroupNumbers, R"doc(
Layer group number of every layer.

Returns
-------
numpy.ndarray
    int32, one value per layer.)doc")
        .def("group_layers", &GroupLayers, pyb::arg("group"), R"doc(
The first run of layers of a layer group.

Parameters
----------
group : int
    Group number, 1 or more.

Returns
-------
tuple of int or None
    (start, stop), 0-based with stop excluded (for slicing); None for an unused group.)doc")
        .def_property_readonly("mask_names", &MaskNames,
                               "dict: {mask number: name} of the defined pixel masks.")
        .def("mask", &Mask, pyb::arg("number"), R"doc(
One pixel mask.

Parameters
----------
number : int
    Mask number 1 .. 32.

Returns
-------
numpy.ndarray
    bool [y, x] image.

Raises
------
ValueError
    For a number outside 1 .. 32 or a mask that is not defined.)doc")
        .def("set_mask", &SetMask, pyb::arg("number"), pyb::arg("image"), pyb::arg("name") = "",
             R"doc(
Sets a pixel mask from an image of the cube's shape.

Parameters
----------
number : int
    Mask number 1 .. 32.
image : array_like
    bool or integer [y, x] image (non-zero: set).
name : str, default ""
    The mask's name; an unnamed mask is named "Pixel Mask".

Returns
-------
None

Raises
------
TypeError
    For an image that is neither boolean nor integer.
ValueError
    For a number outside 1 .. 32 or an image of another shape.)doc")
        .def(
            "mask_words",
            [](const TMetaData& md) {
                TInt2DArray w = md.PixMaskArray();
                return ArrayToImage(std::move(w)).attr("view")("uint32");
            },
            R"doc(
All masks as one image.

Returns
-------
numpy.ndarray
    uint32 [y, x]; mask k is bit k-1.)doc")
        .def("attributes", &Attributes, pyb::arg("layer") = 0, R"doc(
Pixel attributes as an image.

Parameters
----------
layer : int, default 0
    0 for the whole words, 1 .. 4 for the values 0 .. 127 of one attribute layer.

Returns
-------
numpy.ndarray
    int32 [y, x].

Raises
------
ValueError
    For a layer outside 0 .. 4.)doc")
        .def_property_readonly("attribute_names", &AttributeNames,
                               "dict: {attribute value: name} of the named attribute values.")
        .def_property(
            "author", [](const TMetaData& md) { return md.DFileAuthor; },
            [](TMetaData& md, const std::string& v) { md.DFileAuthor = v; },
            "str: Author of the file.")
        .def_property(
            "sample_id", [](const TMetaData& md) { return md.DFileSampleID; },
            [](TMetaData& md, const std::string& v) { md.DFileSampleID = v; },
            "str: Identifier of the sample.")
        .def_property_readonly("date", &DateOf, "datetime.datetime: Date of the file.")
        .def_property_readonly("description", &Description,
                               "dict: Author, sample, date, axis names, file name and the "
                               "processing protocol as plain text.")
        .def("__repr__", [](const TMetaData& md) {
            return "<veltrano.MetaData " + std::to_string(md.SizeX()) + " x " +
                   std::to_string(md.SizeY()) + " x " + std::to_string(md.SizeL()) + " layers>";
        });
}

}  // namespace velt::py
