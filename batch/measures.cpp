// The measures stage of spectra-batch.
#include "batch/measures.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "batch/console.h"
#include "batch/periods.h"
#include "batch/units.h"
#include "engine/fourier.h"
#include "engine/measures.h"
#include "records/read.h"

namespace spectra::batch {

namespace {

// Splits at every comma and keeps empty items, so "pga,,pgv" gives "pga", "", "pgv", and a
// trailing comma gives a last empty item; the empty items then go to the same lookups as any
// other.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(',', start);
    // When no comma is left, the item runs to the end of the text.
    items.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return items;
    start = end + 1;
  }
}

// Returns `name` with the unit of `u` for records converted to `out` (pga_g, ia_m_s, d5_95_s);
// bare where that unit is unknown.
std::string column(std::string_view name, engine::measure_unit u, std::optional<base::unit> out) {
  std::string text(name);
  const std::string_view unit = engine::column_unit(u, out);
  // A unit that column_unit leaves empty keeps the column bare, so no trailing underscore appears.
  if (!unit.empty()) {
    text += '_';
    text += unit;
  }
  return text;
}

// Each value goes in as its own field after a comma, so rows built from these start with a name or
// with a run of empty fields.
void add_value(std::string& text, double v) {
  text += ',';
  append_number(text, v, false);
}

// Every pair measure that is not a RotD percentile is a per-period geometric-mean measure and
// takes the gmrot path, with one column per period.
bool is_gm(const engine::pair_measure& m) { return m.what != engine::pair_measure::kind::rotd; }

// Returns the frequencies of `all` that records at `dt` have: up to the Nyquist frequency.
std::vector<double> below_nyquist(const std::vector<double>& all, double dt) {
  std::vector<double> out;
  for (const double f : all) {
    // The Nyquist bound is inclusive and the input order is kept: at dt = 0.01 s the bound is 50
    // Hz, so 50 Hz is kept and 60 Hz is dropped.
    if (f <= 0.5 / dt) out.push_back(f);
  }
  return out;
}

}  // namespace

std::string measures_help() {
  std::string text =
      "comma list of ground-motion measures of each record, in the run's output unit, each "
      "named with its unit (pga_g, pgv_m_s, ia_m_s, d5_95_s): ";
  for (const engine::measure_kind& k : engine::measure_kinds) {
    // Only the kind whose id matches the first kind's id goes without the "; " separator.
    if (k.id != engine::measure_kinds[0].id) text += "; ";
    text += std::string(k.name) + ": " + std::string(k.meaning);
  }
  text +=
      ". Of pairs (with --rotd and its pairs): rotdNN_pga, rotdNN_pgv, rotdNN_pgd, the NN-th "
      "percentile (0 to 100) of the peaks of |x cos t + y sin t| over t = 0 to 179 degrees (the "
      "rule of --rotd); gmrotd50, gmroti50 of PSA per period (Boore, Watson-Lamprey and "
      "Abrahamson 2006): the median over t = 0 to 89 degrees of the geometric mean of the PSA "
      "of the pair rotated by t, and its value at the one angle that minimises the mean over the "
      "run's periods of (GM / GMRotD50 - 1)^2. Durations, ia, cav5 and cavstd need the records' "
      "unit; a record of zeros or of one sample gets no durations (said)";
  return text;
}

