// The batch's own pieces for sorvelin.distributed, registered on the module
// when the batch library is built.
#pragma once

#include <pybind11/pybind11.h>

#include "page.h"

namespace py = pybind11;

namespace sorvelin::python {

void RegisterBatch(py::module_& module);

// The settings of a conversion from the keyword arguments convert() takes,
// checked as it checks them.
PageSettings SettingsOf(const py::dict& settings);

}  // namespace sorvelin::python
