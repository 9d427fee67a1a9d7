// spectra.target, spectra.scale and spectra.select: selection and scaling on numpy arrays.
#pragma once

#include <pybind11/pybind11.h>

namespace spectra::python {

// Adds target, scale and select to module `m`.
void add_select(pybind11::module_& m);

}  // namespace spectra::python