std::string measure_options(options& o, const std::string& measures,
                            const std::string& measures_output, const std::string& fas_frequencies,
                            std::optional<double> ko_bandwidth, const std::string& fas_output,
                            const std::string& histories,
                            std::string (*file_text)(const std::string& path, std::string& error)) {
  if (!measures.empty()) {
    for (const std::string& item : split_list(measures)) {
      if (const std::optional<engine::measure> m = engine::find_measure(item)) {
        // A record measure already taken is skipped, so repeats in the list add no column, and the
        // list order sets the column order.
        if (std::find(o.measures.begin(), o.measures.end(), *m) == o.measures.end())
          o.measures.push_back(*m);
      } else if (const std::optional<engine::pair_measure> p = engine::find_pair_measure(item)) {
        // Pair measures are deduplicated by their text as given, and that text also becomes their
        // column name.
        if (std::find(o.pair_measure_names.begin(), o.pair_measure_names.end(), item) ==
            o.pair_measure_names.end()) {
          o.pair_measures.push_back(*p);
          o.pair_measure_names.push_back(item);
        }
      } else {
        // Parsing stops at the first unknown item, but measures taken before it stay in `o`.
        return "--measures: '" + item + "' is none of " + engine::measure_names(", ") + ", " +
               std::string(engine::pair_measure_names);
      }
    }
  }
  const bool any = !o.measures.empty() || !o.pair_measures.empty();
  // Pair measures are computed only where RotD runs, since they reuse the chunk's pair inputs.
  if (!o.pair_measures.empty() && o.rotd.empty()) {
    return "--measures " + o.pair_measure_names.front() +
           " needs pairs: --rotd with --pair FILE1,FILE2 or --pairs auto";
  }
  if (!measures_output.empty() && !any) return "--measures-output needs --measures";
  // Without a file of their own, the measures can only go after the spectra in the wide rows.
  if (any && measures_output.empty() && o.rows != layout::wide_rows) {
    return "--measures: give --measures-output FILE, or --layout wide to put them after the "
           "spectra";
  }
  const bool gm = std::any_of(o.pair_measures.begin(), o.pair_measures.end(), is_gm);
  // A measures file holds one line per pair and takes only the first damping's row, so per-period
  // GM values of several dampings would be lost.
  if (gm && !measures_output.empty() && o.dampings.size() != 1) {
    return "--measures gmrotd50, gmroti50: --measures-output takes the periods of one damping; "
           "give one with --damping, or use --layout wide without --measures-output";
  }
  // "-" means standard output, which holds the spectra: it becomes empty here and is refused just
  // below. An empty measures_output later means the wide layout.
  o.measures_output = measures_output == "-" ? "" : measures_output;
  if (!measures_output.empty() && o.measures_output.empty()) {
    return "--measures-output: standard output holds the spectra; give a file";
  }
  if (!fas_frequencies.empty()) {
    // Frequencies go through the period grammar, with the single-precision flag off.
    const period_grid grid = parse_periods(fas_frequencies, false, file_text);
    if (!grid.error.empty()) {
      // Errors from inside a grid file already carry their own context, so the option name is
      // prefixed only otherwise.
      return grid.in_file ? grid.error : "--fas-frequencies: " + grid.error;
    }
    for (const double f : grid.periods) {
      // Zero and negative frequencies are refused.
      if (f <= 0)
        return "--fas-frequencies: 0 Hz has no amplitude to smooth; give frequencies above 0";
    }
    o.fas_frequencies = grid.periods;
    // The frequencies are checked before the output, so a bad grid is reported first.
    if (fas_output.empty() || fas_output == "-") {
      return "--fas-frequencies needs --fas-output FILE";
    }
  } else if (!fas_output.empty()) {
    return "--fas-output needs --fas-frequencies";
  }
  o.fas_output = fas_output;
  if (ko_bandwidth) {
    if (o.fas_frequencies.empty()) return "--ko-bandwidth needs --fas-frequencies";
    // NaN and infinite bandwidths fail the isfinite test; only a finite value above zero is taken.
    if (!std::isfinite(*ko_bandwidth) || *ko_bandwidth <= 0) {
      return "--ko-bandwidth: needs a bandwidth above 0 (40 is usual)";
    }
    o.ko_bandwidth = ko_bandwidth;
  }
  // Measures and spectra are refused with both sharding and merging.
  if ((any || !o.fas_frequencies.empty()) && (o.shard >= 0 || o.merge)) {
    return "--measures and --fas-frequencies do not go with --shard";
  }
  if (!histories.empty()) {
    // History periods are parsed with the run's precision, the same way their column names are
    // printed later.
    const period_grid grid =
        parse_periods(histories, o.mode == engine::precision::single, file_text);
    if (!grid.error.empty()) return grid.in_file ? grid.error : "--histories: " + grid.error;
    o.histories = grid.periods;
    // This combination check comes after parsing, so a malformed list is reported before the
    // conflict.
    if (any || !o.fas_frequencies.empty() || !o.rotd.empty() || o.shard >= 0) {
      return "--histories computes one record's histories alone: no --measures, "
             "--fas-frequencies, --rotd or --shard";
    }
    // run_histories uses dampings[0] only, so exactly one damping is required.
    if (o.dampings.size() != 1) return "--histories takes one damping";
  }
  return {};
}

