// The candidates of a selection read from spectra-batch's long CSVs into one array.
#include "select/spectra.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <unordered_map>

namespace spectra::select {

namespace {

// Tells whether two periods are the same bits, so that a curve may share the first one's grid.
bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool same_periods(const double* a, std::size_t na, const double* b, std::size_t nb) {
  if (na != nb) return false;
  for (std::size_t i = 0; i < na; ++i) {
    if (std::fabs(a[i] - b[i]) > 1e-9 * std::max(std::fabs(a[i]), std::fabs(b[i]))) return false;
  }
  return true;
}

// Keeps of every file's rows the component's values of the curves at the damping, one curve
// after the other in one array; a curve whose rows lie apart, or whose periods are not the first
// curve's, keeps them aside (rare: spectra-batch writes a curve's rows together, on one grid).
class candidate_rows final : public plot::long_rows {
 public:
  candidate_rows(const spectra_request& q, candidate_spectra& c) : q_(q), c_(c) {}

  // Starts the file `paths[file]`; the files hold `bytes` in all.
  void begin(std::size_t file, std::uintmax_t bytes) {
    file_ = file;
    bytes_ = bytes;
    dampings_.clear();
    found_ = 0;
  }

  std::string header(const std::vector<std::string>& columns,
                     const plot::read_result& head) override {
    const auto has = [&](const char* s) {
      return std::find(head.spectra.begin(), head.spectra.end(), s) != head.spectra.end();
    };
    if (c_.component.empty()) {
      c_.component = !q_.component.empty()                              ? q_.component
                     : q_.code == criterion::asce7_16 && has("rotd100") ? "rotd100"
                     : has("rotd50")                                    ? "rotd50"
                                                                        : "psa";
    }
    const std::string& component = c_.component;
    column_ = static_cast<std::size_t>(std::find(columns.begin(), columns.end(), component) -
                                       columns.begin());
    if (column_ == columns.size()) {
      const bool rotd = component != "psa";
      return "no " + component + " column" +
             (rotd ? ": compute pairs with spectra-batch --rotd 50,100 --pairs auto (or --pair), "
                     "or choose --component psa"
                   : ": compute it with spectra-batch -s psa, or choose --component rotd50");
    }
    const std::string& path = q_.paths[file_];
    std::string unit = head.units[0];
    if (unit.empty()) {
      unit = q_.units;
    } else if (!q_.units.empty() && q_.units != unit) {
      c_.notes.push_back(path + " states its unit (" + unit + "); -u " + q_.units +
                         " applies to spectra that state none");
    }
    if (file_ == 0) {
      // Room for as many rows as the files can hold, each at least its commas, two digits and
      // its line end: only the pages written are touched, and the array is not copied to grow.
      try {
        c_.values.reserve(static_cast<std::size_t>(bytes_ / (columns.size() + 5)));
      } catch (const std::bad_alloc&) {
        // Grown as needed instead.
      }
      c_.unit = unit;
    } else if (unit != c_.unit) {
      const std::string& first = q_.paths[0];
      if (unit.empty()) {
        return "its columns name no unit and " + first + "'s are in " + c_.unit +
               ": give it with -u";
      }
      return "spectra in " + unit + " where " + first + "'s are in " +
             (c_.unit.empty() ? "a unit its columns do not name" : c_.unit) +
             ": compute them in one unit (spectra-batch -u)";
    }
    return {};
  }

  bool needs(std::size_t column) const override { return column == column_; }

  void curve(std::size_t id) override {
    const double damping = c_.index.damping(id);
    if (std::find(dampings_.begin(), dampings_.end(), damping) == dampings_.end()) {
      dampings_.push_back(damping);
    }
    kept_.resize(id + 1);
    kept& k = kept_[id];
    k.at = std::fabs(damping - q_.damping) <= 1e-9;
    k.first = c_.values.size();
    if (k.at && grid_curve_ == plot::curve_index::none) grid_curve_ = id;
  }

  void row(std::size_t id, double period, const double* values, const char* empty) override {
    kept& k = kept_[id];
    if (!k.at) return;
    // A curve is a candidate from its first filled field on; NaN fills its rows before.
    if (!k.filled && !empty[column_]) {
      k.filled = true;
      ++found_;
    }
    if (id == grid_curve_) {
      grid_.push_back(period);
    } else if (k.own_periods) {
      apart_[id].periods.push_back(period);
    } else if (k.rows >= grid_.size() || !same_bits(period, grid_[k.rows])) {
      std::vector<double>& own = apart_[id].periods;
      own.assign(grid_.begin(), grid_.begin() + static_cast<std::ptrdiff_t>(k.rows));
      own.push_back(period);
      k.own_periods = true;
    }
    const double v = values[column_];
    if (k.own_values) {
      apart_[id].values.push_back(v);
    } else if (k.first + k.rows == c_.values.size()) {
      c_.values.push_back(v);
    } else {
      const auto from = c_.values.begin() + static_cast<std::ptrdiff_t>(k.first);
      std::vector<double>& own = apart_[id].values;
      own.assign(from, from + static_cast<std::ptrdiff_t>(k.rows));
      own.push_back(v);
      k.own_values = true;
    }
    ++k.rows;
  }

