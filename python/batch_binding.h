// The batch's own pieces for sorvelin.distributed, registered on the module
// when the batch library is built.
#pragma once

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace sorvelin::python {

void RegisterBatch(py::module_& module);

}  // namespace sorvelin::python