void note_measures(const options& o, const records::record& rec,
                   std::vector<std::string>& messages) {
  if (!o.measures.empty()) {
    // The engine record is built over rec.acc.data() with rec's sample count and dt, to ask why
    // its durations would be refused.
    engine::record e{nullptr, static_cast<int>(rec.acc.size()), rec.dt, rec.acc.data()};
    const std::string why = engine::measures_refusal(e, o.measures);
    if (!why.empty()) {
      messages.push_back(message_line(rec.name + ": " + why + "; its durations are left empty"));
    }
  }
  // max_element runs only on a non-empty list. With dt = 0.02 s the Nyquist frequency is 25 Hz, so
  // a 30 Hz request triggers this message.
  if (!o.fas_frequencies.empty() &&
      *std::max_element(o.fas_frequencies.begin(), o.fas_frequencies.end()) > 0.5 / rec.dt) {
    std::string what = rec.name + ": its Nyquist frequency is ";
    append_number(what, 0.5 / rec.dt, false);
    messages.push_back(message_line(what + " Hz; its Fourier amplitudes above it are left out"));
  }
}

measurer::measurer(const options& o, std::optional<base::unit> out, int threads,
                   std::mutex& chunks_lock)
    : o_(o), out_(out), threads_(threads), m_(chunks_lock), wide_(o.measures_output.empty()) {
  for (const engine::measure m : o.measures) {
    record_columns_.push_back(column(engine::kind_of(m).name, engine::kind_of(m).unit, out));
  }
  for (std::size_t k = 0; k < o.pair_measures.size(); ++k) {
    const engine::pair_measure& m = o.pair_measures[k];
    const std::string name = column(o.pair_measure_names[k], engine::unit_of(m), out);
    if (!is_gm(m)) {
      pair_columns_.push_back(name);
      continue;
    }
    // Each GM measure expands to one column per run period, e.g. three periods give name@T1,
    // name@T2 and name@T3, while a RotD percentile gives one column.
    for (const double t : o.periods) {
      std::string text = name + "@";
      append_number(text, t, o.mode == engine::precision::single);
      pair_columns_.push_back(text);
    }
  }
  // Both spectrum columns are named with the velocity unit of the output system.
  fas_name_ = column("fas", engine::measure_unit::velocity, out);
  eas_name_ = column("eas", engine::measure_unit::velocity, out);
}

std::string measures_refusal_of_run(const options& o, bool unit_unknown) {
  // A known unit never refuses; otherwise the first measure that needs a unit is named in the
  // refusal.
  if (!unit_unknown) return {};
  for (const engine::measure m : o.measures) {
    if (engine::kind_of(m).needs_unit) {
      return "--measures " + std::string(engine::kind_of(m).name) +
             " needs the records' unit: give it with -u IN";
    }
  }
  return {};
}

std::string measurer::open() {
  // Files are opened only where they will be written: the measures file outside the wide layout,
  // and the FAS file only when frequencies were given.
  if (!wide_) {
    if (std::string why = measures_file_.open(o_.measures_output); !why.empty()) return why;
  }
  if (!o_.fas_frequencies.empty()) {
    if (std::string why = fas_file_.open(o_.fas_output); !why.empty()) return why;
  }
  return {};
}

std::string measurer::wide_columns() const {
  std::string text;
  // Outside the wide layout the header gets no extra columns, so the spectra header stays
  // unchanged.
  if (!wide_) return text;
  for (const std::string& c : record_columns_) text += "," + c;
  for (const std::string& c : pair_columns_) text += "," + c;
  return text;
}

