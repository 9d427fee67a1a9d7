// The Python module's Record: one record read from a file, with the component its file names.
#include "python/records.h"

#include <pybind11/eval.h>

namespace spectra::python {

namespace py = pybind11;

namespace {

// A namedtuple of four, so that `acc, dt, units, name = record` unpacks as it always has; the
// channel and direction are attributes beside the four, None where the file does not say.
constexpr const char* record_source = R"py(
import collections

class Record(collections.namedtuple("RecordFields", ("acc", "dt", "units", "name"))):
    """One record read from a file: acc (float64 array, in `units`), dt (s), units ("g" for AT2,
None when the file does not say), name (the path, path#label for a table column, path#channel
for a component of a file of several); and the attributes channel (the file's own code of the
component: "EW", "NS2", "HNZ", "N", "090"; None when it names none) and direction ("horizontal",
"vertical", or None when the file does not say)."""

    channel = None
    direction = None

    def __new__(cls, acc, dt, units, name, channel=None, direction=None):
        self = super().__new__(cls, acc, dt, units, name)
        self.channel = channel
        self.direction = direction
        return self

    def _replace(self, **fields):
        channel = fields.pop("channel", self.channel)
        direction = fields.pop("direction", self.direction)
        return type(self)(*super()._replace(**fields), channel=channel, direction=direction)

    def __repr__(self):
        return "%s, channel=%r, direction=%r)" % (
            super().__repr__()[:-1], self.channel, self.direction)
)py";

}  // namespace

const char* direction_name(records::component c) {
  switch (c) {
    case records::component::horizontal:
      return "horizontal";
    case records::component::vertical:
      return "vertical";
    case records::component::unknown:
      break;
  }
  return nullptr;
}

void add_records(py::module_& m) {
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  scope["__name__"] = m.attr("__name__");
  py::exec(record_source, scope);
  m.attr("Record") = scope["Record"];
}

}  // namespace spectra::python
