// Period grids of spectra-batch: named grids, log-spaced, numbers, files, and lists of them.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace spectra::batch {

// Most periods a run takes: a grid is held per record and damping of every call, so that a
// runaway count must stop before it takes the memory.
inline constexpr std::size_t max_periods = 10000;

// Under the single rule, periods above this are said to lose more than 1e-4 against double.
inline constexpr double single_warned_above = 5.0;

// Periods that a --periods text names, or why it names none.
struct period_grid {
  std::vector<double> periods;
  std::string error;     // empty when the text was good
  bool in_file = false;  // the error begins with PATH:LINE of a period file
  std::string note;      // said once on standard error when not empty
};

// Returns the 111 periods of the NGA-West2 database, in seconds, increasing.
std::span<const double> nga_periods();

// Returns the periods that `text` names: a comma list whose items are numbers (a leading + is
// allowed; 0 gives the peak ground acceleration), "nga", "legacy" (j × 0.005 s, j = 10 to 3000:
// the stored single products when `single`, j / 200 in double otherwise), "log:MIN:MAX:N"
// (MIN·(MAX/MIN)^(i/(N−1)) for i = 0 to N − 1, N whole, both ends exact) or "@FILE" (periods one
// a line, or the first column of two; blank lines, # comments and one header line skipped). A
// period named again is dropped. `file_text` supplies the bytes of FILE.
period_grid parse_periods(std::string_view text, bool single,
                          std::string (*file_text)(const std::string& path, std::string& error));

}  // namespace spectra::batch
