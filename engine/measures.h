// Ground-motion measures of records and horizontal pairs besides their spectra: peaks of the
// ground motion, Arias intensity, significant durations, cumulative absolute velocity, and the
// orientation-independent forms of pairs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/units.h"
#include "engine/engine.h"
#include "engine/rotd.h"

namespace spectra::engine {

// The measures of one record.
enum class measure { pga, pgv, pgd, ia, d5_75, d5_95, d20_80, cav, cav5, cavstd };

// What a measure's value is given in, from records in unit u: u itself, u·s, u·s² (the spectra's
// acceleration, velocity and displacement), seconds, or metres per second whatever u.
enum class measure_unit { acceleration, velocity, displacement, seconds, metres_per_second };

struct measure_kind {
  measure id;
  std::string_view name;     // in option lists and column names
  measure_unit unit;         // decides its unit
  bool needs_unit;           // its value depends on the records' unit, which must be known
  std::string_view meaning;  // its definition and source, for help texts
};

// Every measure, in the order of `measure`.
inline constexpr measure_kind measure_kinds[] = {
    {measure::pga, "pga", measure_unit::acceleration, false, "peak absolute ground acceleration"},
    {measure::pgv, "pgv", measure_unit::velocity, false,
     "peak ground velocity: the record integrated from rest by the trapezoidal rule, unfiltered"},
    {measure::pgd, "pgd", measure_unit::displacement, false,
     "peak ground displacement: that velocity integrated again the same way, unfiltered"},
    {measure::ia, "ia", measure_unit::metres_per_second, true,
     "Arias intensity pi/(2g) int a^2 dt, a in m/s2, g = 9.80665 m/s2, trapezoidal (Arias 1970)"},
    {measure::d5_75, "d5_75", measure_unit::seconds, false,
     "significant duration between 5 % and 75 % of the Husid curve (Trifunac and Brady 1975)"},
    {measure::d5_95, "d5_95", measure_unit::seconds, false,
     "significant duration between 5 % and 95 % of the Husid curve"},
    {measure::d20_80, "d20_80", measure_unit::seconds, false,
     "significant duration between 20 % and 80 % of the Husid curve"},
    {measure::cav, "cav", measure_unit::velocity, false,
     "cumulative absolute velocity int |a| dt, trapezoidal"},
    {measure::cav5, "cav5", measure_unit::velocity, true,
     "CAV of the samples with |a| >= 5 cm/s2, the others taken as 0 (Kramer and Mitchell 2006)"},
    {measure::cavstd, "cavstd", measure_unit::velocity, true,
     "CAV over the 1-s windows whose peak |a| is at least 0.025 g (EPRI TR-100082, 1992)"},
};

// Returns the row of `m`.
constexpr const measure_kind& kind_of(measure m) { return measure_kinds[static_cast<int>(m)]; }

// Returns the unit, as column names spell it, of a value in `m` from records in `u` given in the
// units of base::column_unit (m/s and m for records in g): "s" and "m_s" whatever u; empty when u
// is unknown for the others.
std::string_view column_unit(measure_unit m, std::optional<base::unit> u);

// Returns the factor of a value in `m` under the conversion `f` of spectra; 1 for s and m/s.
double factor_of(const base::factors& f, measure_unit m);

// Returns the measure named `name`, or nothing.
std::optional<measure> find_measure(std::string_view name);

// Returns the names joined by `separator`.
std::string measure_names(std::string_view separator);

// Says whether `m` is a significant duration.
constexpr bool is_duration(measure m) {
  return m == measure::d5_75 || m == measure::d5_95 || m == measure::d20_80;
}

// Samples a significant duration needs: two, and some energy between them.
inline constexpr int duration_samples = 2;

struct measures_request {
  std::span<const record> records;  // nn >= 1, finite samples, dt > 0
  std::span<const measure> names;
  std::optional<base::unit> unit;  // of every record; needed where measure_kind::needs_unit
  int threads = 0;                 // 0: one per processor the process may run on
};

// The measures of every record, in the units measure_unit states.
struct measures_table {
  int records = 0, measures = 0;
  std::vector<double> values;  // at(record, measure)

