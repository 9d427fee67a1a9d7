// The fuzz harness of a reader of the table of formats: any bytes read as one format, in double
// and in single, with and without an interval and a unit given.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/formats.h"

namespace spectra::fuzz {

// Reads `data` as the format `name` every way and checks each outcome: an error holds no
// records; records have samples that fit, a finite interval above 0, distinct names, and a file
// of several components names each `path#channel`.
inline int read_format(std::string_view name, const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const records::format_entry* f = records::find_format(name);
  require(f != nullptr);
  for (const records::precision p :
       {records::precision::double_precision, records::precision::single}) {
    for (const bool given : {false, true}) {
      records::read_options o;
      o.p = p;
      if (given) {
        o.dt = 0.01;
        o.unstated = base::unit::g;
      }
      const records::read_result r = f->read(bytes, "r.txt", o);
      check_outcome(r, bytes, p, 0);
      std::set<std::string> names;
      for (const records::record& rec : r.records) {
        require(rec.dt > 0 && std::isfinite(rec.dt));
        require(names.insert(rec.name).second);
        if (r.records.size() > 1) require(rec.name == "r.txt#" + rec.channel);
      }
    }
  }
  return 0;
}

// Requires the table's row `name` to read `bytes` as the reader called straight does, for every
// precision and with or without an interval and unit given: the row hands its options on.
template <class Direct>
void require_same_as_row(std::string_view name, std::string_view bytes, Direct direct) {
  const records::format_entry* f = records::find_format(name);
  require(f != nullptr);
  for (const records::precision p :
       {records::precision::double_precision, records::precision::single}) {
    for (const bool given : {false, true}) {
      records::read_options o;
      o.p = p;
      if (given) {
        o.dt = 0.01;
        o.unstated = base::unit::g;
      }
      const records::read_result a = f->read(bytes, "r.txt", o);
      const records::read_result b = direct(bytes, o);
      require(a.error.has_value() == b.error.has_value());
      if (a.error) require(a.error->line == b.error->line && a.error->what == b.error->what);
      require(a.records.size() == b.records.size());
      for (std::size_t k = 0; k < a.records.size(); ++k) {
        require(a.records[k].name == b.records[k].name && a.records[k].dt == b.records[k].dt);
        require(a.records[k].acc == b.records[k].acc && a.records[k].unit == b.records[k].unit);
      }
    }
  }
}

}  // namespace spectra::fuzz
