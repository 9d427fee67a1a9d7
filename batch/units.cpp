// The units of a run.
#include "batch/units.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "base/parallel.h"
#include "records/formats.h"

namespace spectra::batch {

namespace {

// Returns "a and b" or "a, b and c".
std::string listed(const std::vector<base::unit>& units) {
  std::string text;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Puts ", " before every unit after the first and " and " before the last, so {a, b, c} gives
    // "a, b and c", one unit gives its name alone and none gives "".
    if (i > 0) text += i + 1 == units.size() ? " and " : ", ";
    text += base::unit_name(units[i]);
  }
  return text;
}

}  // namespace

unit_plan plan_units(const options& o, int threads) {
  // With both -u IN and -u IN:OUT given, no file is opened: every record converts to OUT.
  if (o.in_unit && o.out_unit) return {o.out_unit, false, {}};
  // The unit of each file: 0 unknown, 1 + unit, -1 left to the read.
  std::vector<int> of(o.files.size(), 0);
  // 0 stays free for an unknown unit and -1 for a file left to the read, so unit u is stored as 1
  // + u.
  const auto code = [](std::optional<base::unit> u) { return u ? 1 + static_cast<int>(*u) : 0; };
  // This format has no way to read a unit from a head, so every file takes -u IN, or stays
  // unknown, without being opened.
  if (o.format != nullptr && o.format->head_unit == nullptr) {
    std::fill(of.begin(), of.end(), code(o.in_unit));
  } else {
    // Each thread takes the next index from the shared counter, so each file is read once and each
    // thread writes only its own slots of `of`.
    std::atomic<std::size_t> next{0};
    base::run_parallel(threads, [&](int) {
      for (std::size_t k; (k = next++) < o.files.size();) {
        const records::unit_in_head head = records::read_unit_in_head(o.files[k], o.format);
        if (!head.read || (head.states && !head.unit && !o.in_unit)) {
          of[k] = -1;
        } else {
          // A unit the file states wins over -u IN.
          of[k] = code(head.unit ? head.unit : o.in_unit);
        }
      }
    });
  }
  std::vector<base::unit> units;
  const std::string* unknown = nullptr;
  // `units` gathers the distinct units in file order, one per group that same_unit joins;
  // `unknown` keeps the first file with no unit, for the message.
  for (std::size_t k = 0; k < of.size(); ++k) {
    if (of[k] < 0) continue;
    if (of[k] == 0) {
      if (unknown == nullptr) unknown = &o.files[k];
      continue;
    }
    const auto u = static_cast<base::unit>(of[k] - 1);
    bool seen = false;
    for (const base::unit v : units) seen = seen || base::same_unit(u, v);
    if (!seen) units.push_back(u);
  }
  // A file of no unit cannot be converted alongside files of known units, or to a requested output
  // unit.
  if (unknown != nullptr && (!units.empty() || o.out_unit)) {
    const std::string in = units.empty() ? "" : " in " + listed(units) + " and";
    return {std::nullopt, false,
            "records" + in + " of unknown unit (" + *unknown +
                " states none): give the unit of files that state none with -u " +
                (o.out_unit ? "IN:OUT" : "IN")};
  }
  if (o.out_unit) return {o.out_unit, false, {}};
  if (units.size() > 1) {
    return {std::nullopt, false,
            "records in " + listed(units) + ": give the output unit with -u IN:OUT or -u :OUT"};
  }
  // `unknown` is set only when some file stated no unit; if every file was left to the read,
  // neither is set.
  if (units.empty()) return {std::nullopt, unknown != nullptr, {}};
  return {units[0], false, {}};
}

std::optional<base::unit> unit_of(const records::record& rec, const options& o) {
  return rec.unit ? rec.unit : o.in_unit;
}

std::optional<std::string> overridden_note(const records::record& rec, const options& o) {
  if (!rec.unit || !o.in_unit || base::same_unit(*rec.unit, *o.in_unit)) return std::nullopt;
  // The record's name up to its first '#', or the whole name when it has none.
  const std::string path = rec.name.substr(0, rec.name.find('#'));
  return path + " states its unit (" + std::string(base::unit_name(*rec.unit)) + "); -u " +
         std::string(base::unit_name(*o.in_unit)) + " applies to files that state none";
}

std::string unknown_unit_note() {
  return "no unit is known for the records (give it with -u IN): the spectra are in the input's "
         "unit, sv and psv in it times s, sd times s2, and their columns name no unit";
}

}  // namespace spectra::batch
