// Readers of the two CSV kinds (spectrum table, long CSV) and of target spectra.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plot/data.h"

namespace spectra::plot {

// The curves of one CSV, which quantities it holds, or the error that stopped its read.
struct read_result {
  std::vector<curve> curves;
  std::array<bool, quantities> has{};
  std::optional<input_error> error;
};

// Reads `bytes` of the file `path`, telling the spectrum table from the long CSV by the header.
read_result read_spectra(const std::string& path, std::string_view bytes);

// The target spectrum of one file, or the error that stopped its read.
struct target_result {
  target_spectrum target;
  std::optional<input_error> error;
};

// Reads a two-column (period, value) text; blank lines, lines from '#' and a header line are
// skipped.
target_result read_target(const std::string& path, std::string_view bytes);

}  // namespace spectra::plot