std::string measurer::records(chunk_work& c, std::size_t first,
                              const std::vector<engine::record>& inputs) {
  // With no measures, record_measures is not touched at all.
  if (o_.measures.empty() && o_.pair_measures.empty()) return {};
  const std::size_t n = inputs.size();
  // The readers may still add to the chunk: its records are taken under the lock.
  std::vector<const checked_record*> ready(n);
  {
    const std::lock_guard lock(m_);
    for (std::size_t i = 0; i < n; ++i) ready[i] = &c.ready[first + i];
  }
  // Records of one unit, and with or without their durations, go in one call.
  std::vector<engine::measure> without_durations;
  for (const engine::measure m : o_.measures) {
    if (!engine::is_duration(m)) without_durations.push_back(m);
  }
  // Records are grouped by unit (−1 when unknown) and by whether durations are refused. The map
  // orders the groups, but texts is indexed by the record's position, so row order is kept.
  std::map<std::pair<int, bool>, std::vector<std::size_t>> groups;
  for (std::size_t i = 0; i < n; ++i) {
    const std::optional<base::unit> u = unit_of(*ready[i]->rec, o_);
    const bool refused = !engine::measures_refusal(inputs[i], o_.measures).empty();
    groups[{u ? static_cast<int>(*u) : -1, refused}].push_back(i);
  }
  std::vector<std::string> texts(n);
  for (const auto& [key, members] : groups) {
    std::vector<engine::record> recs;
    for (const std::size_t i : members) recs.push_back(inputs[i]);
    engine::measures_request req;
    req.records = recs;
    // Refused records are measured without their durations, so the engine is not asked for
    // measures it refuses.
    req.names = key.second ? without_durations : o_.measures;
    if (key.first >= 0) req.unit = static_cast<base::unit>(key.first);
    req.threads = threads_;
    const engine::measures_result res = engine::compute_measures(req);
    if (!res.ok()) return res.error;
    for (std::size_t j = 0; j < members.size(); ++j) {
      const std::size_t i = members[j];
      const base::factors& scale = ready[i]->scale;
      std::string& text = texts[i];
      std::size_t at = 0;
      for (const engine::measure m : o_.measures) {
        // A duration of a refused record leaves an empty field, and `at` is not advanced, because
        // the engine's result for this group has no column for it.
        if (key.second && engine::is_duration(m)) {
          text += ',';
          continue;
        }
        // With measures pga, d5_95 and pgv on a refused record, the result columns 0 and 1 are pga
        // and pgv, and the text reads ",pga,,pgv" with numbers in place of the names.
        const double v =
            res.values.values[res.values.at(static_cast<int>(j), static_cast<int>(at++))];
        // Each value is scaled by the record's conversion factor for the measure's unit.
        add_value(text, v * engine::factor_of(scale, engine::kind_of(m).unit));
      }
      // A record row leaves every pair column empty: one comma per pair column.
      text.append(pair_columns_.size(), ',');
    }
  }
  const std::lock_guard lock(m_);
  c.record_measures.resize(first + n);
  for (std::size_t i = 0; i < n; ++i) c.record_measures[first + i] = std::move(texts[i]);
  return {};
}

