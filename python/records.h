// The Python module's Record type, with the channel and direction the readers give.
#pragma once

#include <pybind11/pybind11.h>

#include "records/record.h"

namespace spectra::python {

// Returns the name read_record gives direction `c` ("horizontal", "vertical"), or nullptr when
// the file does not say.
const char* direction_name(records::component c);

// Adds spectra.Record to `m`.
void add_records(pybind11::module_& m);

}  // namespace spectra::python
