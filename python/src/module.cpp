// The compiled part of the Python package veltrano.
#include "python/src/py_common.h"
#include "python/src/py_modules.h"

PYBIND11_MODULE(_veltrano, m) {
    m.doc() =
        "Compiled core of veltrano: metadata, spectra collections, raster cubes, "
        "particles and the emission-line database of the Veltrano suite.";
    velt::py::RegisterExceptions();
    velt::py::RegisterMetaData(m);
    velt::py::RegisterSpectra(m);
    velt::py::RegisterParticles(m);
    velt::py::RegisterEmission(m);
    velt::py::RegisterCube(m);
    velt::py::RegisterClassify(m);
}
