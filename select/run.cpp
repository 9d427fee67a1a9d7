// One run of spectra-select: the target, the spectra, the candidates, the selection, the result
// CSV, the report and the picture.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "base/output.h"
#include "base/units.h"
#include "plot/read.h"
#include "plot/svg.h"
#include "records/file.h"
#include "select/options.h"
#include "select/spectra.h"
#include "select/target.h"

namespace spectra::select {

namespace {

void note(const std::string& what) { std::fprintf(stderr, "spectra-select: %s\n", what.c_str()); }

// Returns 1, the status of a run that failed, after printing `what`, so that a caller can report
// and return in one statement.
int failed(const std::string& what) {
  note(what);
  return 1;
}

// The shortest text that reads back to `v`.
std::string shortest(double v) {
  char buf[32];
  // With no format or precision, std::to_chars writes the fewest digits that parse back to the
  // same double: 0.1 becomes "0.1", not 0.1000000000000000055. Thirty-two characters hold any
  // double.
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// A CSV field: quoted where it holds a comma, a quote or a line end.
std::string field(const std::string& s) {
  // A field with no comma, quote or line end goes out as it is.
  if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
  std::string out = "\"";
  // Each quote inside the field is doubled, so a"b becomes "a""b".
  for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The column suffix of acceleration unit `unit` (g, m_s2, cm_s2, mm_s2).
std::string column_of(const std::string& unit) {
  const std::optional<base::unit> u = base::parse_unit(unit);
  // A unit that base::parse_unit does not know keeps its own text as the column suffix.
  return u ? std::string(base::column_unit(*u, base::quantity::acceleration)) : unit;
}

// Writes `text` to `path` and, when `second_path` is not empty, `second` to it, whole or not at
// all, as one: both replaced or neither; returns what went wrong.
std::string write_whole(const std::string& path, const std::string& text,
                        const std::string& second_path = {}, const std::string& second = {}) {
  base::output_file a, b;
  // Each step runs only when the steps before it gave no error, so the first error is the one
  // returned. commit_together is reached only when every file was opened and written.
  std::string error = a.open(path);
  if (error.empty()) error = a.write(text);
  if (error.empty() && !second_path.empty()) error = b.open(second_path);
  if (error.empty() && !second_path.empty()) error = b.write(second);
  return error.empty() ? base::commit_together({&a, &b}) : error;
}

// Reads the target that --target names; `status` becomes 2 for a bad built-in text, 1 for a
// file that cannot be read.
std::optional<target> load_target(const options& o, int& status) {
  // Only a built-in target that cannot be built sets status 2. A file target sets status 1 on
  // every path.
  if (is_builtin(o.target)) {
    target_result t = builtin_target(o.target);
    if (!t.t) {
      std::fprintf(stderr, "spectra-select: --target %s\n", t.error.c_str());
      status = 2;
    }
    return t.t;
  }
  const records::file_bytes f = records::read_bytes(o.target);
  // Set before the read is known to succeed. The caller uses status only when no target comes
  // back.
  status = 1;
  if (f.error) {
    note(plot::error_text(*f.error));
    return std::nullopt;
  }
  target_result t = file_target(o.target, f.bytes, o.target_unit);
  if (!t.t) note(t.error);
  return t.t;
}

int print_target(const options& o, const target& t) {
  // With unit "g" the header is "period_s,sa_g". A target with no unit gives "period_s,sa".
  std::string text = "period_s,sa" + (t.unit.empty() ? "" : "_" + column_of(t.unit)) + "\n";
  for (const double p : o.print_periods) {
    const double v = t.at(p);
    // A NaN from t.at leaves the value field empty rather than writing "nan".
    text += shortest(p) + "," + (std::isnan(v) ? "" : shortest(v)) + "\n";
  }
  // With no --output the table goes to "-".
  const std::string error = write_whole(o.output.empty() ? "-" : o.output, text);
  return error.empty() ? 0 : failed(error);
}

}  // namespace

int run(const options& o) {
  // Stays 0 unless load_target fails, and is returned only in that case.
  int status = 0;
  std::optional<target> tgt = load_target(o, status);
  if (!tgt) return status;
  // --print-target ends the run before any spectra are read.
  if (o.print_target) return print_target(o, *tgt);

  // The candidates, in one acceleration unit, at the target's damping, on one grid.
  spectra_request q;
  q.paths = o.spectra;
  q.component = o.component;
  q.code = o.req.code;
  q.units = o.units;
  // The target's damping decides which curves read_candidates keeps.
  q.damping = tgt->damping;
  candidate_spectra c;
  const std::string read_error = read_candidates(q, c);
  // Notes from the read are printed even when an error follows.
  for (const std::string& n : c.notes) note(n);
  if (!read_error.empty()) return failed(read_error);
  // The messages below name the first spectra file, so o.spectra must hold at least one path here.
  const std::string& first = o.spectra[0];
  const std::string& unit = c.unit;
  // Exactly one known unit is refused. When both are empty, the check passes on to convert.
  if (unit.empty() && !tgt->unit.empty()) {
    return failed(first + ": the spectra's unit is unknown and the target is in " + tgt->unit +
                  ": give it with -u");
  }
  if (tgt->unit.empty() && !unit.empty()) {
    return failed(o.target + ": the target's unit is unknown and the spectra are in " + unit +
                  ": give it as --target " + o.target + ":UNIT or in its header (Sa [g])");
  }
  // Brings the target into the spectra's unit. For example, a target in g is converted when the
  // spectra are in m_s2.
  if (!tgt->convert(unit)) {
    return failed(o.target + ": values in " + tgt->unit + " cannot be converted to " + unit);
  }
  const std::string& component = c.component;
  // Only a note. The selection still runs on the component that was read.
  if (o.req.code == criterion::asce7_16 && component != "rotd100") {
    note(
        "ASCE 7-16 \u00a716.2.3.2 checks the maximum-direction spectra (rotd100); checked here "
        "on " +
        component);
  }
  database db;
  db.periods = std::move(c.periods);
  db.values = std::move(c.values);
  // db.values holds the candidates row by row, np values each. Candidate k's period j is at k * np
  // + j.
  const std::size_t np = db.periods.size();
  const plot::curve_index& index = c.index;
  const period_range range = o.req.range;
  // The ends may miss the grid by a relative 1e-9. For a grid starting at 0.1, a tmin of
  // 0.09999999995 passes. Written as !(...) so that a NaN end also fails.
  if (!(range.tmin >= db.periods.front() * (1 - 1e-9) &&
        range.tmax <= db.periods.back() * (1 + 1e-9))) {
    return failed(first + ": the range " + brief(range.tmin) + " s to " + brief(range.tmax) +
                  " s reaches beyond the spectra's periods (" + brief(db.periods.front()) +
                  " s to " + brief(db.periods.back()) + " s)");
  }
  if (!(range.tmax <= tgt->longest())) {
    return failed(o.target + ": the target ends at " + brief(tgt->longest()) +
                  " s, before the range's end " + brief(range.tmax) + " s");
  }
  // EN 1998-1 needs the first grid period to be exactly 0.
  if (o.req.code == criterion::en1998_1 && db.periods.front() != 0) {
    return failed(first +
                  ": no period 0 (the peak ground acceleration), which EN 1998-1 "
                  "\u00a73.2.3.1.2 (4)b checks: compute it with spectra-batch -p 0,nga");
  }
  std::vector<double> target_values(np);
  // The target is sampled at every grid period, not just the range, because the report and the
  // plot use all of them.
  for (std::size_t j = 0; j < np; ++j) target_values[j] = tgt->at(db.periods[j]);

  // Events and metadata.
  meta_table meta;
  if (!o.meta.empty()) {
    const records::file_bytes f = records::read_bytes(o.meta);
    if (f.error) return failed(plot::error_text(*f.error));
    meta_result m = read_meta(o.meta, f.bytes);
    if (m.error) return failed(plot::error_text(*m.error));
    meta = std::move(m.table);
  }
  std::size_t unknown = 0, filtered = 0, with_event = 0, candidates_left = 0;
  std::vector<record_meta> metas;  // one per candidate
  metas.reserve(c.ids.size());
  for (const std::size_t id : c.ids) {
    const std::string_view record = index.record(id);
    record_meta m;
    // Only with --meta does each candidate push an entry into db.eligible. Without it the list
    // stays empty, and select_suite then treats every record as eligible. A record with no
    // metadata row is pushed as ineligible.
    if (!o.meta.empty()) {
      const record_meta* found = find_meta(meta, record);
      if (found) m = *found;
      unknown += found == nullptr;
      const bool ok = found != nullptr && passes(m, o.filters);
      filtered += found != nullptr && !ok;
      db.eligible.push_back(ok);
    }
    // An event from the metadata wins. Otherwise the event is derived from the record's name, and
    // may still come out empty.
    if (m.event.empty()) m.event = event_of_name(record);
    // Only records that may be chosen count towards the cap's note.
    if (db.eligible.empty() || db.eligible.back()) {
      ++candidates_left;
      with_event += !m.event.empty();
    }
    db.events.push_back(m.event);
    metas.push_back(std::move(m));
  }
  if (unknown > 0) {
    note(o.meta + ": " + std::to_string(unknown) + " of " + std::to_string(c.ids.size()) +
         " records have no row; they are left out");
  }
  if (filtered > 0) {
    note("--where leaves out " + std::to_string(filtered) + " records");
  }
  // select_suite applies no cap to a record with an empty event, which is why such records are
  // reported as events of their own.
  if (o.req.max_per_event > 0 && with_event < candidates_left) {
    if (with_event == 0) {
      return failed(first +
                    ": --max-per-event: no record carries an event (file names RSNnnn_EVENT_... "
                    "or an event column in --meta)");
    }
    note(std::to_string(candidates_left - with_event) +
         " records carry no event; each counts as an event of its own");
  }

  const selection s = select_suite(db, target_values, o.req);
  if (!s.error.empty()) return failed(first + ": " + s.error);
  // A short suite is not an error. The result is still written and checked.
  if (s.chosen.size() < o.req.count) {
    note("selected " + std::to_string(s.chosen.size()) + " of the " + std::to_string(o.req.count) +
         " asked for: no more records fit");
  }

  // The result CSV.
  std::string csv = "record,scale,misfit_ln,event";
  if (!o.meta.empty()) csv += ",magnitude,distance_km,vs30_m_s";
  csv += "\n";
  // Unknown metadata, stored as NaN, becomes an empty field.
  const auto known = [](double v) { return std::isnan(v) ? std::string() : shortest(v); };
  for (std::size_t i = 0; i < s.chosen.size(); ++i) {
    // k indexes the candidates (metas, c.ids, s.fits). i indexes s.scales, which runs parallel to
    // s.chosen.
    const std::size_t k = s.chosen[i];
    const record_meta& m = metas[k];
    csv += field(std::string(index.record(c.ids[k]))) + "," + shortest(s.scales[i]) + "," +
           shortest(s.fits[k].misfit) + "," + field(m.event);
    if (!o.meta.empty()) {
      csv += "," + known(m.magnitude) + "," + known(m.distance) + "," + known(m.vs30);
    }
    csv += "\n";
  }

  // The report.
  const check_report& rep = s.report;
  // What was chosen from: records, or pairs where the component is one of a pair's.
  const std::string chosen_from = component.rfind("rotd", 0) == 0 ? " pairs" : " records";
  std::string text;
  text += "target: " + tgt->label + "\n";
  text += "component: " + component + " at " + brief(100 * tgt->damping) + " % damping, in " +
          unit + "; range " + brief(range.tmin) + " s to " + brief(range.tmax) + " s\n";
  std::size_t limited = 0;
  // Counts chosen records whose least-squares scale was clamped to the limits.
  for (const std::size_t k : s.chosen) limited += s.fits[k].limited;
  text +=
      "selected " + std::to_string(s.chosen.size()) + " of " + std::to_string(s.fitted) +
      chosen_from +
      (o.req.max_per_event > 0 ? " (at most " + std::to_string(o.req.max_per_event) + " per event)"
                               : std::string()) +
      "; scale factors " + brief(o.req.limits.low) + " to " + brief(o.req.limits.high) +
      (limited > 0 ? " (" + std::to_string(limited) + " at a limit)" : std::string()) +
      (o.req.suite_factor ? "; suite factor " + brief(s.suite_factor) : std::string()) + "\n";
  std::size_t beyond = 0;
  // The suite factor multiplies the scales after clamping, so some can leave the limits. With
  // limits 0.5 to 4, a scale of 3.8 times a factor of 1.1 gives 4.18, which is counted here.
  for (const double k : s.scales) beyond += !(k >= o.req.limits.low && k <= o.req.limits.high);
  if (beyond > 0) {
    text += "with the suite factor " + std::to_string(beyond) +
            " of the scale factors lie beyond " + brief(o.req.limits.low) + " to " +
            brief(o.req.limits.high) + "\n";
  }
  text += "criterion: " + std::string(criterion_text(o.req.code)) + "\n";
  text +=
      "mean / target: least " + brief(rep.worst_ratio) + " at " + brief(rep.worst_period) + " s\n";
  if (rep.zero_checked) {
    text += "mean at T = 0: " + brief(rep.zero_mean) + " " + unit + ", target " +
            brief(rep.zero_target) + " " + unit + "\n";
  }
  if (!rep.failing.empty()) {
    std::string at;
    for (const std::size_t j : rep.failing) {
      // Shows the mean-to-target ratio at each failing period.
      at += (at.empty() ? "" : ", ") + brief(db.periods[j]) + " s (" +
            brief(rep.mean[j] / target_values[j]) + ")";
    }
    text += "mean below 0.9 x target at " + at + "\n";
  }
  // The met or NOT met verdict is written only when a criterion was asked for.
  if (o.req.code != criterion::none) {
    std::string why;
    if (rep.too_few) {
      why += "; " + std::to_string(rep.count) + chosen_from + ", fewer than the " +
             std::to_string(minimum_count(o.req.code)) + " it asks for";
    }
    if (!rep.failing.empty()) why += "; mean below 0.9 x target in the range";
    if (rep.zero_failed) why += "; mean at T = 0 below the target there";
    text += std::string(rep.passed ? "met" : "NOT met") + why + "\n";
  }

  // The picture: the scaled suite, its mean, the target and 0.9 x target.
  std::string svg;
  if (!o.plot.empty()) {
    std::vector<plot::curve> suite;
    for (std::size_t i = 0; i < s.chosen.size(); ++i) {
      const std::size_t k = s.chosen[i];
      plot::curve scaled;
      scaled.record = index.record(c.ids[k]);
      scaled.damping = index.damping(c.ids[k]);
      // Every scaled curve shares the candidates' period grid.
      scaled.period = db.periods;
      std::vector<double>& v = scaled.value[component];
      for (std::size_t j = 0; j < np; ++j) v.push_back(s.scales[i] * db.values[k * np + j]);
      suite.push_back(std::move(scaled));
    }
    plot::figure fig;
    fig.panels = {component};
    fig.title = !o.title.empty()
                    ? o.title
                    : std::to_string(s.chosen.size()) + chosen_from + " scaled to " + tgt->label;
    fig.unit[0] = unit;
    plot::target_spectrum drawn;
    drawn.name = tgt->label;
    drawn.unit = unit;
    drawn.damping = tgt->damping;
    // The target at the spectra's periods and at its corners, where its shape turns.
    std::vector<double> at = db.periods;
    // Adding the corners draws the target's bends exactly, not only as straight runs between grid
    // periods.
    for (const double t : tgt->corners()) at.push_back(t);
    std::sort(at.begin(), at.end());
    for (const double t : at) {
      const double v = tgt->at(t);
      // Keeps only positive, finite, strictly increasing periods. For a grid of 0, 0.1, 0.2 with a
      // corner at 0.1, the 0 and the second 0.1 are dropped.
      if (t > 0 && std::isfinite(v) && (drawn.period.empty() || t > drawn.period.back())) {
        drawn.period.push_back(t);
        drawn.value.push_back(v);
      }
    }
    // With fewer than two points, neither the target nor the shortfall shading is drawn.
    if (drawn.period.size() >= 2) {
      fig.target = std::move(drawn);
      fig.target_label = tgt->label;
      fig.check = std::pair{range.tmin, range.tmax};
      // The shading shows the report's own check: a mean summed again in the picture's order may
      // land on the other side of 0.9 x target where a suite factor put it exactly there.
      std::vector<std::pair<double, double>> runs;
      // check_suite lists failing indices in ascending order, so neighbouring indices merge into
      // one band. Failing {3,4,5,9} gives bands (T3,T5) and (T9,T9).
      for (std::size_t i = 0; i < rep.failing.size(); ++i) {
        const double t = db.periods[rep.failing[i]];
        if (i > 0 && rep.failing[i] == rep.failing[i - 1] + 1) {
          runs.back().second = t;
        } else {
          runs.emplace_back(t, t);
        }
      }
      fig.shortfall = std::move(runs);
    }
    svg = plot::draw(fig, suite).svg;
  }

  // The CSV and the picture are replaced together. Without --plot, only the CSV is written.
  if (const std::string error = write_whole(o.output, csv, o.plot, svg); !error.empty()) {
    return failed(error);
  }
  // The report goes where the CSV does not.
  std::fputs(text.c_str(), o.output == "-" ? stderr : stdout);
  // Exits with criterion_failed_status only when a criterion was asked for and not met. Otherwise
  // the files are written and the run succeeds with 0.
  return o.req.code != criterion::none && !rep.passed ? criterion_failed_status : 0;
}

}  // namespace spectra::select
