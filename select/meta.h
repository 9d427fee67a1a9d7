// What is known of each record beyond its spectra: its event, from a PEER name or a metadata
// CSV, with magnitude, distance and Vs30, and filters on them.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "plot/data.h"

namespace spectra::select {

// One record's metadata; NaN where not known.
struct record_meta {
  std::string event;  // empty: not known
  double magnitude = std::numeric_limits<double>::quiet_NaN();
  double distance = std::numeric_limits<double>::quiet_NaN();  // km
  double vs30 = std::numeric_limits<double>::quiet_NaN();      // m/s
};

// The rows of a metadata CSV, found by record name or RSN.
struct meta_table {
  std::vector<record_meta> rows;
  std::unordered_map<std::string, std::size_t> by_record;  // names as the CSV gives them
  std::unordered_map<long, std::size_t> by_rsn;            // PEER record sequence numbers
};

// A metadata table or the error that stopped its read.
struct meta_result {
  meta_table table;
  std::optional<plot::input_error> error;
};

// Reads a CSV whose header names a `record` (or `rsn`) column and any of `event`, `magnitude`,
// `distance_km` (or `distance`), `vs30_m_s` (or `vs30`), in any order and case; other columns
// are skipped, as are blank lines and lines from '#'. Fields may be quoted; an empty number is
// not known.
meta_result read_meta(const std::string& path, std::string_view bytes);

// Returns the event a PEER file name carries (RSN1063_NORTHR_RRS228.AT2: NORTHR); a pair's
// name (A+B) the first file's; empty when it carries none.
std::string event_of_name(std::string_view record);

// Returns the metadata of `record` (a pair A+B: of A, else of B): the row of its whole name, of
// its file name with or without the extension, or of the RSN in its file name; null when none.
const record_meta* find_meta(const meta_table& t, std::string_view record);

// One condition of --where, as magnitude>=6.5.
struct filter {
  enum class field { magnitude, distance, vs30 } on = field::magnitude;
  enum class relation { at_least, at_most, above, below, equal } is = relation::at_least;
  double value = 0;
};

// The conditions of `text` (comma-separated) or what is wrong with it.
struct filters_result {
  std::vector<filter> filters;
  std::string error;
};
filters_result parse_where(std::string_view text);

// Tells whether `m` meets every condition; an unknown value meets none.
bool passes(const record_meta& m, const std::vector<filter>& filters);

}  // namespace spectra::select
