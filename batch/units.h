// The units of a run, settled before any record is computed: the output unit that every record is
// converted to, from the units the files state and -u IN:OUT.
#pragma once

#include <optional>
#include <string>

#include "base/units.h"
#include "batch/options.h"
#include "records/record.h"

namespace spectra::batch {

struct unit_plan {
  std::optional<base::unit> out;  // every record converted to it; nothing: all in an unknown unit
  bool unknown = false;           // the records' unit is unknown: spectra stay in it
  std::string refusal;            // not empty: the run stops before computing, with status 2
};

// Settles the units of the run of `o`, reading the first lines of every file of the list, on
// `threads` threads, when the units files state may differ. Files that cannot be read, and AT2
// headers naming no unit we know without -u IN, are left to the read to report.
unit_plan plan_units(const options& o, int threads);

// Returns the unit of `rec`: the one its file states, else -u IN, else nothing.
std::optional<base::unit> unit_of(const records::record& rec, const options& o);

// Returns the note, once for the file of `rec`, that its own unit overrides -u IN, or nothing.
std::optional<std::string> overridden_note(const records::record& rec, const options& o);

// Returns the note for a run whose records' unit is unknown.
std::string unknown_unit_note();

}  // namespace spectra::batch