  // Returns the index of (record r, measure m), both 0-based in the request's order.
  std::size_t at(int r, int m) const {
    return static_cast<std::size_t>(r) * static_cast<std::size_t>(measures) +
           static_cast<std::size_t>(m);
  }
};

struct measures_result {
  measures_table values;
  std::string error;  // empty on success

  // Returns whether the request was valid and computed.
  bool ok() const { return error.empty(); }
};

// Returns why `names` cannot be computed for `rec`, or an empty text: no sample, dt not above 0
// or not finite, a sample not finite, or for a duration fewer than 2 samples or no energy.
std::string measures_refusal(const record& rec, std::span<const measure> names);

// Checks `req` (every record through measures_refusal, the unit where a measure needs it) and
// computes the measures; never prints and never ends the process.
measures_result compute_measures(const measures_request& req);

// The peak of the ground motion that RotDnn of a pair takes.
enum class ground_motion { acceleration, velocity, displacement };

// A measure of pairs: RotDnn of the ground acceleration, velocity or displacement (rotd50_pga,
// rotd100_pgv, rotd84.1_pgd), or GMRotD50 / GMRotI50 of PSA (per period).
struct pair_measure {
  enum class kind { rotd, gmrotd50, gmroti50 };
  kind what = kind::rotd;
  double percentile = 50.0;
  ground_motion motion = ground_motion::acceleration;
};

// Returns the measure of pairs named `name`, or nothing.
std::optional<pair_measure> find_pair_measure(std::string_view name);

// The names of measures of pairs, for help texts.
inline constexpr std::string_view pair_measure_names =
    "rotdNN_pga, rotdNN_pgv, rotdNN_pgd (NN a percentile from 0 to 100), gmrotd50, gmroti50";

// Returns the unit of a measure of pairs: that of pga, pgv, pgd, or PSA.
measure_unit unit_of(const pair_measure& m);

struct ground_rotd_request {
  std::span<const component_pair> pairs;  // x and y as compute_measures takes a record
  std::span<const double> percentiles;    // 0 to 100
  int threads = 0;
};

// RotDnn of the ground acceleration, velocity and displacement of pairs: the nn-th percentile,
// by `percentile`, of the peaks over time of |x cos θ + y sin θ| at θ = 0° to 179°, velocity and
// displacement integrated as for pgv and pgd.
struct ground_rotd_table {
  int pairs = 0, percentiles = 0;
  std::vector<double> values;  // at(pair, motion, percentile)

  std::size_t at(int p, ground_motion m, int q) const {
    return (static_cast<std::size_t>(p) * 3 + static_cast<std::size_t>(m)) *
               static_cast<std::size_t>(percentiles) +
           static_cast<std::size_t>(q);
  }
};

struct ground_rotd_result {
  ground_rotd_table values;
  std::string error;

  bool ok() const { return error.empty(); }
};

// Checks `req` and computes RotDnn of the ground motions of its pairs, in the units of pga, pgv
// and pgd.
ground_rotd_result compute_ground_rotd(const ground_rotd_request& req);

// GMRotD50 and GMRotI50 of PSA (Boore, Watson-Lamprey and Abrahamson 2006) per pair, damping and
// period: the geometric mean of the PSA of the pair rotated by θ = 0° to 89°, its median over θ,
// and its value at the one angle per pair and damping that minimises the mean over the periods
// of (GM(θ) / GMRotD50 − 1)².
struct gmrot_table {
  int pairs = 0, dampings = 0, periods = 0;
  std::vector<double> gmrotd50;  // rotd_table::at(pair, damping, period)
  std::vector<double> gmroti50;
  std::vector<double> angle;  // of GMRotI50 in degrees, at pair * dampings + damping
  rotd_table rotd;            // RotDnn of the request's percentiles from the same oscillators

  std::size_t at(int p, int d, int k) const {
    return (static_cast<std::size_t>(p) * static_cast<std::size_t>(dampings) +
            static_cast<std::size_t>(d)) *
               static_cast<std::size_t>(periods) +
           static_cast<std::size_t>(k);
  }
};

struct gmrot_result {
  gmrot_table values;
  std::string error;

  bool ok() const { return error.empty(); }
};

// Checks `req` as compute_rotd does and computes GMRotD50 and GMRotI50 of PSA, and RotDnn of its
// percentiles (if any) from the same oscillators.
gmrot_result compute_gmrot(const rotd_request& req);

}  // namespace spectra::engine
