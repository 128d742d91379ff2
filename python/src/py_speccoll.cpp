// SpectraCollection: spectra collections and their text file.
#include <pybind11/stl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "formats/bm_formats.h"
#include "platform/exceptions.h"
#include "python/src/py_common.h"
#include "python/src/py_modules.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt::py {

namespace {

using TCollPtr = std::shared_ptr<TSpecCollection>;

TCollPtr LoadColl(const TPathArg& file) {
    const std::string path = file.string();
    RequireFile(path, "spectra collection");
    auto c = std::make_shared<TSpecCollection>();
    pyb::gil_scoped_release unlocked;
    // The collection reader skips lines it does not know, so another file would read as an
    // empty collection: refuse what is recognised as something else.
    const TDataFileKind kind = RecogniseDataFileAt(path);
    if (kind == dfEnviSpecLib) {
        try {
            ReadEnviSpecLib(path, *c);
        } catch (const EInOutError& e) {
            // The reader's message names the file already.
            throw pyb::value_error(std::string("cannot read the spectral library: ") + e.what());
        }
        return c;
    }
    if (kind == dfUnknown) throw pyb::value_error(Quoted(path) + ": not a file of the suite");
    RefuseOtherKind(path, kind, dfSpecColl, "spectra collection");
    try {
        if (c->Load(path) < 0)
            throw TPyOSError("cannot open spectra collection " + Quoted(path), true);
    } catch (const EInOutError& e) {
        throw TPyOSError("cannot read spectra collection " + Quoted(path) + ": " + e.what());
    } catch (const EConvertError& e) {
        throw pyb::value_error("cannot read spectra collection " + Quoted(path) + ": " + e.what());
    }
    return c;
}

void SaveColl(const TSpecCollection& c, const TPathArg& file) {
    const std::string path = file.string();
    pyb::gil_scoped_release unlocked;
    int32_t res = 0;
    try {
        res = c.Save(path);
    } catch (const EInOutError& e) {
        throw TPyOSError("cannot write spectra collection " + Quoted(path) + ": " + e.what());
    }
    if (res != 0)
        throw pyb::value_error("cannot write spectra collection " + Quoted(path) +
                               ": it has no wavelength calibration");
}

TCollPtr FromArray(const pyb::handle& spectraObj, const pyb::handle& wlObj,
                   std::optional<std::vector<std::string>> names,
                   std::optional<std::vector<int32_t>> classes,
                   std::optional<std::vector<std::string>> classNames) {
    pyb::array_t<double> spectra = RealArray(spectraObj, "spectra");
    pyb::array_t<double> wl = RealArray(wlObj, "wavelengths");
    if (spectra.ndim() != 2)
        throw pyb::value_error("spectra must be a 2-D array (spectra, layers)");
    if (wl.ndim() != 1 || wl.shape(0) != spectra.shape(1) || wl.shape(0) == 0)
        throw pyb::value_error("wavelengths must be a 1-D array with one value per layer (" +
                               std::to_string(spectra.shape(1)) + ")");
    const auto n = static_cast<size_t>(spectra.shape(0));
    const auto layers = static_cast<size_t>(spectra.shape(1));
    if (names && names->size() != n)
        throw pyb::value_error("names must hold one name per spectrum (" + std::to_string(n) + ")");
    if (classes && classes->size() != n)
        throw pyb::value_error("classes must hold one class per spectrum (" + std::to_string(n) +
                               ")");
    for (int32_t k : classes ? *classes : std::vector<int32_t>{})
        if (k < 0 || k >= kSpCollNumClasses) throw pyb::value_error("classes are 0 .. 127");
    if (classNames && classNames->size() > static_cast<size_t>(kSpCollNumClasses))
        throw pyb::value_error("class_names names classes 0 .. 127");
    TSpectraCsv csv;
    csv.Wl.assign(wl.data(), wl.data() + layers);
    csv.Names = names ? *names : std::vector<std::string>(n);
    auto rows = spectra.unchecked<2>();
    csv.Spectra.assign(n, TDoubleArray(layers));
    for (size_t i = 0; i < n; ++i)
        for (size_t l = 0; l < layers; ++l)
            csv.Spectra[i][l] = rows(static_cast<pyb::ssize_t>(i), static_cast<pyb::ssize_t>(l));
    auto c = std::make_shared<TSpecCollection>();
    if (SpectraCsvToCollection(csv, *c) != 0)
        throw pyb::value_error("wavelengths must be finite numbers");
    for (size_t i = 0; classes && i < n; ++i)
        c->GetItem(static_cast<int32_t>(i))->SetClassNr((*classes)[i]);
    for (size_t k = 0; classNames && k < classNames->size(); ++k)
        c->SetClassName(static_cast<int32_t>(k), (*classNames)[k]);
    return c;
}

pyb::array_t<double> Spectra(const TSpecCollection& c) {
    const pyb::ssize_t n = c.NSpectra(), layers = c.NLayers();
    pyb::array_t<double> a({n, layers});
    auto out = a.mutable_unchecked<2>();
    for (int32_t i = 0; i < c.NSpectra(); ++i) {
        const TDoubleArray& s = c.GetItem(i)->SpectrumAsArray();
        for (pyb::ssize_t l = 0; l < layers; ++l)
            out(i, l) = l < static_cast<pyb::ssize_t>(s.size()) ? s[static_cast<size_t>(l)] : 0.0;
    }
    return a;
}

pyb::array_t<double> Wavelengths(const TSpecCollection& c) {
    pyb::array_t<double> a(c.NLayers());
    double* p = a.mutable_data();
    for (int32_t l = 1; l <= c.NLayers(); ++l) p[l - 1] = c.IndexToWL(l);
    return a;
}

template <typename F>
pyb::array_t<int32_t> ItemInts(const TSpecCollection& c, F f) {
    pyb::array_t<int32_t> a(c.NSpectra());
    int32_t* p = a.mutable_data();
    for (int32_t i = 0; i < c.NSpectra(); ++i) p[i] = f(*c.GetItem(i));
    return a;
}

std::vector<std::string> Names(const TSpecCollection& c) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < c.NSpectra(); ++i) v.push_back(c.GetItem(i)->Caption());
    return v;
}