engine::rotd_result measurer::pairs(chunk_work& c, const engine::rotd_request& req) {
  const bool gm = std::any_of(o_.pair_measures.begin(), o_.pair_measures.end(), is_gm);
  engine::rotd_result out;
  engine::gmrot_result g;
  if (gm) {
    // The GM computation also returns the RotD values from the same oscillators, so compute_rotd
    // is not run a second time.
    g = engine::compute_gmrot(req);
    if (!g.ok()) {
      out.error = g.error;
      return out;
    }
    out.values = std::move(g.values.rotd);
  } else {
    out = engine::compute_rotd(req);
    if (!out.ok()) return out;
  }
  // Without measures the RotD result goes back with no measure texts.
  if (o_.measures.empty() && o_.pair_measures.empty()) return out;
  std::vector<double> percentiles;
  for (const engine::pair_measure& m : o_.pair_measures) {
    // The percentiles are collected in measure order, and q below walks them in the same order to
    // index the ground result.
    if (!is_gm(m)) percentiles.push_back(m.percentile);
  }
  engine::ground_rotd_result ground;
  if (!percentiles.empty()) {
    engine::ground_rotd_request greq;
    greq.pairs = c.pair_inputs;
    greq.percentiles = percentiles;
    greq.threads = threads_;
    ground = engine::compute_ground_rotd(greq);
    if (!ground.ok()) {
      // On a ground-motion error the RotD values already computed are dropped, and only the error
      // goes back.
      out = engine::rotd_result{};
      out.error = ground.error;
      return out;
    }
  }
  const int np = static_cast<int>(c.pair_inputs.size());
  const int nd = static_cast<int>(o_.dampings.size());
  const int nk = static_cast<int>(o_.periods.size());
  std::vector<std::vector<std::string>> texts(static_cast<std::size_t>(np));
  for (int p = 0; p < np; ++p) {
    const base::factors& scale = c.pair_scale[static_cast<std::size_t>(p)];
    for (int d = 0; d < nd; ++d) {
      // A pair row starts with one comma per record column, leaving the record measures empty.
      std::string text(record_columns_.size(), ',');
      int q = 0;
      for (const engine::pair_measure& m : o_.pair_measures) {
        if (!is_gm(m)) {
          // Ground RotD values do not depend on damping, so every damping row of a pair repeats
          // them.
          const double v = ground.values.values[ground.values.at(p, m.motion, q++)];
          add_value(text, v * engine::factor_of(scale, engine::unit_of(m)));
          continue;
        }
        const std::vector<double>& values =
            m.what == engine::pair_measure::kind::gmrotd50 ? g.values.gmrotd50 : g.values.gmroti50;
        // GM values are taken per period of damping d and scaled as accelerations.
        for (int k = 0; k < nk; ++k)
          add_value(text, values[g.values.at(p, d, k)] * scale.acceleration);
      }
      // texts[p][d] holds the row text of pair p at damping d.
      texts[static_cast<std::size_t>(p)].push_back(std::move(text));
    }
  }
  const std::lock_guard lock(m_);
  c.pair_measures = std::move(texts);
  return out;
}

std::string measurer::write(output_file& file, bool& headed, const std::string& header,
                            const std::string& text) {
  // headed is set before the header is written, so a failed header write is not tried again on a
  // later call.
  if (!headed) {
    headed = true;
    if (std::string why = file.write(header); !why.empty()) return why;
  }
  return file.write(text);
}

