// The Python module's ground-motion measures, Fourier and effective amplitude spectra, and the
// oscillator's response histories.
#include "engine/measures.h"

#include <pybind11/stl.h>

#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/fourier.h"
#include "engine/rotd.h"
#include "python/common.h"

namespace spectra::python {
namespace {

// The records of `acc` (1-D or 2-D, rows contiguous) at `dt`, pointing into its data.
std::vector<engine::record> records_of(const double_array& acc, double dt, const char* name) {
  // Only 1-D and 2-D arrays name records. This test comes first because check_records and the
  // shape reads below index the last axis, which a 0-d array lacks.
  if (acc.ndim() != 1 && acc.ndim() != 2) {
    throw py::value_error(std::string(name) +
                          " must be 1-D (one record) or 2-D (records x samples), not " +
                          std::to_string(acc.ndim()) + "-D");
  }
  // check_records refuses fewer than 2 samples or any non-finite value and warns below 16, so
  // every record built here has at least 2 finite samples.
  check_records(acc, name);
  // A 1-D array is one record and a 2-D array has one record per row: shape (3, 1000) gives 3
  // records of 1000 samples each.
  const py::ssize_t count = acc.ndim() == 1 ? 1 : acc.shape(0);
  const py::ssize_t samples = acc.shape(acc.ndim() - 1);
  // engine::record keeps its sample count in an int, so longer rows are refused here rather than
  // narrowed by the cast below.
  if (samples > INT32_MAX) throw py::value_error("a record may have at most 2147483647 samples");
  std::vector<engine::record> out(static_cast<std::size_t>(count));
  for (py::ssize_t r = 0; r < count; ++r) {
    engine::record& e = out[static_cast<std::size_t>(r)];
    e.nn = static_cast<int>(samples);
    e.dt = dt;
    // Each record points into acc's buffer instead of copying it, so acc must stay alive until the
    // engine is done. Row r begins r times the first axis's byte stride past the start, which
    // holds for views whose rows are not adjacent. The samples within a row are read as contiguous
    // doubles, which the callers get from with_contiguous_rows.
    e.ddy_double = reinterpret_cast<const double*>(reinterpret_cast<const char*>(acc.data()) +
                                                   (acc.ndim() == 1 ? 0 : r * acc.strides(0)));
  }
  return out;
}

// The pairs of acc_x and acc_y, shaped alike.
std::vector<engine::component_pair> pairs_of(const double_array& x, const double_array& y,
                                             double dt) {
  // Compared first so that a 1-D acc_x beside a 2-D acc_y is refused as a mismatch instead of
  // being read as one record against many.
  if (x.ndim() != y.ndim()) {
    throw py::value_error("acc and acc_y must both be 1-D (one pair) or 2-D (pairs x samples)");
  }
  const std::vector<engine::record> rx = records_of(x, dt, "acc_x"),
                                    ry = records_of(y, dt, "acc_y");
  // The record counts must agree, but the sample counts of the two sides are not compared here;
  // for 1-D inputs both sides give one record.
  if (rx.size() != ry.size()) {
    throw py::value_error("acc_x and acc_y must hold as many records each: shapes " +
                          shape_text(x) + " and " + shape_text(y));
  }
  std::vector<engine::component_pair> out;
  // Pair i joins row i of acc_x with row i of acc_y.
  for (std::size_t i = 0; i < rx.size(); ++i) out.push_back({rx[i], ry[i]});
  return out;
}

// Turns `names` into a list of strings. A single str is taken whole, since iterating it would
// yield its characters; any other iterable must yield only str.
std::vector<std::string> names_of(const py::object& names) {
  std::vector<std::string> out;
  if (py::isinstance<py::str>(names)) {
    out.push_back(names.cast<std::string>());
    return out;
  }
  for (const py::handle item : names) {
    if (!py::isinstance<py::str>(item)) throw py::value_error("names must be strings");
    out.push_back(item.cast<std::string>());
  }
  return out;
}

// Gives the engine's column spelling of the unit of measure unit m for acc in u, turning an empty
// spelling into None.
py::object measure_unit_entry(engine::measure_unit m, std::optional<base::unit> u) {
  const std::string_view name = engine::column_unit(m, u);
  if (name.empty()) return py::none();
  return py::str(std::string(name));
}

// With no unit of acc the values stay as computed, with factor 1. Otherwise it uses the engine's
// factor for m under the conversion from u to itself, the same rule to_named_unit applies to
// spectra.
double measure_factor(engine::measure_unit m, std::optional<base::unit> u) {
  return u ? engine::factor_of(base::conversion(*u, *u), m) : 1.0;
}

// Every name is resolved and checked before any record is read, so a bad name is reported ahead of
// any problem with acc.
py::dict record_measures(const double_array& acc, double dt, const std::vector<std::string>& names,
                         std::optional<base::unit> unit, int threads) {
  std::vector<engine::measure> which;
  for (const std::string& n : names) {
    const std::optional<engine::measure> m = engine::find_measure(n);
    if (!m) {
      // A name that is known only as a pair measure gets a hint to pass acc_y= instead of the full
      // list of names.
      if (engine::find_pair_measure(n)) {
        throw py::value_error("\"" + n + "\" is a measure of pairs: give acc_y=");
      }
      throw py::value_error("unknown measure \"" + n + "\": the names are " +
                            engine::measure_names(", ") + ", and for pairs " +
                            std::string(engine::pair_measure_names));
    }
    // Measures whose kind sets needs_unit cannot be computed without the unit of acc, so they are
    // refused when units= is None.
    if (engine::kind_of(*m).needs_unit && !unit) {
      throw py::value_error(n + " needs the unit of acc: give units=");
    }
    which.push_back(*m);
  }
  // records points into acc, which the caller holds for the whole call, so the engine may read it
  // after the GIL is released.
  const std::vector<engine::record> records = records_of(acc, dt, "acc");
  engine::measures_request req;
  req.records = records;
  req.names = which;
  req.unit = unit;
  req.threads = threads;
  engine::measures_result res;
  {
    // The engine runs without the GIL so that other Python threads can run; no Python object is
    // touched until the block ends.
    const py::gil_scoped_release no_gil;
    res = engine::compute_measures(req);
  }
  if (!res.ok()) raise_engine_error(res.error);
  std::vector<py::ssize_t> shape;
  // A 1-D acc leaves the shape empty, so each measure comes back as a 0-d array holding its one
  // value; a 2-D acc gives (records,).
  if (acc.ndim() == 2) shape.push_back(acc.shape(0));
  py::dict out, units;
  // Results are gathered in request order, so which[k] and names[k] both describe measure column k
  // of res.values.
  for (std::size_t k = 0; k < which.size(); ++k) {
    const engine::measure_unit mu = engine::kind_of(which[k]).unit;
    const double f = measure_factor(mu, unit);
    std::vector<double> v(records.size());
    for (std::size_t r = 0; r < records.size(); ++r) {
      // res.values.at(r, k) gives the flat index of record r's measure k. Each value is scaled by
      // f: with f = 9.80665, a value of 0.1 becomes 0.980665.
      v[r] = res.values.values[res.values.at(static_cast<int>(r), static_cast<int>(k))] * f;
    }
    // A name given twice writes the same key twice with equal values, so the dict holds it once.
    out[names[k].c_str()] = to_numpy(std::move(v), shape);
    units[names[k].c_str()] = measure_unit_entry(mu, unit);
  }
  out["units"] = units;
  return out;
}

// Every name is resolved before any array is read. The rotd names fill `percentiles` in the order
// they appear, and any gmrot name sets gm.
py::dict pair_measures(const double_array& x, const double_array& y, double dt,
                       const std::vector<std::string>& names, std::optional<base::unit> unit,
                       const py::object& periods_in, const py::object& damping_in,
                       const std::string& precision, const std::string& start, int threads) {
  std::vector<engine::pair_measure> which;
  std::vector<double> percentiles;
  bool gm = false;
  for (const std::string& n : names) {
    const std::optional<engine::pair_measure> p = engine::find_pair_measure(n);
    if (!p) {
      // A single-record measure name gets a hint to drop acc_y= rather than the list of pair
      // names.
      if (engine::find_measure(n)) {
        throw py::value_error("\"" + n + "\" is a measure of one record: leave acc_y= out");
      }
      throw py::value_error("unknown measure of pairs \"" + n + "\": the names are " +
                            std::string(engine::pair_measure_names));
    }
    which.push_back(*p);
    if (p->what != engine::pair_measure::kind::rotd) {
      gm = true;
    } else {
      // percentiles keeps the order of the rotd names, so the q-th rotd name below reads
      // percentile slot q of the ground result.
      percentiles.push_back(p->percentile);
    }
  }
  const std::vector<engine::component_pair> pairs = pairs_of(x, y, dt);
  std::vector<py::ssize_t> pair_shape;
  if (x.ndim() == 2) pair_shape.push_back(x.shape(0));
  double_array periods, damping;
  // periods and damping are read only when a gmrot measure needs them; otherwise they stay empty
  // and their arguments are ignored.
  if (gm) {
    if (periods_in.is_none()) throw py::value_error("gmrotd50 and gmroti50 need periods=");
    // The engine reads both through raw spans, so their last axis must be contiguous. A number
    // becomes a 0-d array of one value.
    periods = with_contiguous_rows(as_doubles(periods_in, "periods"));
    if (periods.ndim() > 1) throw py::value_error("periods must be a number or 1-D");
    damping = with_contiguous_rows(as_doubles(damping_in, "damping"));
    if (damping.ndim() > 1) throw py::value_error("damping must be a number or 1-D");
  }
  // Both requests share the same pairs, which point into x and y and stay valid while those arrays
  // are held.
  engine::ground_rotd_request greq;
  greq.pairs = pairs;
  greq.percentiles = percentiles;
  greq.threads = threads;
  engine::rotd_request rreq;
  rreq.pairs = pairs;
  // Without gm the spans stay empty. Precision and start are still parsed, so a bad spelling is
  // refused even when no gmrot measure is asked for.
  if (gm) {
    rreq.periods =
        std::span<const double>(periods.data(), static_cast<std::size_t>(periods.size()));
    rreq.dampings =
        std::span<const double>(damping.data(), static_cast<std::size_t>(damping.size()));
  }
  rreq.mode = precision_of(precision);
  rreq.initial = start_of(start);
  rreq.threads = threads;
  engine::ground_rotd_result ground;
  engine::gmrot_result gmrot;
  {
    const py::gil_scoped_release no_gil;
    // Each computation runs only when a requested measure needs it. gmrot is skipped once the rotd
    // step has failed, so only that first error is raised below.
    if (!percentiles.empty()) ground = engine::compute_ground_rotd(greq);
    if (ground.ok() && gm) gmrot = engine::compute_gmrot(rreq);
  }
  if (!ground.ok()) raise_engine_error(ground.error);
  if (!gmrot.ok()) raise_engine_error(gmrot.error);
  // gmrot arrays gain the damping and period axes after the pairs axis: 3 pairs, one damping given
  // as a number and 10 periods give (3, 10).
  std::vector<py::ssize_t> gm_shape = pair_shape;
  if (gm) {
    if (damping.ndim() == 1) gm_shape.push_back(damping.shape(0));
    if (periods.ndim() == 1) gm_shape.push_back(periods.shape(0));
  }
  py::dict out, units;
  // q counts the rotd measures met so far, which matches their positions in percentiles.
  int q = 0;
  for (std::size_t k = 0; k < which.size(); ++k) {
    const engine::pair_measure& p = which[k];
    const bool is_gm = p.what != engine::pair_measure::kind::rotd;
    std::vector<double> v;
    // The values are copied rather than moved, so a gmrot name given twice finds them a second
    // time.
    if (p.what == engine::pair_measure::kind::gmrotd50) v = gmrot.values.gmrotd50;
    if (p.what == engine::pair_measure::kind::gmroti50) v = gmrot.values.gmroti50;
    if (!is_gm) {
      for (std::size_t i = 0; i < pairs.size(); ++i) {
        // ground.values.at(i, p.motion, q) indexes pair i, the motion the name picks, and
        // percentile slot q.
        v.push_back(ground.values.values[ground.values.at(static_cast<int>(i), p.motion, q)]);
      }
      ++q;
    }
    const engine::measure_unit mu = engine::unit_of(p);
    const double f = measure_factor(mu, unit);
    // The same factor rule as in record_measures; rotd and gmrot values both pass through it.
    for (double& value : v) value *= f;
    out[names[k].c_str()] = to_numpy(std::move(v), is_gm ? gm_shape : pair_shape);
    units[names[k].c_str()] = measure_unit_entry(mu, unit);
  }
  // There is one angle per pair and damping, so its shape has no periods axis: 3 pairs with 4
  // dampings give (3, 4).
  if (gm) {
    std::vector<py::ssize_t> angle_shape = pair_shape;
    if (damping.ndim() == 1) angle_shape.push_back(damping.shape(0));
    out["gmroti50_angle"] = to_numpy(std::move(gmrot.values.angle), angle_shape);
    units["gmroti50_angle"] = py::str("deg");
  }
  out["units"] = units;
  return out;
}

// Checks the shared arguments, picks single records or pairs by whether acc_y is None, and fills
// in the default names.
py::dict measures(const py::object& acc_in, double dt, const py::object& names_in,
                  const std::optional<std::string>& units, const py::object& acc_y_in,
                  const py::object& periods, const py::object& damping,
                  const std::string& precision, const std::string& start,
                  std::optional<int> threads) {
  check_dt(dt);
  const std::optional<base::unit> unit = unit_argument(units);
  // Negative thread counts are refused; None becomes 0, which the engine takes as its own choice
  // of threads.
  if (threads && *threads < 0) throw py::value_error("threads must be 0 or more, or None");
  const double_array acc = with_contiguous_rows(as_doubles(acc_in, "acc"));
  std::vector<std::string> names;
  if (!names_in.is_none()) {
    names = names_of(names_in);
    // An explicit empty sequence is an error and not a request for the defaults, which only None
    // gives.
    if (names.empty()) throw py::value_error("names names no measure");
  }
  if (acc_y_in.is_none()) {
    if (names_in.is_none()) {
      // With no names given, every single-record measure kind is requested except those that need
      // a unit when units= is None.
      for (const engine::measure_kind& k : engine::measure_kinds) {
        if (!k.needs_unit || unit) names.emplace_back(k.name);
      }
    }
    return record_measures(acc, dt, names, unit, threads.value_or(0));
  }
  const double_array acc_y = with_contiguous_rows(as_doubles(acc_y_in, "acc_y"));
  // Pairs default to rotd50 of the three peak motions, which needs neither periods nor units.
  if (names_in.is_none()) names = {"rotd50_pga", "rotd50_pgv", "rotd50_pgd"};
  return pair_measures(acc, acc_y, dt, names, unit, periods, damping, precision, start,
                       threads.value_or(0));
}

// A number gives a 0-d array, meaning one frequency, and later drops the frequencies axis.
double_array frequencies_of(const py::object& f) {
  const double_array a = with_contiguous_rows(as_doubles(f, "frequencies"));
  if (a.ndim() > 1) throw py::value_error("frequencies must be a number or 1-D");
  return a;
}

// acc_y selects the mode: null gives one FAS per record, otherwise EAS of pairs. The request gets
// one list filled and the other empty.
py::dict fourier(const double_array& acc, const double_array* acc_y, double dt,
                 const double_array& frequencies, std::optional<double> ko_bandwidth,
                 std::optional<base::unit> unit, int threads) {
  std::vector<engine::record> records;
  std::vector<engine::component_pair> pairs;
  if (acc_y != nullptr) {
    pairs = pairs_of(acc, *acc_y, dt);
  } else {
    records = records_of(acc, dt, "acc");
  }
  engine::fas_request req;
  req.records = records;
  req.pairs = pairs;
  // The span points into frequencies, which the caller holds until this call returns.
  req.frequencies =
      std::span<const double>(frequencies.data(), static_cast<std::size_t>(frequencies.size()));
  req.ko_bandwidth = ko_bandwidth;
  req.threads = threads;
  engine::fas_result res;
  {
    const py::gil_scoped_release no_gil;
    res = engine::compute_fas(req);
  }
  if (!res.ok()) raise_engine_error(res.error);
  std::vector<py::ssize_t> shape;
  // The shape is (records, frequencies), each axis dropped for a 1-D acc or a number frequency: a
  // 1-D acc with 200 frequencies gives (200,).
  if (acc.ndim() == 2) shape.push_back(acc.shape(0));
  if (frequencies.ndim() == 1) shape.push_back(frequencies.shape(0));
  std::vector<double> v = acc_y != nullptr ? std::move(res.values.eas) : std::move(res.values.fas);
  // Scaled as a velocity, because amplitude spectra carry the unit of acc times s.
  to_named_unit(v, unit, base::quantity::velocity);
  const char* name = acc_y != nullptr ? "eas" : "fas";
  py::dict out, units;
  out[name] = to_numpy(std::move(v), shape);
  units[name] = unit_entry(unit, base::quantity::velocity);
  out["units"] = units;
  return out;
}

// The checks run in the order dt, units, threads, then acc, so the first bad argument in that
// order is the one reported.
py::dict fas(const py::object& acc_in, double dt, const py::object& frequencies,
             std::optional<double> ko_bandwidth, const std::optional<std::string>& units,
             std::optional<int> threads) {
  check_dt(dt);
  const std::optional<base::unit> unit = unit_argument(units);
  if (threads && *threads < 0) throw py::value_error("threads must be 0 or more, or None");
  const double_array acc = with_contiguous_rows(as_doubles(acc_in, "acc"));
  return fourier(acc, nullptr, dt, frequencies_of(frequencies), ko_bandwidth, unit,
                 threads.value_or(0));
}

// The same checks as fas, with two arrays; whether they pair up is checked in pairs_of.
py::dict eas(const py::object& x_in, const py::object& y_in, double dt,
             const py::object& frequencies, std::optional<double> ko_bandwidth,
             const std::optional<std::string>& units, std::optional<int> threads) {
  check_dt(dt);
  const std::optional<base::unit> unit = unit_argument(units);
  if (threads && *threads < 0) throw py::value_error("threads must be 0 or more, or None");
  const double_array x = with_contiguous_rows(as_doubles(x_in, "acc_x"));
  const double_array y = with_contiguous_rows(as_doubles(y_in, "acc_y"));
  return fourier(x, &y, dt, frequencies_of(frequencies), ko_bandwidth, unit, threads.value_or(0));
}

// Computes one record's oscillator histories for each period, one after another, and lays them out
// as (periods, samples).
py::dict histories(const py::object& acc_in, double dt, const py::object& periods_in,
                   double damping, const std::string& precision, const std::string& start,
                   double tail, const std::optional<std::string>& units) {
  check_dt(dt);
  const std::optional<base::unit> unit = unit_argument(units);
  const double_array acc = with_contiguous_rows(as_doubles(acc_in, "acc"));
  // Only one record is allowed here, unlike measures and fas.
  if (acc.ndim() != 1) {
    throw py::value_error("acc must be 1-D (one record), not " + std::to_string(acc.ndim()) + "-D");
  }
  const std::vector<engine::record> records = records_of(acc, dt, "acc");
  const double_array periods = with_contiguous_rows(as_doubles(periods_in, "periods"));
  if (periods.ndim() > 1) throw py::value_error("periods must be a number or 1-D");
  const engine::precision mode = precision_of(precision);
  // Each period is checked for the chosen precision before anything runs, and the engine's text
  // becomes the ValueError.
  for (py::ssize_t k = 0; k < periods.size(); ++k) {
    const std::string why = engine::period_out_of_range(periods.data()[k], mode);
    if (!why.empty()) throw py::value_error(why);
  }
  // Written as a negated range so that NaN, which fails both comparisons, is refused too.
  if (!(damping >= 0 && damping < 1)) {
    throw py::value_error("damping must be from 0 to below 1, not " + std::to_string(damping));
  }
  // An infinite or NaN tail is refused; a tail of 0 adds no samples.
  if (!(std::isfinite(tail) && tail >= 0)) {
    throw py::value_error("tail must be 0 s or more, not " + std::to_string(tail));
  }
  const engine::start initial = start_of(start);
  std::vector<engine::histories> h(static_cast<std::size_t>(periods.size()));
  {
    const py::gil_scoped_release no_gil;
    for (std::size_t k = 0; k < h.size(); ++k) {
      // The periods run one after another on this thread, each from records[0], with the GIL
      // released.
      h[k] = engine::history(records[0], periods.data()[k], damping, mode, initial, tail);
    }
  }
  // The sample count comes from the first history; with no periods it is 0 and the arrays are
  // empty.
  const std::size_t samples = h.empty() ? 0 : h[0].acc.size();
  std::vector<py::ssize_t> shape;
  // A number period drops the periods axis, giving (samples,); a 1-D periods array gives (periods,
  // samples).
  if (periods.ndim() == 1) shape.push_back(periods.shape(0));
  shape.push_back(static_cast<py::ssize_t>(samples));
  py::dict out, unit_of;
  constexpr std::pair<const char*, base::quantity> series[] = {
      {"acc", base::quantity::acceleration},
      {"vel", base::quantity::velocity},
      {"dis", base::quantity::displacement}};
  // Each series is concatenated period by period, so row k of the result belongs to period k.
  for (const auto& [name, q] : series) {
    std::vector<double> v;
    v.reserve(h.size() * samples);
    for (const engine::histories& one : h) {
      const std::vector<double>& s = q == base::quantity::acceleration ? one.acc
                                     : q == base::quantity::velocity   ? one.vel
                                                                       : one.dis;
      v.insert(v.end(), s.begin(), s.end());
    }
    // Each series is scaled by its own quantity, so acceleration, velocity and displacement may
    // get different factors.
    to_named_unit(v, unit, q);
    out[name] = to_numpy(std::move(v), shape);
    unit_of[name] = unit_entry(unit, q);
  }
  std::vector<double> time(samples);
  // Element 0 is the starting state at time 0, so sample i lies at i * dt: with dt 0.01, sample
  // 100 is at 1 s.
  for (std::size_t i = 0; i < samples; ++i) time[i] = static_cast<double>(i) * dt;
  out["time"] = to_numpy(std::move(time), {static_cast<py::ssize_t>(samples)});
  unit_of["time"] = py::str("s");
  out["units"] = unit_of;
  return out;
}

}  // namespace

// Registers the four functions; the keyword names and defaults here fix their Python signatures.
void add_measures(py::module_& m) {
  using namespace pybind11::literals;
  // names, units, acc_y, periods and threads default to None, and measures handles each one.
  // precision and start use the same spellings as response_spectra.
  m.def("measures", &measures, "acc"_a, "dt"_a, "names"_a = py::none(), "units"_a = py::none(),
        "acc_y"_a = py::none(), "periods"_a = py::none(), "damping"_a = 0.05,
        "precision"_a = "double", "start"_a = "legacy", "threads"_a = py::none(),
        R"(Computes ground-motion measures of records, or of horizontal pairs with acc_y=.

Of records (acc 1-D or 2-D, records x samples), names from:
  pga     peak absolute ground acceleration
  pgv     peak ground velocity: acc integrated from rest by the trapezoidal rule, unfiltered
  pgd     peak ground displacement: that velocity integrated again the same way, unfiltered
  ia      Arias intensity pi/(2g) int a^2 dt in m/s, a in m/s2, g = 9.80665 (Arias 1970)
  d5_75, d5_95, d20_80   significant durations in s between those fractions of the Husid
          curve (trapezoidal int a^2 dt), crossings interpolated linearly (Trifunac and Brady
          1975)
  cav     cumulative absolute velocity int |a| dt, trapezoidal
  cav5    CAV of the samples with |a| >= 5 cm/s2, the others taken as 0 (Kramer and Mitchell
          2006)
  cavstd  CAV of the 1-s windows (from t = 0) whose peak |a| is at least 0.025 g (EPRI
          TR-100082, 1992)
ia, cav5 and cavstd need units=; by default every measure that the units allow.
Of pairs (acc and acc_y alike, the shorter of a pair padded with zeros), names from:
  rotdNN_pga, rotdNN_pgv, rotdNN_pgd   the NN-th percentile (0 to 100) over theta = 0..179
          degrees of the peak of |x cos(theta) + y sin(theta)| (as spectra's RotDnn); default
          rotd50 of all three
  gmrotd50, gmroti50   of PSA (Boore, Watson-Lamprey and Abrahamson 2006) at periods= and
          damping= (precision=, start= as response_spectra): the median over theta = 0..89 of
          the geometric mean of the rotated pair's PSA, and its value at the one angle that
          minimises the mean over the periods given of (GM/GMRotD50 - 1)^2, which
          "gmroti50_angle" gives.

Returns a dict name -> float64 array: shape (records,) (a 1-D acc gives a 0-d array), gmrot*
(records, dampings, periods) as response_spectra; and "units" naming each unit as spectra-batch
names its columns (pga in the unit of acc, pgv and cav in its length unit per second, pgd in its
length unit, m/s and m for acc in g; ia m_s, durations s), None where units is None.)");

  // frequencies has no default, and a ko_bandwidth of None means interpolation instead of
  // smoothing.
  m.def("fas", &fas, "acc"_a, "dt"_a, "frequencies"_a, "ko_bandwidth"_a = py::none(),
        "units"_a = py::none(), "threads"_a = py::none(),
        R"(Computes Fourier amplitude spectra |dt * DFT(acc)| at given frequencies.

Each record is padded with zeros to the next power of two, N samples; its spectrum at
k / (N dt) is interpolated linearly at each frequency (Hz, above 0, at most the Nyquist
frequency 1/(2 dt)). With ko_bandwidth=b it is smoothed instead with the Konno-Ohmachi window
[sin(b log10(f/fc)) / (b log10(f/fc))]^4 over every frequency but 0, weights normalised to a
sum of 1 (Konno and Ohmachi 1998; b = 40 is usual). The transform is FFTW's, planned without
its vector code so that the values are the same on every machine.

Returns {"fas": array (records, frequencies), a 1-D acc or a number frequency dropping its
axis, "units": {"fas": unit}}: the unit of acc times s, m/s for acc in g or m/s2.)");

  // eas takes both components positionally before dt.
  m.def("eas", &eas, "acc_x"_a, "acc_y"_a, "dt"_a, "frequencies"_a, "ko_bandwidth"_a = py::none(),
        "units"_a = py::none(), "threads"_a = py::none(),
        R"(Computes effective amplitude spectra of horizontal pairs: sqrt((FAS_x^2 + FAS_y^2) / 2)
at every frequency of the transform (both padded to the longer one's N), then interpolated or
smoothed as fas does (NGA-West2, Goulet et al. 2018). Returns {"eas": ..., "units": ...}.)");

  // histories takes no threads argument; its periods run in sequence.
  m.def("histories", &histories, "acc"_a, "dt"_a, "periods"_a, "damping"_a = 0.05,
        "precision"_a = "double", "start"_a = "legacy", "tail"_a = 0.0, "units"_a = py::none(),
        R"(Computes the response histories of oscillators under one record (acc 1-D).

periods: s, a number or 1-D; period 0 gives the ground acceleration and zero velocity and
displacement. damping, precision, start, tail, units: as response_spectra.

Returns {"acc": absolute acceleration, "vel": relative velocity, "dis": relative displacement,
each (periods, samples) (a number period drops the first axis), "time": (samples,) in s, from 0,
"units"}: element 0 is the starting state.)");
}

}  // namespace spectra::python
