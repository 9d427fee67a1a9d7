// The reader of PEER NGA .AT2 acceleration records.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Reads the .AT2 record in `bytes` (the file `path`): four header lines, then NPTS values in g;
// refuses velocity and displacement files.
read_result read_at2(std::string_view bytes, const std::string& path);

}  // namespace spectra::records
