// Period grids of spectra-batch: the interactive program's, log-spaced, a list, or a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace spectra::batch {

// Periods that a --periods text names, or why it names none.
struct period_grid {
  std::vector<double> periods;
  std::string error;  // empty when the text was good
};

// Returns the periods that `text` names: "legacy" (j × 0.005 s, j = 10 to 3000: the stored single
// products when `single`, j / 200 in double otherwise), "log:MIN:MAX:N" (MIN·(MAX/MIN)^(i/(N−1)),
// both ends exact), a comma list, or "@FILE" (one period a line; blank lines and # comments
// skipped). `file_text` supplies the bytes of FILE.
period_grid parse_periods(std::string_view text, bool single,
                          std::string (*file_text)(const std::string& path, std::string& error));

}  // namespace spectra::batch