  // Returns what is wrong with the file just read: no candidate at the damping.
  std::string end_file() const {
    if (found_ > 0) return {};
    std::string have;
    for (const double h : dampings_) have += (have.empty() ? "" : ", ") + brief(h);
    return q_.paths[file_] + ": no " + c_.component + " spectra at damping " + brief(q_.damping) +
           ", the target's (the spectra have " + have + ")";
  }

  // Takes the candidates, in the files' order, into one array on the first one's grid; returns
  // the error of a candidate on another grid.
  std::string finish() {
    std::vector<std::size_t>& ids = c_.ids;
    bool apart = false;
    for (std::size_t id = 0; id < kept_.size(); ++id) {
      if (!kept_[id].at || !kept_[id].filled) continue;
      ids.push_back(id);
      apart = apart || kept_[id].own_values;
    }
    if (ids.empty()) return {};
    const std::size_t first = ids[0];
    const std::vector<double>& grid = periods_of(first);
    const std::size_t np = kept_[first].rows;
    const double* p0 = grid.data();
    for (const std::size_t id : ids) {
      if (!same_periods(periods_of(id).data(), kept_[id].rows, p0, np)) {
        const plot::curve_index& x = c_.index;
        return x.path(id) + ":" + std::to_string(x.line(id)) + ": record '" +
               std::string(x.record(id)) + "' has other periods than '" +
               std::string(x.record(first)) + "' (" + x.path(first) + ":" +
               std::to_string(x.line(first)) + "): give spectra computed at one set of periods";
      }
    }
    c_.periods.assign(p0, p0 + np);
    // Moved down in place: each candidate starts at or after where it goes.
    value_array values;
    if (apart) values.reserve(ids.size() * np);
    std::size_t to = 0;
    for (const std::size_t id : ids) {
      const double* from =
          kept_[id].own_values ? apart_[id].values.data() : c_.values.data() + kept_[id].first;
      if (apart) {
        values.insert(values.end(), from, from + np);
      } else if (from != c_.values.data() + to) {
        std::memmove(c_.values.data() + to, from, np * sizeof(double));
      }
      to += np;
    }
    if (apart) {
      c_.values = std::move(values);
    } else {
      c_.values.resize(to);
    }
    return {};
  }

 private:
  // What is kept of one curve of the index.
  struct kept {
    std::size_t first = 0;  // its first value in c_.values
    std::size_t rows = 0;
    bool at = false;                               // at the target's damping
    bool filled = false;                           // has the component: a candidate
    bool own_periods = false, own_values = false;  // kept aside, in apart_
  };
  struct aside {
    std::vector<double> periods, values;
  };

  const std::vector<double>& periods_of(std::size_t id) {
    return kept_[id].own_periods ? apart_[id].periods : grid_;
  }

  const spectra_request& q_;
  candidate_spectra& c_;
  std::size_t file_ = 0;
  std::uintmax_t bytes_ = 0;      // of every file
  std::size_t column_ = 0;        // of the component, among the columns after the period
  std::vector<double> dampings_;  // of the file, as met
  std::size_t found_ = 0;         // candidates of the file
  std::vector<kept> kept_;        // per curve of the index
  std::size_t grid_curve_ = plot::curve_index::none;  // the first curve at the damping
  std::vector<double> grid_;                          // its periods
  std::unordered_map<std::size_t, aside> apart_;
};

// A spectra CSV of 24 000 pairs at the 111 periods in the long layout is about 400 MB.
constexpr std::size_t max_spectra_bytes = std::size_t{4} << 30;

}  // namespace

std::string brief(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.4g", v);
  return buf;
}

std::string read_candidates(const spectra_request& q, candidate_spectra& c) {
  candidate_rows rows(q, c);
  std::uintmax_t bytes = 0;
  for (const std::string& path : q.paths) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    bytes += ec ? 0 : size;
  }
  for (std::size_t file = 0; file < q.paths.size(); ++file) {
    rows.begin(file, bytes);
    if (const std::optional<plot::input_error> e =
            plot::read_spectra_rows(q.paths[file], c.index, rows, max_spectra_bytes)) {
      return plot::error_text(*e);
    }
    if (const std::string what = rows.end_file(); !what.empty()) return what;
  }
  return rows.finish();
}

}  // namespace spectra::select
