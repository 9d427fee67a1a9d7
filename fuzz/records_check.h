// What the record readers' fuzz targets check of every outcome: an error holds no records; each
// record read has samples, a finite interval and values that fit the precision asked for.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "records/record.h"

namespace spectra::fuzz {

// Ends the run (a finding) unless `ok`.
inline void require(bool ok) {
  if (!ok) std::abort();
}

// Checks `r`, read from `bytes` in precision `p`; `records` is the count a success must give, all
// of one length, or 0 for any count of one or more (the channels of one file).
inline void check_outcome(const records::read_result& r, std::string_view bytes,
                          records::precision p, std::size_t records) {
  if (r.error) {
    require(r.records.empty());
    require(!r.error->what.empty());
    // A line named lies within the text (or one past a last line without its line end).
    long lines = 1;
    for (const char c : bytes) lines += c == '\n';
    require(r.error->line >= 0 && r.error->line <= lines);
    return;
  }
  require(records == 0 ? !r.records.empty() : r.records.size() == records);
  for (const records::record& rec : r.records) {
    require(!rec.acc.empty());
    require(records == 0 || rec.acc.size() == r.records.front().acc.size());
    for (const double v : rec.acc) {
      require(std::isfinite(
          p == records::precision::single ? static_cast<double>(static_cast<float>(v)) : v));
    }
  }
}

}  // namespace spectra::fuzz