std::vector<std::string> ItemTypes(const TSpecCollection& c) {
    std::vector<std::string> v;
    for (int32_t i = 0; i < c.NSpectra(); ++i)
        v.emplace_back(SpCollItemTypeNames[c.GetItem(i)->CItemType()]);
    return v;
}

void RequireClass(int32_t k) {
    if (k < 0 || k >= kSpCollNumClasses)
        throw pyb::value_error("class number must lie in 0 .. 127, got " + std::to_string(k));
}

// The docstring of class_name and class_id; What is the text they give.
std::string ClassTextDoc(const std::string& What) {
    return What + R"doc( of a class.

Parameters
----------
number : int
    Class 0 .. 127.

Returns
-------
str

Raises
------
ValueError
    For a class outside 0 .. 127.)doc";
}

}  // namespace

void RegisterSpectra(pyb::module_& m) {
    pyb::class_<TSpecCollection, TCollPtr>(m, "SpectraCollection", R"doc(
A spectra collection: spectra with their names, item types, classes and a copy of the
cube's calibrated wavelength axis, stored in the suite's collection file.

spectra is an (n, layers) float64 array; wavelengths has one value per layer.
SpectraCollection() is an empty collection without calibration.)doc")
        .def(pyb::init<>())
        .def_static("load", &LoadColl, pyb::arg("path"), R"doc(
Reads a collection file or an ENVI spectral library.

Parameters
----------
path : str or os.PathLike
    The collection file, or the header or data file of a spectral library.

Returns
-------
SpectraCollection

Raises
------
FileNotFoundError
    When the file does not exist.
OSError
    When it cannot be read.
ValueError
    When it is malformed or another kind of file.)doc")
        .def("save", &SaveColl, pyb::arg("path"), R"doc(
Writes the collection file, replacing it atomically.

Parameters
----------
path : str or os.PathLike
    The collection file.

Returns
-------
None

Raises
------
ValueError
    When the collection has no wavelength calibration.
OSError
    When the file cannot be written (the previous file then stays).)doc")
        .def_static("from_array", &FromArray, pyb::arg("spectra"), pyb::arg("wavelengths"),
                    pyb::arg("names") = pyb::none(), pyb::arg("classes") = pyb::none(),
                    pyb::arg("class_names") = pyb::none(), R"doc(
A collection of reference spectra from an array.

Every spectrometer range of the wavelengths becomes a layer group.

Parameters
----------
spectra : array_like
    (n, layers) reals.
wavelengths : array_like
    One finite value per layer.
names : sequence of str, optional
    Caption of each spectrum.
classes : sequence of int, optional
    Class number (0 .. 127) of each spectrum.
class_names : sequence of str, optional
    Names of classes 0, 1, ... in order.

Returns
-------
SpectraCollection

Raises
------
TypeError
    When spectra or wavelengths hold no real numbers.
ValueError
    For shapes or counts that do not fit, or a class outside 0 .. 127.)doc")
        .def("__len__", &TSpecCollection::NSpectra, "Number of spectra.")
        .def(
            "__getitem__",
            [](const TSpecCollection& c, int64_t i) {
                if (i < 0) i += c.NSpectra();
                if (i < 0 || i >= c.NSpectra())
                    throw pyb::index_error("spectrum index out of range");
                return ToNumpy(c.GetItem(static_cast<int32_t>(i))->SpectrumAsArray());
            },
            pyb::arg("index"),
            "Spectrum i (negative from the end) as float64; iterating gives every spectrum.")
        .def_property_readonly("spectra", &Spectra,
                               "numpy.ndarray: The spectra as an (n, layers) float64 array "
                               "(0 beyond a shorter spectrum).")
        .def_property_readonly("wavelengths", &Wavelengths,
                               "numpy.ndarray: Calibrated wavelength of every layer (float64).")
        .def_property_readonly("names", &Names, "list: Caption of every spectrum.")
        .def_property_readonly("item_types", &ItemTypes,
                               "list: Kind of every item: 'ciPixel', 'ciCircArea', "
                               "'ciPolygon', 'ciReference' or 'ciClustMean'.")
        .def_property_readonly(
            "classes",
            [](const TSpecCollection& c) {
                return ItemInts(c, [](const TSpCollItem& it) { return it.ClassNr(); });
            },
            "numpy.ndarray: Class number (0 .. 127) of every spectrum (int32).")
        .def_property_readonly(
            "positions",
            [](const TSpecCollection& c) {
                pyb::array_t<int32_t> a({static_cast<pyb::ssize_t>(c.NSpectra()), pyb::ssize_t{3}});
                auto out = a.mutable_unchecked<2>();
                for (int32_t i = 0; i < c.NSpectra(); ++i) {
                    out(i, 0) = c.GetItem(i)->PosX();
                    out(i, 1) = c.GetItem(i)->PosY();
                    out(i, 2) = c.GetItem(i)->PosT();
                }
                return a;
            },
            "numpy.ndarray: (n, 3) int32 array of the x, y and time slot each spectrum was "
            "taken at.")
        .def(
            "class_name",
            [](const TSpecCollection& c, int32_t k) {
                RequireClass(k);
                return c.GetClassName(k);
            },
            pyb::arg("number"), ClassTextDoc("Name").c_str())
        .def(
            "class_id",
            [](const TSpecCollection& c, int32_t k) {
                RequireClass(k);
                return c.GetClId(k);
            },
            pyb::arg("number"), ClassTextDoc("Identifier").c_str())
        .def("__repr__", [](const TSpecCollection& c) {
            return "<veltrano.SpectraCollection " + std::to_string(c.NSpectra()) + " spectra x " +
                   std::to_string(c.NLayers()) + " layers>";
        });
}

}  // namespace velt::py