std::string measurer::finish_chunk(chunk_work& c) {
  const bool has_columns = !record_columns_.empty() || !pair_columns_.empty();
  if (!wide_ && has_columns) {
    std::string lines;
    std::size_t r = 0;
    for (std::size_t file = 0; file < c.count(); ++file) {
      // The walk assumes that c.ready holds each file's records together and in file order. Each
      // file's pairs follow its records, placed by pair_after.
      for (; r < c.ready.size() && c.ready[r].file == file; ++r) {
        append_field(lines, c.ready[r].rec->name);
        lines += c.record_measures[r] + "\n";
      }
      for (std::size_t p = 0; p < c.pair_inputs.size(); ++p) {
        if (c.pair_after[p] != file) continue;
        append_field(lines, c.pair_names[p]);
        // Only the first damping's row goes to the file, which measure_options makes the only one
        // when GM measures are present.
        lines += c.pair_measures[p].front() + "\n";
      }
    }
    std::string header = "record";
    for (const std::string& col : record_columns_) header += "," + col;
    for (const std::string& col : pair_columns_) header += "," + col;
    // The header goes out with the first chunk that writes lines.
    if (std::string why = write(measures_file_, measures_headed_, header + "\n", lines);
        !why.empty()) {
      return why;
    }
  }
  if (o_.fas_frequencies.empty()) return {};
  // Records and pairs of one sampling interval share their frequencies below the Nyquist one.
  std::map<double, std::pair<std::vector<std::size_t>, std::vector<std::size_t>>> by_dt;
  for (std::size_t r = 0; r < c.ready.size(); ++r) by_dt[c.ready[r].rec->dt].first.push_back(r);
  for (std::size_t p = 0; p < c.pair_inputs.size(); ++p) {
    by_dt[c.pair_inputs[p].x.dt].second.push_back(p);
  }
  std::vector<std::vector<double>> fas(c.ready.size()), eas(c.pair_inputs.size());
  std::vector<std::vector<double>> freq_of_record(c.ready.size()),
      freq_of_pair(c.pair_inputs.size());
  for (const auto& [dt, members] : by_dt) {
    const std::vector<double> freqs = below_nyquist(o_.fas_frequencies, dt);
    // A group with no frequency at or below its Nyquist frequency is not computed; its records
    // keep empty lists and get no lines.
    if (freqs.empty()) continue;
    std::vector<engine::record> recs;
    std::vector<engine::component_pair> prs;
    for (const std::size_t r : members.first) {
      const records::record& rec = *c.ready[r].rec;
      recs.push_back({nullptr, static_cast<int>(rec.acc.size()), rec.dt, rec.acc.data()});
    }
    for (const std::size_t p : members.second) prs.push_back(c.pair_inputs[p]);
    engine::fas_request req;
    req.records = recs;
    req.pairs = prs;
    req.frequencies = freqs;
    req.ko_bandwidth = o_.ko_bandwidth;
    req.threads = threads_;
    engine::fas_result res = engine::compute_fas(req);
    if (!res.ok()) return res.error;
    const std::size_t nf = freqs.size();
    for (std::size_t j = 0; j < members.first.size(); ++j) {
      const std::size_t r = members.first[j];
      const double f = engine::factor_of(c.ready[r].scale, engine::measure_unit::velocity);
      // Results are laid out row by row: value k of group member j is at j * nf + k.
      for (std::size_t k = 0; k < nf; ++k) fas[r].push_back(res.values.fas[j * nf + k] * f);
      freq_of_record[r] = freqs;
    }
    for (std::size_t j = 0; j < members.second.size(); ++j) {
      const std::size_t p = members.second[j];
      const double f = engine::factor_of(c.pair_scale[p], engine::measure_unit::velocity);
      for (std::size_t k = 0; k < nf; ++k) eas[p].push_back(res.values.eas[j * nf + k] * f);
      freq_of_pair[p] = freqs;
    }
  }
  std::string lines;
  // A record line is "name,f,fas," and a pair line is "name,f,,eas", so each value falls under its
  // own column of the shared header.
  const auto add_lines = [&](const std::string& name, const std::vector<double>& freqs,
                             const std::vector<double>& values, bool pair) {
    std::string lead;
    append_field(lead, name);
    for (std::size_t k = 0; k < freqs.size(); ++k) {
      lines += lead;
      add_value(lines, freqs[k]);
      if (pair) lines += ',';
      add_value(lines, values[k]);
      if (!pair) lines += ',';
      lines += '\n';
    }
  };
  std::size_t r = 0;
  for (std::size_t file = 0; file < c.count(); ++file) {
    for (; r < c.ready.size() && c.ready[r].file == file; ++r) {
      add_lines(c.ready[r].rec->name, freq_of_record[r], fas[r], false);
    }
    for (std::size_t p = 0; p < c.pair_inputs.size(); ++p) {
      if (c.pair_after[p] == file) add_lines(c.pair_names[p], freq_of_pair[p], eas[p], true);
    }
  }
  return write(fas_file_, fas_headed_, "record,frequency_hz," + fas_name_ + "," + eas_name_ + "\n",
               lines);
}

std::string measurer::finish(std::vector<output_file*>& files) {
  // A header written with empty text puts the header in files no chunk reached; for files already
  // headed the write adds nothing.
  if (!wide_ && (!record_columns_.empty() || !pair_columns_.empty())) {
    std::string header = "record";
    for (const std::string& col : record_columns_) header += "," + col;
    for (const std::string& col : pair_columns_) header += "," + col;
    if (std::string why = write(measures_file_, measures_headed_, header + "\n", "");
        !why.empty()) {
      return why;
    }
    // The files are handed over to be committed with the run's other outputs.
    files.push_back(&measures_file_);
  }
  if (!o_.fas_frequencies.empty()) {
    if (std::string why = write(fas_file_, fas_headed_,
                                "record,frequency_hz," + fas_name_ + "," + eas_name_ + "\n", "");
        !why.empty()) {
      return why;
    }
    files.push_back(&fas_file_);
  }
  return {};
}

