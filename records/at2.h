// The reader of PEER NGA .AT2 acceleration records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/units.h"
#include "records/record.h"

namespace spectra::records {

// The sample count and interval an AT2 header gives.
struct at2_size {
  long npts = 0;
  double dt = 0.0;
};

// Reads NPTS and DT from `line` in any spelling of the database (`NPTS=  16396, DT=   0.005 SEC`,
// `NPTS=   7814, DT=   .0050 SEC,`, `  7814    0.0050    NPTS, DT`); returns nothing when the
// line holds none of them. The values are not checked.
std::optional<at2_size> parse_npts_dt(std::string_view line);

// What line 3 of an AT2 header says of the record's unit.
struct header_unit {
  std::optional<base::unit> unit;  // the unit it names, when we know it
  std::string_view text;           // the unit as written; empty when the line names none
};

// Reads the unit that `line`, line 3 of an AT2 header, names: the word after "UNITS OF" (`IN
// UNITS OF G`, `IN UNITS OF CM/SEC/SEC`), else the first of its words that is a unit.
header_unit parse_unit_line(std::string_view line);

// Reads the .AT2 record in `bytes` (the file `path`): four header lines, the third naming the
// unit, then NPTS values in it; refuses velocity and displacement files. A header naming no unit
// we know is refused unless `unstated`, the unit given for records whose file states none, is
// given: then the record states none.
read_result read_at2(std::string_view bytes, const std::string& path,
                     std::optional<base::unit> unstated = std::nullopt,
                     precision p = precision::double_precision);

// Says whether `bytes` are an AT2 file: NPTS and DT in one of the first four lines, under a header
// of words; else sets `why`.
bool is_at2(std::string_view bytes, std::string& why);

// Returns the unit that line 3 of the AT2 header in `head` names, when we know it.
std::optional<base::unit> at2_head_unit(std::string_view head);

}  // namespace spectra::records
