// Readers of the two CSV kinds (spectrum table, long CSV) and of target spectra.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/data.h"
#include "records/file.h"

namespace spectra::plot {

// The curves of one CSV, the spectra it holds and their units, or the error that stopped its
// read.
struct read_result {
  std::vector<curve> curves;
  std::vector<std::string> spectra;  // the spectrum columns, in the file's order
  unit_set units;                    // as the header names them; empty: not named
  std::optional<input_error> error;
};

// Reads `bytes` of the file `path`, telling the spectrum table from the long CSV by the header.
// A long CSV names its units in the column names (sa_g, sv_m_s, sd_m, rotd50_g, ...) or, bare,
// leaves them unknown; an empty field is a spectrum the record does not have (a pair has RotD
// and no Sa); values or periods beyond drawable_limit are refused.
read_result read_spectra(const std::string& path, std::string_view bytes);

// Reads the file at `path` as read_spectra reads its bytes, with the errors of
// records::read_bytes (and `limit` in place of its cap); a long CSV in pieces of at least `piece`
// bytes, never held whole.
read_result read_spectra_file(const std::string& path,
                              std::size_t limit = records::max_record_bytes,
                              std::size_t piece = std::size_t{1} << 20);

// The curves met in the spectra files of one reading: each record at each damping, with the file
// and line of its first row. Names sit in one arena found through one hash, so that thousands of
// curves cost no allocation each; a record met in two files is an error.
class curve_index {
 public:
  static constexpr std::size_t none = ~std::size_t{0};

  // Starts the rows of the file at `path`: curves found from now on belong to it.
  void begin_file(const std::string& path);

  // Returns the curve of `record` at `damping` (-0 as 0) in the current file, added when new
  // (`added` set) with its first row at `line`; none, with `what` set, when the record came from
  // an earlier file.
  std::size_t find_or_add(std::string_view record, double damping, long line, bool& added,
                          std::string& what);

  std::size_t size() const { return curves_.size(); }
  std::string_view record(std::size_t id) const {
    return {names_.data() + curves_[id].name_at, curves_[id].name_size};
  }
  double damping(std::size_t id) const { return curves_[id].damping; }
  long line(std::size_t id) const { return curves_[id].line; }
  std::size_t file(std::size_t id) const { return curves_[id].file; }
  const std::string& path(std::size_t id) const { return paths_[curves_[id].file]; }

  // Returns the last period read of curve `id`, -infinity before its first row.
  double& last_period(std::size_t id) { return curves_[id].last_period; }

 private:
  struct entry {
    std::size_t name_at = 0;
    std::uint32_t name_size = 0;
    std::uint32_t file = 0;
    std::uint32_t same_name = 0;  // the next curve of this record (another damping), 1-based
    double damping = 0;
    double last_period = 0;
    long line = 0;
  };
  std::vector<entry> curves_;
  std::string names_;
  std::vector<std::uint32_t> slots_;  // open addressing by name: a record's first curve, 1-based
  std::size_t names_used_ = 0;        // slots taken
  std::vector<std::string> paths_;

  void grow();
};

// What a reader of spectra keeps of each row, told in the file's order.
class long_rows {
 public:
  virtual ~long_rows() = default;
  // Takes a file's header: per column after record,damping,period its spectrum (empty: none, as
  // the RotD angles), and in `head` the spectra and units; returns what is wrong for this
  // reader, empty when nothing.
  virtual std::string header(const std::vector<std::string>& columns, const read_result& head) = 0;
  // Tells whether the values of column `column` (after record,damping,period) are used: the
  // others are checked and given as NaN.
  virtual bool needs(std::size_t column) const = 0;
  // Takes curve `id` of the index, met for the first time.
  virtual void curve(std::size_t id) = 0;
  // Takes a row of curve `id`: its period and per column its value, NaN where the field is
  // empty (`empty` set) or the value not needed.
  virtual void row(std::size_t id, double period, const double* values, const char* empty) = 0;
};

// Reads the file at `path` as read_spectra_file does, giving its curves to `index` and its rows
// to `to` (a spectrum table as a header, then its curves one after the other); returns the
// error that stopped it.
std::optional<input_error> read_spectra_rows(const std::string& path, curve_index& index,
                                             long_rows& to,
                                             std::size_t limit = records::max_record_bytes,
                                             std::size_t piece = std::size_t{1} << 20);

// The target spectrum of one file, or the error that stopped its read.
struct target_result {
  target_spectrum target;
  std::optional<input_error> error;
};

// Reads a two-column (period, value) text; blank lines, lines from '#' and one header line are
// skipped, and those lines may name the acceleration unit (Sa [g], sa_cm_s2, # in m/s2) and the
// damping (5 % damping, damping = 0.02). A unit `given` (empty: none) must agree with what the
// file names. The first row may be at T = 0.
target_result read_target(const std::string& path, std::string_view bytes,
                          const std::string& given = {});

}  // namespace spectra::plot