int run_histories(const options& o) {
  // Status 2 marks a request that cannot be run, and 1 marks a read or write failure.
  if (o.files.size() != 1) {
    say("--histories takes the one record of one file; " + std::to_string(o.files.size()) +
        " files given");
    return 2;
  }
  records::file_buffer buffer;
  records::read_result r =
      records::read_file(o.files[0], o.format, buffer,
                         {o.dt, o.in_unit, records::precision::double_precision, o.jobs});
  for (const std::string& note : r.notes) say(note);
  if (r.error) {
    standard_error().say(message_line(*r.error));
    return 1;
  }
  if (r.records.size() != 1) {
    say(o.files[0] + ": --histories takes one record; the file holds " +
        std::to_string(r.records.size()));
    return 2;
  }
  const records::record& rec = r.records[0];
  const std::optional<base::unit> in = unit_of(rec, o);
  // Without -u OUT the output stays in the record's own unit.
  const std::optional<base::unit> out = o.out_unit ? o.out_unit : in;
  // A conversion needs a known input unit, so asking for an output unit with an unknown input unit
  // is refused.
  if (o.out_unit && !in) {
    say(rec.name + ": its unit is unknown: give it with -u IN");
    return 2;
  }
  if (rec.acc.empty() || !std::isfinite(rec.dt) || rec.dt <= 0) {
    say(rec.name + (rec.acc.empty() ? ": no samples" : ": no sampling interval above 0 s"));
    return 1;
  }
  // When the unit is unknown the factors are default-constructed and no unit is put in the column
  // names.
  const base::factors scale = in ? base::conversion(*in, *out) : base::factors{};
  const engine::record e{nullptr, static_cast<int>(rec.acc.size()), rec.dt, rec.acc.data()};
  const bool single = o.mode == engine::precision::single;
  std::vector<engine::histories> h;
  for (const double t : o.histories) {
    // One set of histories is computed per period, all at the single damping.
    h.push_back(engine::history(e, t, o.dampings[0], o.mode, o.initial, o.tail));
  }
  std::string text = "time_s";
  // Each period adds three columns, e.g. "acc_<unit>@0.5", "vel_<unit>@0.5" and "dis_<unit>@0.5";
  // the unit part appears only when an output unit is known.
  const std::pair<const char*, base::quantity> series[] = {{"acc", base::quantity::acceleration},
                                                           {"vel", base::quantity::velocity},
                                                           {"dis", base::quantity::displacement}};
  for (const double t : o.histories) {
    for (const auto& [name, q] : series) {
      text += ',';
      text += name;
      if (out) {
        text += '_';
        text += base::column_unit(*out, q);
      }
      text += '@';
      append_number(text, t, single);
    }
  }
  text += '\n';
  output_file file;
  const std::string path = o.output;
  if (std::string why = file.open(path); !why.empty()) {
    say(why);
    return 1;
  }
  // The row count comes from the first period's acceleration history, and time is i * dt.
  const std::size_t samples = h.empty() ? 0 : h[0].acc.size();
  for (std::size_t i = 0; i < samples; ++i) {
    append_number(text, static_cast<double>(i) * rec.dt, false);
    for (const engine::histories& one : h) {
      add_value(text, one.acc[i] * base::factor_of(scale, base::quantity::acceleration));
      add_value(text, one.vel[i] * base::factor_of(scale, base::quantity::velocity));
      add_value(text, one.dis[i] * base::factor_of(scale, base::quantity::displacement));
    }
    text += '\n';
    // Text is flushed once it passes 1 << 20 = 1,048,576 bytes, so long records are not held whole
    // in memory.
    if (text.size() > (std::size_t{1} << 20)) {
      if (std::string why = file.write(text); !why.empty()) {
        say(why);
        return 1;
      }
      text.clear();
    }
  }
  if (std::string why = file.write(text); !why.empty()) {
    say(why);
    return 1;
  }
  // The file is committed only after every write has succeeded.
  if (std::string why = file.commit(); !why.empty()) {
    say(why);
    return 1;
  }
  return 0;
}

}  // namespace spectra::batch
