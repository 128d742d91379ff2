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
(wavelengths[i] belongs to band i), masks keep the suite's numbers 1 .. 32.)doc")
        .def(pyb::init(&NewMeta), pyb::arg("width") = 0, pyb::arg("height") = 0,
             pyb::arg("layers") = 0, pyb::arg("time_slots") = 1,
             "New metadata of the given sizes with an identity calibration.")
        .def_static("load", &LoadMeta, pyb::arg("path"),
                    "Reads a metadata file (and its mask file when present). Raises "
                    "FileNotFoundError/OSError when it cannot be read, ValueError when it "
                    "is malformed.")
        .def("save", &SaveMeta, pyb::arg("path"),
             "Writes the metadata file and its side files, each replaced atomically.")
        .def_property_readonly("size_x", &TMetaData::SizeX, "Number of columns (x).")
        .def_property_readonly("size_y", &TMetaData::SizeY, "Number of rows (y).")
        .def_property_readonly("size_l", &TMetaData::SizeL, "Number of layers (bands).")
        .def_property_readonly("size_t", &TMetaData::SizeT, "Number of time slots.")
        .def_property_readonly(
            "shape",
            [](const TMetaData& md) { return pyb::make_tuple(md.SizeY(), md.SizeX(), md.SizeL()); },
            "(rows, columns, layers), the shape of the cube in numpy order.")
        .def_property("wavelengths", &Wavelengths, &SetWavelengths,
                      "The calibrated layer axis: the world coordinate of every layer "
                      "(float64, a new array on every read). Assigning one wavelength per "
                      "layer calibrates the axis as set_wavelengths() does.")
        .def("set_wavelengths", &SetWavelengths, pyb::arg("wavelengths"),
             "Calibrates the layer axis from one wavelength per layer; every spectrometer "
             "range (a gap, an overlap or a change of step ends one) becomes a layer group.")
        .def("group_numbers", &GroupNumbers, "Layer group number of every layer (int32).")
        .def("group_layers", &GroupLayers, pyb::arg("group"),
             "(start, stop) of the first run of layers of a group, 0-based with stop "
             "excluded (for slicing); None for an unused group.")
        .def_property_readonly("mask_names", &MaskNames,
                               "{mask number: name} of the defined pixel masks.")
        .def("mask", &Mask, pyb::arg("number"),
             "Pixel mask 1 .. 32 as a boolean [y, x] image; ValueError when undefined.")
        .def("set_mask", &SetMask, pyb::arg("number"), pyb::arg("image"), pyb::arg("name") = "",
             "Sets pixel mask 1 .. 32 from a boolean [y, x] image of the cube's shape and "
             "names it (\"Pixel Mask\" when unnamed).")
        .def(
            "mask_words",
            [](const TMetaData& md) {
                TInt2DArray w = md.PixMaskArray();
                return ArrayToImage(std::move(w)).attr("view")("uint32");
            },
            "All masks as one uint32 [y, x] image; mask k is bit k-1.")
        .def("attributes", &Attributes, pyb::arg("layer") = 0,
             "Pixel attributes as an int32 [y, x] image: layer 0 the whole words, 1 .. 4 "
             "the values 0 .. 127 of one attribute layer.")
        .def_property_readonly("attribute_names", &AttributeNames,
                               "{attribute value: name} of the named attribute values.")
        .def_property(
            "author", [](const TMetaData& md) { return md.DFileAuthor; },
            [](TMetaData& md, const std::string& v) { md.DFileAuthor = v; }, "Author of the file.")
        .def_property(
            "sample_id", [](const TMetaData& md) { return md.DFileSampleID; },
            [](TMetaData& md, const std::string& v) { md.DFileSampleID = v; },
            "Identifier of the sample.")
        .def_property_readonly("date", &DateOf, "Date of the file as a datetime.")
        .def_property_readonly("description", &Description,
                               "Author, sample, date, axis names, file name and the "
                               "processing protocol as plain text, as a dict.")
        .def("__repr__", [](const TMetaData& md) {
            return "<veltrano.MetaData " + std::to_string(md.SizeX()) + " x " +
                   std::to_string(md.SizeY()) + " x " + std::to_string(md.SizeL()) + " layers>";
        });
}

}  // namespace velt::py
