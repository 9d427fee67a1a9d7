// A database of spectra as spectra-batch writes it, for the benchmarks of spectra-select: pairs of
// PEER records at the 111 NGA-West2 periods with RotD50, RotD100 and their angles, in the long
// layout, numbers printed shortest as spectra-batch prints them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/periods.h"
#include "select/suite.h"
#include "select/target.h"

namespace spectra::bench {

// The header spectra-batch writes for `-s psa --rotd 50,100 -u g`.
inline constexpr const char* database_header =
    "record,damping,period_s,psa_g,rotd50_g,rotd100_g,rotd00_angle_deg,rotd100_angle_deg\n";

// The pair's name as spectra-batch gives it: both files, joined by '+'; 30 pairs of one event.
inline std::string pair_name(std::size_t k) {
  // Built by append, which g++ 12 does not mistake for an overlapping copy.
  const std::string rsn = std::to_string(k + 1), event = std::to_string(k / 30);
  std::string name;
  for (const char* azimuth : {"090", "360"}) {
    name.append(name.empty() ? "" : "+").append("records/RSN").append(rsn).append("_E");
    name.append(event).append("_STA").append(rsn).append(azimuth).append(".AT2");
  }
  return name;
}

// RotD100-like spectra of `pairs` pairs at the NGA-West2 periods: the target's shape, a level and
// a tilt per pair, and noise; the events of the names.
inline select::database synthetic(const select::target& t, std::size_t pairs) {
  select::database db;
  for (const double p : batch::nga_periods()) db.periods.push_back(p);
  std::uint32_t state = 2463534242u;
  const auto uniform = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 4294967296.0;
  };
  db.values.reserve(pairs * db.periods.size());
  for (std::size_t k = 0; k < pairs; ++k) {
    const double level = std::exp(3 * uniform() - 2), tilt = uniform() - 0.5;
    for (const double p : db.periods) {
      db.values.push_back(t.at(p) * level * std::exp(tilt * std::log(p) + 0.3 * (uniform() - 0.5)));
    }
    db.events.push_back(std::string("E").append(std::to_string(k / 30)));
  }
  return db;
}

// The long CSV of `db`: RotD100 as its values, RotD50 0.8 times them, the angles whole degrees.
inline std::string long_csv(const select::database& db) {
  std::string csv = database_header;
  const std::size_t np = db.periods.size();
  csv.reserve(db.records() * np * 130);
  char buf[32];
  const auto number = [&](double v) {
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    csv.append(buf, r.ptr);
  };
  for (std::size_t k = 0; k < db.records(); ++k) {
    const std::string name = pair_name(k);
    for (std::size_t j = 0; j < np; ++j) {
      const double v = db.values[k * np + j];
      csv += name;
      csv += ",0.05,";
      number(db.periods[j]);
      csv += ",,";
      number(0.8 * v);
      csv += ',';
      number(v);
      csv += ',';
      number(static_cast<double>((k * 7 + j * 13) % 180));
      csv += ',';
      number(static_cast<double>((k * 11 + j * 5) % 180));
      csv += '\n';
    }
  }
  return csv;
}

// The target the benchmarks select to: ASCE 7-16's MCER spectrum.
inline select::target mcer() {
  return *select::builtin_target("asce7:SDS=1.0,SD1=0.6,TL=8,mcer").t;
}

}  // namespace spectra::bench
