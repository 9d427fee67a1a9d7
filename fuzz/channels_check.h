// What the fuzz targets of the readers of multi-channel files check of every outcome: an error
// holds no records; each record has samples, a finite interval above 0, values that fit the
// precision asked for, and a name of its own: FILE#CHANNEL where it has a channel, else FILE.
#pragma once

#include <cmath>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/record.h"

namespace spectra::fuzz {

// Checks `r`, read from `bytes` in precision `p` from the file `path`.
inline void check_channels(const records::read_result& r, std::string_view bytes,
                           records::precision p, const std::string& path) {
  if (r.error) {
    check_outcome(r, bytes, p, 0);
    require(r.error->path == path);
    return;
  }
  require(!r.records.empty());
  std::set<std::string> names;
  for (const records::record& rec : r.records) {
    require(!rec.acc.empty());
    require(rec.dt > 0 && std::isfinite(rec.dt));
    require(rec.unit.has_value());
    // Named by its channel wherever it has one, alone in its file or not.
    require(rec.name == (rec.channel.empty() ? path : path + "#" + rec.channel));
    require(r.records.size() == 1 || !rec.channel.empty());
    names.insert(rec.name);
    for (const double v : rec.acc) {
      require(std::isfinite(
          p == records::precision::single ? static_cast<double>(static_cast<float>(v)) : v));
    }
  }
  require(names.size() == r.records.size());
}

}  // namespace spectra::fuzz
