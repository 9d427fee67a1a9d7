// The Python module `spectra`: the engine and the record readers for numpy arrays.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "base/units.h"
#include "engine/engine.h"
#include "engine/kinds.h"
#include "engine/rotd.h"
#include "python/common.h"
#include "python/records.h"
#include "python/select.h"
#include "records/read.h"
#include "response/sweep.h"

namespace py = pybind11;

namespace spectra::python {
namespace {

#ifdef SPECTRA_TEST_HOOKS
// A gate the tests arm so that the next computation waits inside its GIL-free region until
// another Python thread opens it: that thread can only run if the GIL was released.
class test_gate {
 public:
  // Resets all three flags so that each test starts from a closed gate that no computation has
  // entered.
  void arm() {
    const std::lock_guard lock(mutex_);
    armed_ = true;
    entered_ = false;
    opened_ = false;
  }
  // Lets a test poll whether a computation has reached pass and is waiting there.
  bool entered() {
    const std::lock_guard lock(mutex_);
    return entered_;
  }
  // Sets opened_ under the lock before notifying, so a waiter cannot miss it between its check and
  // its wait.
  void open() {
    const std::lock_guard lock(mutex_);
    opened_ = true;
    changed_.notify_all();
  }
  // Reports opened_, which pass leaves set, so a test can tell an opened gate from a timeout.
  bool was_opened() {
    const std::lock_guard lock(mutex_);
    return opened_;
  }
  // Waits while armed, at most a minute, so that a held GIL fails the test instead of hanging it.
  void pass() {
    std::unique_lock lock(mutex_);
    // An unarmed gate costs one lock and returns. Arming holds for one computation only, because
    // armed_ is cleared here.
    if (!armed_) return;
    armed_ = false;
    entered_ = true;
    // The predicate guards against spurious wakeups; wait_for returns once opened_ is true or
    // after a minute, whichever comes first.
    changed_.wait_for(lock, std::chrono::minutes(1), [&] { return opened_; });
    // Cleared on leaving, so entered reports only a computation that is still waiting.
    entered_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool armed_ = false, entered_ = false, opened_ = false;
};

// One gate for the whole module, shared by the test functions and response_spectra.
test_gate gate;
#endif

}  // namespace

// Helpers that python/common.h declares for the module's other files.

// Returns `v` as a 1-D numpy array that owns the vector's memory, without a copy.
py::array_t<double> to_numpy(std::vector<double>&& v, std::vector<py::ssize_t> shape) {
  // The vector is moved to the heap so that the array can point at its data, and the capsule
  // deletes it when numpy frees the array. The product of shape must equal the vector's size: 6
  // values with shape {2, 3}, or one value with an empty shape for a 0-d array.
  auto* owned = new std::vector<double>(std::move(v));
  const py::capsule free_when_done(owned,
                                   [](void* p) { delete static_cast<std::vector<double>*>(p); });
  return py::array_t<double>(std::move(shape), owned->data(), free_when_done);
}

// Returns `obj` as float64 data, converted only if its dtype differs.
double_array as_doubles(const py::handle& obj, const char* what) {
  // ensure converts lists, numbers and other dtypes, and returns an empty handle instead of
  // raising when it cannot.
  double_array a = double_array::ensure(obj);
  if (!a) {
    throw py::value_error(std::string(what) + " must be convertible to an array of float64");
  }
  return a;
}

// Returns the shape of `a` as Python writes it: (3, 1000).
std::string shape_text(const double_array& a) {
  // A 1-D array of 5 gives "(5,)" and a 0-d one gives "()", as Python writes tuples.
  std::string t = "(";
  for (py::ssize_t k = 0; k < a.ndim(); ++k) {
    t += (k > 0 ? ", " : "") + std::to_string(a.shape(k));
  }
  return t + (a.ndim() == 1 ? ",)" : ")");
}

// Checks the records of `a` (named `name`), whose last axis holds the samples: at least 2
// samples, a warning below 16 (a transposed array gives many short records), every value finite.
void check_records(const double_array& a, const char* name) {
  // Callers pass arrays of at least one dimension, and the last axis counts the samples.
  const py::ssize_t samples = a.shape(a.ndim() - 1);
  const std::string where = std::string(name) + " of shape " + shape_text(a);
  const std::string hint =
      ": samples are the last axis; if they run down the columns, pass " + std::string(name) + ".T";
  // Both messages carry the .T hint, since a samples x records array reads as many records of few
  // samples.
  if (samples < 2) {
    throw py::value_error(where + " has records of " + std::to_string(samples) + " sample" +
                          (samples == 1 ? "" : "s") + ", at least 2 are needed" + hint);
  }
  if (samples < 16) {
    const std::string text =
        where + " has records of only " + std::to_string(samples) + " samples" + hint;
    // A stacklevel of 2 points the warning at the caller. If warnings are turned into errors, the
    // Python error set here is rethrown.
    if (PyErr_WarnEx(PyExc_UserWarning, text.c_str(), 2) != 0) throw py::error_already_set();
  }
  const py::ssize_t rows = a.ndim() == 1 ? 1 : a.shape(0);
  // Rows are walked by byte stride, like the records built from them, and samples inside a row as
  // contiguous doubles.
  for (py::ssize_t r = 0; r < rows; ++r) {
    const auto* row = reinterpret_cast<const double*>(reinterpret_cast<const char*>(a.data()) +
                                                      (a.ndim() == 1 ? 0 : r * a.strides(0)));
    for (py::ssize_t i = 0; i < samples; ++i) {
      // The first non-finite value ends the scan and is reported with its index in the array's own
      // dimensions: [7] or [2, 7].
      if (std::isfinite(row[i])) continue;
      const std::string at = a.ndim() == 1
                                 ? "[" + std::to_string(i) + "]"
                                 : "[" + std::to_string(r) + ", " + std::to_string(i) + "]";
      throw py::value_error(std::string(name) + "=" + " holds " + std::to_string(row[i]) + " at " +
                            at + ": every sample must be finite");
    }
  }
}

// NaN fails isfinite, so it is refused along with infinities, zero and negative values.
void check_dt(double dt) {
  if (!std::isfinite(dt) || dt <= 0) {
    throw py::value_error("dt= must be a sampling interval in s above 0, not " +
                          std::to_string(dt));
  }
}

// Raises the engine's error: MemoryError when memory ran out, ValueError for bad arguments.
[[noreturn]] void raise_engine_error(const std::string& error) {
  // The engine and the readers report exhausted memory in two spellings. Both map to MemoryError
  // with one message; every other text becomes ValueError.
  if (error == "out of memory" || error == "not enough memory") {
    PyErr_SetString(PyExc_MemoryError, "out of memory");
    throw py::error_already_set();
  }
  throw py::value_error(error);
}

// The unit of acc as `units=` spells it (g, m/s2, cm/s2, gal, mm/s2), or nothing for None.
std::optional<base::unit> unit_argument(const std::optional<std::string>& units) {
  // None means the unit is unknown, and results keep the unit of acc.
  if (!units) return std::nullopt;
  // base::parse_unit decides which spellings are accepted; an unknown one is refused rather than
  // treated as None.
  const std::optional<base::unit> u = base::parse_unit(*units);
  if (!u) {
    throw py::value_error("units= must be one of " + std::string(base::unit_names) +
                          " or None, not \"" + *units + "\"");
  }
  return u;
}

// Returns the unit of quantity `q` in the column spelling of spectra-batch, or None when the unit
// of acc is unknown (angles are in degrees whatever it is).
py::object unit_entry(std::optional<base::unit> u, base::quantity q) {
  // Checked first, so angles are named deg even when units= is None.
  if (q == base::quantity::angle) return py::str("deg");
  if (!u) return py::none();
  return py::str(std::string(base::column_unit(*u, q)));
}

// Scales the values of quantity `q` of records in `u` to the unit unit_entry names: velocities
// and displacements of records in g into m/s and m, as spectra-batch gives them.
void to_named_unit(std::vector<double>& v, std::optional<base::unit> u, base::quantity q) {
  if (!u) return;
  // Uses the factor for quantity q under the conversion from u to itself; a factor of exactly 1
  // skips the loop.
  const double f = base::factor_of(base::conversion(*u, *u), q);
  if (f == 1.0) return;
  for (double& x : v) x *= f;
}

// Returns `a` with contiguous rows (its last axis), copying only when it has none.
double_array with_contiguous_rows(double_array a) {
  // A 0-d array, a last axis of at most one element, or a last-axis stride of one double already
  // lets rows be read as contiguous doubles, so nothing is copied. A (3, 1000) array transposed to
  // (1000, 3) has a last stride of 8000 bytes, so numpy.ascontiguousarray copies it.
  if (a.ndim() == 0 || a.shape(a.ndim() - 1) <= 1 ||
      a.strides(a.ndim() - 1) == static_cast<py::ssize_t>(sizeof(double))) {
    return a;
  }
  return double_array::ensure(py::module_::import("numpy").attr("ascontiguousarray")(a));
}

engine::precision precision_of(const std::string& name) {
  // Only the exact lowercase spellings are accepted; anything else raises.
  if (name == "double") return engine::precision::double_precision;
  if (name == "single") return engine::precision::single;
  throw py::value_error("precision must be \"double\" or \"single\", not \"" + name + "\"");
}

// "legacy" and "rest" map to the engine's two starting states, and any other spelling raises.
engine::start start_of(const std::string& name) {
  if (name == "legacy") return engine::start::legacy;
  if (name == "rest") return engine::start::rest;
  throw py::value_error("start must be \"legacy\" or \"rest\", not \"" + name + "\"");
}

namespace {

// Returns the kinds that `spectra`, a name or a sequence of names, names.
std::vector<engine::spectrum> spectra_of(const py::object& spectra) {
  // A str is one name; otherwise any iterable of str is accepted.
  std::vector<std::string> names;
  if (py::isinstance<py::str>(spectra)) {
    names.push_back(spectra.cast<std::string>());
  } else {
    for (const py::handle item : spectra) {
      if (!py::isinstance<py::str>(item)) throw py::value_error("spectra must be names");
      names.push_back(item.cast<std::string>());
    }
  }
  // An empty sequence is refused rather than meaning every kind, which only the default gives.
  if (names.empty()) {
    throw py::value_error("spectra names none: give some of " + engine::spectrum_names(", "));
  }
  std::vector<engine::spectrum> which;
  // Duplicates are kept here, and response_spectra returns each name once.
  for (const std::string& n : names) {
    const std::optional<engine::spectrum> s = engine::find_spectrum(n);
    if (!s) {
      throw py::value_error("unknown spectrum \"" + n + "\": the names are " +
                            engine::spectrum_names(", "));
    }
    which.push_back(*s);
  }
  return which;
}

// Returns the name of every kind, the default of `spectra`.
py::tuple every_spectrum() {
  // Built once, when the module registers response_spectra, as the default of spectra=.
  py::tuple names(std::size(engine::spectrum_kinds));
  for (std::size_t k = 0; k < std::size(engine::spectrum_kinds); ++k) {
    names[k] =
        py::str(engine::spectrum_kinds[k].name.data(), engine::spectrum_kinds[k].name.size());
  }
  return names;
}

// Returns the coefficients kept across calls: scripts call again and again with one grid. Never
// destroyed, as the engine's threads may outlive the module's teardown.
engine::coefficient_plan& kept_coefficients() {
  // A function-local static is initialised once, even when the first calls come concurrently, and
  // response_spectra and rotd share it.
  static engine::coefficient_plan* const plan = new engine::coefficient_plan;
  return *plan;
}

// Validates every argument, builds records that point into acc, runs the engine without the GIL,
// and returns one array per requested kind.
py::dict response_spectra(const py::object& acc_in, double dt, const py::object& periods_in,
                          const py::object& damping_in, const py::object& spectra,
                          const std::string& precision, const std::string& start, double tail,
                          std::optional<int> threads, const std::optional<std::string>& units) {
  const double_array acc = with_contiguous_rows(as_doubles(acc_in, "acc"));
  if (acc.ndim() != 1 && acc.ndim() != 2) {
    throw py::value_error("acc must be 1-D (one record) or 2-D (records x samples), not " +
                          std::to_string(acc.ndim()) + "-D");
  }
  // check_records runs before check_dt, so problems with acc are reported first.
  check_records(acc, "acc");
  check_dt(dt);
  const std::optional<base::unit> unit = unit_argument(units);
  const double_array periods = with_contiguous_rows(as_doubles(periods_in, "periods"));
  if (periods.ndim() > 1) throw py::value_error("periods must be a number or 1-D");
  const double_array damping = with_contiguous_rows(as_doubles(damping_in, "damping"));
  if (damping.ndim() > 1) throw py::value_error("damping must be a number or 1-D");
  const std::vector<engine::spectrum> which = spectra_of(spectra);
  if (threads && *threads < 0) throw py::value_error("threads must be 0 or more, or None");

  const bool one_record = acc.ndim() == 1;
  const py::ssize_t count = one_record ? 1 : acc.shape(0);
  const py::ssize_t samples = acc.shape(acc.ndim() - 1);
  // The same int limit on samples as records_of in the measures file applies.
  if (samples > INT32_MAX) throw py::value_error("a record may have at most 2147483647 samples");
  std::vector<engine::record> records(static_cast<std::size_t>(count));
  for (py::ssize_t r = 0; r < count; ++r) {
    engine::record& e = records[static_cast<std::size_t>(r)];
    e.nn = static_cast<int>(samples);
    e.dt = dt;
    // Byte strides: a view's rows may lie anywhere.
    e.ddy_double = reinterpret_cast<const double*>(reinterpret_cast<const char*>(acc.data()) +
                                                   (one_record ? 0 : r * acc.strides(0)));
  }

  engine::request req;
  req.records = records;
  req.periods = std::span<const double>(periods.data(), static_cast<std::size_t>(periods.size()));
  req.dampings = std::span<const double>(damping.data(), static_cast<std::size_t>(damping.size()));
  req.mode = precision_of(precision);
  req.initial = start_of(start);
  req.tail = tail;
  req.threads = threads.value_or(0);
  // The plan lets the engine keep coefficients between calls made on the same grid.
  req.plan = &kept_coefficients();

  engine::result res;
  {
    // The arrays stay referenced above, so their memory outlives the region.
    const py::gil_scoped_release no_gil;
#ifdef SPECTRA_TEST_HOOKS
    // This sits inside the GIL-free region, so a test can open the gate from another Python thread
    // only if the release worked.
    gate.pass();
#endif
    res = engine::compute(req);
  }
  if (!res.ok()) raise_engine_error(res.error);

  // A 2-D acc of 4 records, a number damping and 50 periods give shape (4, 50).
  std::vector<py::ssize_t> shape;
  if (!one_record) shape.push_back(count);
  if (damping.ndim() == 1) shape.push_back(damping.shape(0));
  if (periods.ndim() == 1) shape.push_back(periods.shape(0));
  py::dict out;
  py::dict unit_of;
  for (const engine::spectrum s : which) {
    const engine::spectrum_kind& k = engine::kind_of(s);
    const py::str name(k.name.data(), k.name.size());
    // The result vector is moved into numpy below, so a kind named twice would find it empty; the
    // first occurrence keeps its array.
    if (out.contains(name)) continue;
    // k.values is a pointer to the member of res.values that holds this kind, and k.measures is
    // its quantity for unit scaling.
    std::vector<double>& v = res.values.*k.values;
    to_named_unit(v, unit, k.measures);
    out[name] = to_numpy(std::move(v), shape);
    unit_of[name] = unit_entry(unit, k.measures);
  }
  out["units"] = unit_of;
  return out;
}

// Works like response_spectra for pairs of components, returning percentiles over rotation angles
// and the angles of the extremes.
py::dict rotd(const py::object& x_in, const py::object& y_in, double dt,
              const py::object& periods_in, const py::object& damping_in,
              const py::object& percentiles_in, const std::string& precision,
              const std::string& start, std::optional<int> threads,
              const std::optional<std::string>& units) {
  const double_array x = with_contiguous_rows(as_doubles(x_in, "acc_x"));
  const double_array y = with_contiguous_rows(as_doubles(y_in, "acc_y"));
  // Both arrays must have the same number of dimensions, either 1 or 2.
  if (x.ndim() != y.ndim() || (x.ndim() != 1 && x.ndim() != 2)) {
    throw py::value_error("acc_x and acc_y must both be 1-D (one pair) or 2-D (pairs x samples)");
  }
  // Only the number of pairs must agree; the sample counts of the two components are not compared.
  if (x.ndim() == 2 && x.shape(0) != y.shape(0)) {
    throw py::value_error("acc_x and acc_y must hold as many records each: shapes " +
                          shape_text(x) + " and " + shape_text(y));
  }
  check_records(x, "acc_x");
  check_records(y, "acc_y");
  check_dt(dt);
  const std::optional<base::unit> unit = unit_argument(units);
  const double_array periods = with_contiguous_rows(as_doubles(periods_in, "periods"));
  if (periods.ndim() > 1) throw py::value_error("periods must be a number or 1-D");
  const double_array damping = with_contiguous_rows(as_doubles(damping_in, "damping"));
  if (damping.ndim() > 1) throw py::value_error("damping must be a number or 1-D");
  const double_array pct = with_contiguous_rows(as_doubles(percentiles_in, "percentiles"));
  // A number is refused because percentiles must be 1-D, one entry per percentile read back from
  // the result.
  if (pct.ndim() != 1) throw py::value_error("percentiles must be 1-D");
  if (threads && *threads < 0) throw py::value_error("threads must be 0 or more, or None");
  const bool one_pair = x.ndim() == 1;
  const py::ssize_t count = one_pair ? 1 : x.shape(0);
  std::vector<engine::component_pair> pairs(static_cast<std::size_t>(count));
  for (py::ssize_t r = 0; r < count; ++r) {
    // Each pair's x and y records are built the same way, each with its own sample count and
    // strides.
    for (const double_array* a : {&x, &y}) {
      engine::record& e =
          a == &x ? pairs[static_cast<std::size_t>(r)].x : pairs[static_cast<std::size_t>(r)].y;
      const py::ssize_t samples = a->shape(a->ndim() - 1);
      if (samples > INT32_MAX)
        throw py::value_error("a record may have at most 2147483647 samples");
      e.nn = static_cast<int>(samples);
      e.dt = dt;
      e.ddy_double = reinterpret_cast<const double*>(reinterpret_cast<const char*>(a->data()) +
                                                     (one_pair ? 0 : r * a->strides(0)));
    }
  }
  engine::rotd_request req;
  req.pairs = pairs;
  req.periods = std::span<const double>(periods.data(), static_cast<std::size_t>(periods.size()));
  req.dampings = std::span<const double>(damping.data(), static_cast<std::size_t>(damping.size()));
  req.percentiles = std::span<const double>(pct.data(), static_cast<std::size_t>(pct.size()));
  req.mode = precision_of(precision);
  req.initial = start_of(start);
  req.threads = threads.value_or(0);
  req.plan = &kept_coefficients();
  engine::rotd_result res;
  {
    const py::gil_scoped_release no_gil;
    res = engine::compute_rotd(req);
  }
  if (!res.ok()) raise_engine_error(res.error);

  std::vector<py::ssize_t> shape;
  if (!one_pair) shape.push_back(count);
  if (damping.ndim() == 1) shape.push_back(damping.shape(0));
  if (periods.ndim() == 1) shape.push_back(periods.shape(0));
  py::dict out;
  py::dict unit_of;
  // There is one cell per pair, damping and period, counted from angle_min, which has one entry
  // per cell.
  const auto cells = res.values.angle_min.size();
  const auto nq = static_cast<std::size_t>(res.values.percentiles);
  for (std::size_t q = 0; q < nq; ++q) {
    std::vector<double> v(cells);
    // rotd keeps the percentiles of one cell together: with 3 percentiles, the second percentile
    // (q = 1) of cell 2 is at 2 * 3 + 1 = 7.
    for (std::size_t i = 0; i < cells; ++i) v[i] = res.values.rotd[i * nq + q];
    const double p = req.percentiles[q];
    char name[32];
    // Whole percentiles get at least two digits, so 0 gives rotd00, 50 gives rotd50 and 100 gives
    // rotd100; other values use %g, so 12.5 gives rotd12.5. A percentile given twice writes the
    // same key twice.
    if (p == std::floor(p)) {
      std::snprintf(name, sizeof name, "rotd%02d", static_cast<int>(p));
    } else {
      std::snprintf(name, sizeof name, "rotd%g", p);
    }
    out[name] = to_numpy(std::move(v), shape);
    unit_of[name] = unit_entry(unit, base::quantity::acceleration);
  }
  // The angle arrays have the same shape as the rotd arrays.
  out["rotd00_angle"] = to_numpy(std::move(res.values.angle_min), shape);
  out["rotd100_angle"] = to_numpy(std::move(res.values.angle_max), shape);
  unit_of["rotd00_angle"] = unit_entry(unit, base::quantity::angle);
  unit_of["rotd100_angle"] = unit_entry(unit, base::quantity::angle);
  out["units"] = unit_of;
  return out;
}

// Returns the errno whose text is `what`, or 0: the readers report system errors by that text.
int errno_of(const std::string& what) {
  // Compares the reader's text with the generic category's message for each number from 1 to 133;
  // a text that matches none gives 0.
  for (int e = 1; e < 134; ++e) {
    if (what == std::generic_category().message(e)) return e;
  }
  return 0;
}

// Returns the format named `name`, nullptr for "auto".
const records::format_entry* format_of(const std::string& name) {
  // "auto" lets the reader detect the format from the file's content.
  if (name == "auto") return nullptr;
  if (const records::format_entry* f = records::find_format(name)) return f;
  throw py::value_error("format must be \"auto\", \"" +
                        records::format_names("\", \"", "\" or \"") + "\", not \"" + name + "\"");
}

py::list read_record(const std::string& path, std::optional<double> dt, const std::string& format) {
  const records::format_entry* f = format_of(format);
  records::read_result got;
  {
    const py::gil_scoped_release no_gil;
    // The read runs without the GIL; only C++ values cross this region.
    got = records::read_file(path, f, dt);
  }
  if (got.error) {
    const records::read_error& e = *got.error;
    // A text that names a system error and has no line number becomes OSError; errors at a line,
    // or with other texts, fall through to ValueError.
    if (const int code = errno_of(e.what); code != 0 && e.line == 0) {
      // OSError picks its subclass (FileNotFoundError, PermissionError, ...) from the number.
      PyErr_SetObject(PyExc_OSError, py::make_tuple(code, e.what, e.path).ptr());
      throw py::error_already_set();
    }
    std::string what = e.what;
    // The readers speak the command line's options; here the arguments are Python's.
    for (std::size_t at; (at = what.find("--dt")) != std::string::npos;) what.replace(at, 4, "dt=");
    // The readers' exhausted memory becomes MemoryError, as the engine's does.
    if (what == "out of memory") raise_engine_error(what);
    // The path gets ":line" only when the error carries a line above 0.
    throw py::value_error(e.path + (e.line > 0 ? ":" + std::to_string(e.line) : std::string()) +
                          ": " + what);
  }
  // Record is looked up on the module at each call, so the Python-side class must be on the module
  // before read_record runs.
  const py::object record_type = py::module_::import("spectra").attr("Record");
  py::list out;
  for (records::record& rec : got.records) {
    const auto n = static_cast<py::ssize_t>(rec.acc.size());
    // A record whose file names no unit gets a unit of None.
    py::object unit = rec.unit ? py::object(py::str(std::string(base::unit_name(*rec.unit))))
                               : py::object(py::none());
    const char* direction = direction_name(rec.direction);
    // Each record's samples are moved into its numpy array without a copy; an empty channel or an
    // unknown direction becomes None.
    out.append(record_type(to_numpy(std::move(rec.acc), {n}), rec.dt, unit, rec.name,
                           py::arg("channel") = rec.channel.empty()
                                                    ? py::object(py::none())
                                                    : py::object(py::str(rec.channel)),
                           py::arg("direction") = direction ? py::object(py::str(direction))
                                                            : py::object(py::none())));
  }
  return out;
}

// Builds the legacy period grid from the response module's index range.
py::array_t<double> legacy_periods(const std::string& precision) {
  const bool single = precision_of(precision) == engine::precision::single;
  std::vector<double> t;
  for (int j = response::first_period_index; j <= response::last_period_index; ++j) {
    // Double precision computes j / 200 as a double, so j = 10 gives 0.05; single precision takes
    // the response module's single-precision period, widened.
    t.push_back(single ? static_cast<double>(response::period_of(j)) : j / 200.0);
  }
  const auto n = static_cast<py::ssize_t>(t.size());
  return to_numpy(std::move(t), {n});
}

}  // namespace
}  // namespace spectra::python

// Module initialisation: sets the docstring and version, then registers the functions of this file
// and those of the measures, records and selection files.
PYBIND11_MODULE(spectra, m) {
  using namespace spectra::python;
  using namespace pybind11::literals;
  m.doc() =
      "Response spectra of ground-motion records: peak responses of damped single-degree-of-"
      "freedom oscillators by the exact piecewise-linear recurrence, computed by the engine of "
      "spectra-batch on its own threads with the GIL released.\n\n"
      "Units: give the unit of acc with units= (\"g\", \"m/s2\", \"cm/s2\", \"gal\", \"mm/s2\"); "
      "each result dict then has a \"units\" entry naming the unit of every returned array as "
      "spectra-batch names its columns: sa, psa and rotdNN in the unit of acc (g, m_s2, cm_s2, "
      "mm_s2; gal is written cm_s2), sv and psv in its length unit per second (m_s, cm_s, mm_s), "
      "sd in its length unit (m, cm, mm), angles in deg. For acc in g, sv, psv and sd are given in "
      "m/s and m (the values times 9.80665), as spectra-batch gives them. With units=None (the "
      "default) the unit of acc is unknown: values stay in the unit of acc (sv in acc*s, sd in "
      "acc*s^2) and \"units\" says None for them.\n\n"
      "Shapes: the samples of a record are the last axis of acc. Records of fewer than 2 samples "
      "are refused and records of fewer than 16 give a UserWarning (a samples x records array "
      "should be passed as acc.T); NaN or infinite samples are refused with ValueError. Running "
      "out "
      "of memory raises MemoryError.";

  m.attr("__version__") = SPECTRA_VERSION;
  add_measures(m);
  add_records(m);

  // periods has no default. damping defaults to 0.05, and spectra defaults to the tuple of every
  // kind, built at registration.
  m.def("response_spectra", &response_spectra, "acc"_a, "dt"_a, "periods"_a, "damping"_a = 0.05,
        "spectra"_a = every_spectrum(), "precision"_a = "double", "start"_a = "legacy",
        "tail"_a = 0.0, "threads"_a = py::none(), "units"_a = py::none(),
        R"(Computes the response spectra of one or more records.

acc: ground acceleration, 1-D (one record) or 2-D (records x samples), any dtype convertible
    to float64, any order or strides; never modified, copied only if a row is not contiguous.
dt: sampling interval in s, above 0.
    The samples are the last axis: at least 2 per record (below 16 a UserWarning suggests .T),
    every one finite.
periods: oscillator periods in s, a number or 1-D, each 0 or more (0 gives the peak ground
    acceleration).
damping: ratio of critical damping in [0, 1), a number or 1-D.
spectra: names to return, from "sa" (peak absolute acceleration, units of acc), "sv" (peak
    relative velocity, acc*s), "sd" (peak relative displacement, acc*s^2), "psa" (omega^2 sd,
    units of acc), "psv" (omega sd, acc*s).
precision: "double", or "single" (the interactive program's single-precision rule; each value
    a single, widened exactly).
start: "legacy" (relative velocity -acc[0]*dt before the first sample) or "rest".
tail: seconds of zero ground acceleration appended to each record.
threads: engine threads; None or 0 uses every processor this process may run on.
units: the unit of acc, "g", "m/s2", "cm/s2", "gal" or "mm/s2", or None (unknown).

Returns a dict name -> float64 array of shape (records, dampings, periods), and "units": a dict
name -> unit of the values as spectra-batch names its columns (sa, psa: g, m_s2, cm_s2, mm_s2;
sv, psv: m_s, cm_s, mm_s; sd: m, cm, mm), None for each when units is None. With units="g", sv
and psv are in m/s and sd in m (times 9.80665). A 1-D acc drops the records axis, a number
damping the dampings axis and a number period the periods axis: 1-D acc with a number damping
gives shape (periods,). Bad arguments raise ValueError, exhausted memory MemoryError.)");

  // The default percentiles 0, 50 and 100 give rotd00, rotd50 and rotd100.
  m.def("rotd", &rotd, "acc_x"_a, "acc_y"_a, "dt"_a, "periods"_a, "damping"_a = 0.05,
        "percentiles"_a = py::make_tuple(0, 50, 100), "precision"_a = "double",
        "start"_a = "legacy", "threads"_a = py::none(), "units"_a = py::none(),
        R"(Computes the orientation-independent spectra RotDnn of pairs of horizontal components.

For each period and damping the displacement histories x(t), y(t) of the two components are
combined as x cos(theta) + y sin(theta) for theta = 0 to 179 degrees; the peak over time of its
magnitude is taken for every angle, and RotDnn is the nn-th percentile of those 180 peaks,
given as PSA (omega^2 times it, in the units of acc). The percentile interpolates linearly
between the sorted peaks at rank nn/100 * 179 (from 0): rotd50 is the mean of the 90th and 91st
smallest, rotd00 the smallest, rotd100 the largest.

acc_x, acc_y: the two components, 1-D (one pair) or 2-D (pairs x samples), same dt; the shorter
    of a pair is padded with zeros.
    Samples are the last axis, at least 2 a record, all finite; 2-D arrays must hold as many pairs.
dt: sampling interval in s. periods, damping, precision, start, threads, units: as
    response_spectra.
percentiles: 1-D, each from 0 to 100.

Returns a dict: "rotdNN" (two digits for whole numbers: rotd00, rotd50, rotd100) for each
percentile, and "rotd00_angle", "rotd100_angle" (degrees, the smallest angle where peaks tie),
shaped as response_spectra's results: (pairs, dampings, periods), a 1-D pair dropping the first
axis, a number damping the second and a number period the last; and "units": rotdNN in the unit
of acc as spectra-batch names it (g, m_s2, cm_s2, mm_s2; None when units is None), the angles
in deg.)");

  // Kept for the module's life: the formats' names come from the readers' table.
  static const std::string read_record_doc =
      R"(Reads the records of one file with the readers of spectra-batch.

path: an AT2 file, a one- or two-column text file (one record) or a 21-record table.
dt: sampling interval in s of one-column files, which do not give it.
format: "auto" (detected by content), ")" +
      spectra::records::format_names("\", \"", "\" or \"") + R"(".

Returns a list of Record(acc, dt, units, name): acc a float64 array in `units` ("g" for AT2,
None when the file does not say), dt in s; each with the attributes channel (the file's code of
the component, or None) and direction ("horizontal", "vertical" or None). A file that cannot be read raises OSError (with its
errno), a file that cannot be parsed raises ValueError naming path and line.)";
  // format defaults to "auto"; dt defaults to None, for files that give their own sampling
  // interval.
  m.def("read_record", &read_record, "path"_a, "dt"_a = py::none(), "format"_a = "auto",
        read_record_doc.c_str());

  // Defaults to the double-precision grid.
  m.def("legacy_periods", &legacy_periods, "precision"_a = "double",
        R"(Returns the interactive program's 2991 periods in s, 0.05 to 15 by 0.005, as float64.

precision: "double" (j/200 for j = 10..3000) or "single" (its single-precision values, widened
exactly).)");

  add_select(m);

#ifdef SPECTRA_TEST_HOOKS
  // Only in the test copy of the module, never in the one installed.
  m.def(
      "_test_arm_gate", [] { gate.arm(); },
      "For tests: the next computation waits inside its GIL-free region until _test_open_gate.");
  // A test polls this from another thread to learn that the computation is parked at the gate.
  m.def(
      "_test_gate_entered", [] { return gate.entered(); },
      "For tests: whether a computation waits at the gate now.");
  // Opening works from another Python thread only while the computation has released the GIL.
  m.def(
      "_test_open_gate", [] { gate.open(); }, "For tests: lets the waiting computation go on.");
  // Returns false after the minute-long wait ran out, which tells a test that the GIL stayed held.
  m.def(
      "_test_gate_was_opened", [] { return gate.was_opened(); },
      "For tests: whether the gate was opened (false if the wait ran out).");
#endif
}
