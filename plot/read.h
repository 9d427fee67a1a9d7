// Readers of the two CSV kinds (spectrum table, long CSV) and of target spectra.
#pragma once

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
