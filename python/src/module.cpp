// The compiled part of the Python package veltrano.
#include "python/src/py_common.h"
#include "python/src/py_modules.h"

PYBIND11_MODULE(_veltrano, m) {
    m.doc() =
        "Compiled core of veltrano: metadata, spectra collections, raster cubes, "
        "particles and the emission-line database of the Veltrano suite.";
    // The suite's version, set by the build from the project's one version number.
    m.attr("__version__") = VELT_VERSION;
    velt::py::RegisterExceptions();
    velt::py::RegisterMetaData(m);
    velt::py::RegisterSpectra(m);
    velt::py::RegisterParticles(m);
    velt::py::RegisterEmission(m);
    velt::py::RegisterCube(m);
    velt::py::RegisterMaps(m);
    velt::py::RegisterClassify(m);
}
