// The parts of the module veltrano, each registered by its own file.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace velt {
class TMetaData;
}

namespace velt::py {

void RegisterMetaData(pybind11::module_& m);
void RegisterSpectra(pybind11::module_& m);
void RegisterParticles(pybind11::module_& m);
void RegisterEmission(pybind11::module_& m);
void RegisterCube(pybind11::module_& m);
void RegisterMaps(pybind11::module_& m);
void RegisterClassify(pybind11::module_& m);

// The emission-line database the module opens when none is given ("" when none is found).
std::string DefaultDatabasePath();

// A Python MetaData object owning md.
pybind11::object WrapMetaData(std::unique_ptr<TMetaData> md);

}  // namespace velt::py
