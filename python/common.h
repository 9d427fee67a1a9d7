// What the files of the Python module share: argument checks, units, and arrays that own their
// vectors; defined in module.cpp.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "base/units.h"
#include "engine/engine.h"

namespace spectra::python {

namespace py = pybind11;

using double_array = py::array_t<double, py::array::forcecast>;

// Returns `v` as a numpy array of `shape` that owns the vector's memory, without a copy.
py::array_t<double> to_numpy(std::vector<double>&& v, std::vector<py::ssize_t> shape);

// Returns `obj` as float64 data, converted only if its dtype differs.
double_array as_doubles(const py::handle& obj, const char* what);

// Returns the shape of `a` as Python writes it: (3, 1000).
std::string shape_text(const double_array& a);

// Checks the records of `a` (named `name`), whose last axis holds the samples.
void check_records(const double_array& a, const char* name);

// Checks a sampling interval given as dt=.
void check_dt(double dt);

// Raises the engine's error: MemoryError when memory ran out, ValueError for bad arguments.
[[noreturn]] void raise_engine_error(const std::string& error);

// The unit of acc as `units=` spells it, or nothing for None.
std::optional<base::unit> unit_argument(const std::optional<std::string>& units);

// Returns the unit of quantity `q` in the column spelling of spectra-batch, or None.
py::object unit_entry(std::optional<base::unit> u, base::quantity q);

// Scales the values of quantity `q` of records in `u` to the unit unit_entry names.
void to_named_unit(std::vector<double>& v, std::optional<base::unit> u, base::quantity q);

// Returns `a` with contiguous rows (its last axis), copying only when it has none.
double_array with_contiguous_rows(double_array a);

engine::precision precision_of(const std::string& name);

engine::start start_of(const std::string& name);

// Registers measures, fas, eas and histories (python/measures.cpp).
void add_measures(py::module_& m);

}  // namespace spectra::python
