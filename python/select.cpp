// spectra.target, spectra.scale and spectra.select: the logic of spectra-select on numpy arrays.
#include "python/select.h"

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "plot/units.h"
#include "select/suite.h"
#include "select/target.h"

namespace py = pybind11;

namespace spectra::python {
namespace {

using double_array = py::array_t<double, py::array::forcecast | py::array::c_style>;

// Uses pybind11's ensure to turn any array-like into a C-contiguous float64 array, converting
// dtype when needed; a null result means the conversion failed, and the error names the argument.
double_array doubles(const py::object& o, const char* name) {
  double_array a = double_array::ensure(o);
  if (!a) throw py::value_error(std::string(name) + " must be numbers");
  return a;
}

// The periods: 1-D, increasing, each 0 or more and finite.
std::vector<double> periods_of(const py::object& o) {
  // Copies the values out so that the checks and the later calls work on a plain vector that no
  // longer depends on the numpy buffer.
  const double_array a = doubles(o, "periods");
  if (a.ndim() != 1 || a.shape(0) < 1) throw py::value_error("periods must be 1-D and not empty");
  std::vector<double> p(a.data(), a.data() + a.shape(0));
  for (std::size_t j = 0; j < p.size(); ++j) {
    // The negated comparisons reject NaN as well as negatives, and the strict test rejects
    // repeats: [0, 0.1, 0.1] fails at j = 2, and [0, inf] fails on isfinite.
    if (!(p[j] >= 0) || !std::isfinite(p[j]) || (j > 0 && !(p[j] > p[j - 1]))) {
      throw py::value_error("periods must be finite, 0 or more and increasing");
    }
  }
  return p;
}

// The built-in target `definition`, in `units` when given.
select::target builtin(const std::string& definition, const std::optional<std::string>& units) {
  // select::builtin_target reports a bad definition through its error text rather than by
  // throwing, so that text is passed on unchanged as the ValueError.
  select::target_result r = select::builtin_target(definition);
  if (!r.t) throw py::value_error(r.error);
  if (units) {
    // acceleration_unit gives an empty string for a name it does not know, and convert can still
    // refuse a known unit; both cases raise the same message.
    const std::string u = plot::acceleration_unit(*units);
    if (u.empty() || !r.t->convert(u)) {
      throw py::value_error("units= must be one of g, m/s2, cm/s2, gal, mm/s2, not \"" + *units +
                            "\"");
    }
  }
  return *r.t;
}

// The target's values at `periods`: an array of them, or a built-in text evaluated there.
std::vector<double> target_values(const py::object& target, const std::vector<double>& periods,
                                  const std::optional<std::string>& units) {
  std::vector<double> v(periods.size());
  // A Python str is read as a built-in definition and evaluated at each period with t.at; anything
  // else must be numbers already on the periods.
  if (py::isinstance<py::str>(target)) {
    const select::target t = builtin(target.cast<std::string>(), units);
    for (std::size_t j = 0; j < periods.size(); ++j) v[j] = t.at(periods[j]);
    return v;
  }
  const double_array a = doubles(target, "target");
  // The array form needs exactly one value per period, so 5 periods need a 1-D array of 5 values.
  if (a.ndim() != 1 || static_cast<std::size_t>(a.shape(0)) != periods.size()) {
    throw py::value_error("target must be a built-in text or 1-D with one value per period");
  }
  std::copy(a.data(), a.data() + a.shape(0), v.begin());
  return v;
}

// The spectra as rows on the periods: 1-D (one) or 2-D (records x periods).
select::database database_of(const py::object& spectra, const std::vector<double>& periods) {
  const double_array a = doubles(spectra, "spectra");
  if (a.ndim() != 1 && a.ndim() != 2) {
    throw py::value_error("spectra must be 1-D (one spectrum) or 2-D (records x periods)");
  }
  // The periods lie along the last axis: a 1-D array of 50 values is one record, and a (20, 50)
  // array is 20 records of 50 values each.
  const py::ssize_t n = a.shape(a.ndim() - 1);
  if (static_cast<std::size_t>(n) != periods.size()) {
    throw py::value_error("spectra have " + std::to_string(n) + " values a record and periods " +
                          std::to_string(periods.size()) + ": the periods are the last axis");
  }
  select::database db;
  db.periods = periods;
  // The values are copied flat in row-major order, which the c_style flag guarantees, so record i
  // occupies values[i*n .. i*n+n).
  db.values.assign(a.data(), a.data() + a.size());
  return db;
}

select::period_range range_of(const std::pair<double, double>& r) {
  // tmin must be 0 or more, and NaN is rejected by the negated test. tmax must exceed tmin and be
  // finite, which also rules out an infinite tmin.
  if (!(r.first >= 0) || !(r.second > r.first) || !std::isfinite(r.second)) {
    throw py::value_error("range must be (tmin, tmax) with 0 <= tmin < tmax seconds");
  }
  return {r.first, r.second};
}

select::scale_limits limits_of(const std::pair<double, double>& l) {
  // low must be above 0 and high at least low, so (1, 1) is accepted and pins every factor to 1.
  if (!(l.first > 0) || !(l.second >= l.first) || !std::isfinite(l.second)) {
    throw py::value_error("limits must be (low, high) with 0 < low <= high");
  }
  return {l.first, l.second};
}

// Only these three lower-case names are accepted; any other spelling raises ValueError.
select::criterion criterion_of(const std::string& name) {
  if (name == "asce7") return select::criterion::asce7_16;
  if (name == "ec8") return select::criterion::en1998_1;
  if (name == "none") return select::criterion::none;
  throw py::value_error("criterion must be \"asce7\", \"ec8\" or \"none\", not \"" + name + "\"");
}

// Builds a new 1-D float64 numpy array from the vector's values, giving its length as the shape.
py::array_t<double> array(const std::vector<double>& v) {
  return py::array_t<double>(static_cast<py::ssize_t>(v.size()), v.data());
}

// Unlike scale and select, this passes periods through only doubles, so they may have any shape or
// order; each element is evaluated on its own.
py::array_t<double> target(const std::string& definition, const py::object& periods,
                           const std::optional<std::string>& units) {
  const select::target t = builtin(definition, units);
  const double_array p = doubles(periods, "periods");
  // The output takes the input's shape, so a (3, 4) array of periods gives a (3, 4) array of
  // spectrum values.
  py::array_t<double> out(p.request().shape);
  const double* in = p.data();
  double* o = out.mutable_data();
  for (py::ssize_t i = 0; i < p.size(); ++i) o[i] = t.at(in[i]);
  return out;
}

// Reuses select::select_suite with count set to 0 and reads only s.fits, in record order, to get
// each record's factor, misfit and limited flag.
py::dict scale(const py::object& spectra, const py::object& periods_in, const py::object& tgt,
               std::pair<double, double> range, std::pair<double, double> limits,
               const std::optional<std::string>& units) {
  const std::vector<double> periods = periods_of(periods_in);
  const select::database db = database_of(spectra, periods);
  const std::vector<double> t = target_values(tgt, periods, units);
  select::request r;
  r.range = range_of(range);
  r.limits = limits_of(limits);
  r.count = 0;
  const select::selection s = select::select_suite(db, t, r);
  if (!s.error.empty()) throw py::value_error(s.error);
  std::vector<double> k, misfit;
  std::vector<bool> limited;
  for (const select::fit& f : s.fits) {
    k.push_back(f.scale);
    misfit.push_back(f.misfit);
    limited.push_back(f.limited);
  }
  py::dict out;
  out["scale"] = array(k);
  out["misfit"] = array(misfit);
  // The vector<bool> goes through a Python list of bools, so numpy gives the result a boolean
  // dtype.
  out["limited"] = py::array(py::cast(limited));
  return out;
}

py::dict select_suite(const py::object& spectra, const py::object& periods_in,
                      const py::object& tgt, std::size_t count, std::pair<double, double> range,
                      std::pair<double, double> limits,
                      const std::optional<std::vector<std::string>>& events,
                      std::size_t max_per_event, const std::string& criterion, bool suite_factor,
                      const std::optional<std::string>& units) {
  // The arrays are parsed and checked first, so a bad spectra, periods or target is reported
  // before any problem with events or count.
  const std::vector<double> periods = periods_of(periods_in);
  select::database db = database_of(spectra, periods);
  const std::vector<double> t = target_values(tgt, periods, units);
  if (events) {
    // Each record needs exactly one event name, and "" stands for a record with no shared event.
    if (events->size() != db.records()) {
      throw py::value_error("events must name one event a record (\"\" for none)");
    }
    db.events = *events;
  }
  // count must be at least 1 here, unlike scale, which passes 0 itself.
  if (count == 0) throw py::value_error("count must be 1 or more");
  select::request r;
  r.count = count;
  r.max_per_event = max_per_event;
  r.range = range_of(range);
  r.limits = limits_of(limits);
  r.code = criterion_of(criterion);
  r.suite_factor = suite_factor;
  // The check runs after criterion_of, so a misspelt criterion is reported first.
  if (suite_factor && r.code == select::criterion::none) {
    throw py::value_error("suite_factor needs a criterion (\"asce7\" or \"ec8\")");
  }
  const select::selection s = select::select_suite(db, t, r);
  if (!s.error.empty()) throw py::value_error(s.error);
  std::vector<double> misfit, failing;
  // s.chosen holds record indices into s.fits, so misfit lines up with the "records" output;
  // failing holds period indices, turned into seconds here.
  for (const std::size_t k : s.chosen) misfit.push_back(s.fits[k].misfit);
  for (const std::size_t j : s.report.failing) failing.push_back(periods[j]);
  py::dict out;
  // s.chosen is a vector of size_t, so "records" comes out as an integer index array.
  out["records"] = py::array(py::cast(s.chosen));
  out["scale"] = array(s.scales);
  out["misfit"] = array(misfit);
  // suite_factor, worst_ratio and passed are stored as Python scalars rather than arrays.
  out["suite_factor"] = s.suite_factor;
  out["mean"] = array(s.report.mean);
  out["target"] = array(t);
  out["worst_ratio"] = s.report.worst_ratio;
  out["failing_periods"] = array(failing);
  out["passed"] = s.report.passed;
  out["criterion"] = std::string(select::criterion_text(r.code));
  return out;
}

}  // namespace

// Registers target, scale and select, with select bound to select_suite. limits defaults to (0.25,
// 4.0), count to 11, criterion to "none", and units to None, meaning the definition's own unit.
void add_select(py::module_& m) {
  using namespace pybind11::literals;
  m.def("target", &target, "definition"_a, "periods"_a, "units"_a = py::none(),
        R"(Returns a design spectrum at periods (s), as a float64 array of their shape.

definition: "asce7:SDS=1.0,SD1=0.6,TL=8[,mcer]" (ASCE 7-16 §11.4.6, SDS and SD1 in g, TL in s; mcer
    multiplies by 1.5), or "ec8:TYPE=1|2,GROUND=A..E,AG=0.25g[,XI=5]" (EN 1998-1 §3.2.2.2 with
    Tables 3.2 and 3.3; AG with its unit, XI in percent; NaN beyond 4 s).
units: the unit of the values, "g", "m/s2", "cm/s2", "gal" or "mm/s2"; None: the definition's own
    (g for asce7, AG's unit for ec8).)");
  m.def("scale", &scale, "spectra"_a, "periods"_a, "target"_a, "range"_a,
        "limits"_a = std::pair{0.25, 4.0}, "units"_a = py::none(),
        R"(Scales each spectrum to a target over a period range.

spectra: 1-D (one spectrum) or 2-D (records x periods), values above 0 in one unit.
periods: 1-D, increasing, in s. target: 1-D values at the periods, in the unit of spectra, or a
    definition as target() takes it (then units= names the unit of spectra).
range: (tmin, tmax) in s, the periods that count. limits: (low, high) factors allowed.

Returns a dict: "scale" (the factor exp(mean(ln target - ln spectrum)) over the range, brought
within limits; NaN where a value is not above 0), "misfit" (the RMS of ln(scale * spectrum /
target) over the range) and "limited" (the factor was brought to a limit), one per record.)");
  m.def("select", &select_suite, "spectra"_a, "periods"_a, "target"_a, "count"_a = 11, "range"_a,
        "limits"_a = std::pair{0.25, 4.0}, "events"_a = py::none(), "max_per_event"_a = 0,
        "criterion"_a = "none", "suite_factor"_a = false, "units"_a = py::none(),
        R"(Selects the count best-fitting records, scales them and checks the suite.

spectra, periods, target, range, limits, units: as scale() takes them.
events: one event name a record ("" for none: an event of its own); max_per_event: at most
    that many records of one event (0: no limit).
criterion: "asce7" (ASCE/SEI 7-16 §16.2.3.2: at least 11, mean not below 0.9 x target in the
    range), "ec8" (EN 1998-1:2004 §3.2.3.1.2: at least 3, mean at T = 0 not below the target
    there, mean not below 0.9 x target in the range) or "none".
suite_factor: one common factor, the least that brings the mean to the criterion.

Returns a dict: "records" (indices, best fit first), "scale" and "misfit" of each, the
"suite_factor", the suite's "mean" and the "target" at every period, "worst_ratio" (least mean /
target in the range), "failing_periods" (where the mean is below 0.9 x target), "passed" and the
"criterion" in words.)");
}

}  // namespace spectra::python
