// Fuzz target: spectra-batch's period parser. The first byte picks single or double precision,
// the bytes up to the first line feed are the --periods text, the rest the bytes of any @FILE.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>

#include "batch/periods.h"
#include "engine/engine.h"

namespace {

std::string_view file_bytes;

std::string file_text(const std::string& path, std::string& error) {
  if (path == "missing") error = "No such file or directory";
  return std::string(file_bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool single = (data[0] & 1) != 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t lf = rest.find('\n');
  const std::string_view text = rest.substr(0, lf);
  file_bytes = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
  const spectra::batch::period_grid g = spectra::batch::parse_periods(text, single, file_text);
  // What the run relies on: periods or an error, never both; each period in the range, once;
  // at most the cap; an error about a file names it.
  if (g.error.empty() == g.periods.empty()) __builtin_trap();
  if (g.periods.size() > spectra::batch::max_periods) __builtin_trap();
  if (g.in_file && g.error.empty()) __builtin_trap();
  std::unordered_set<double> seen;
  const auto mode =
      single ? spectra::engine::precision::single : spectra::engine::precision::double_precision;
  for (const double t : g.periods) {
    if (!spectra::engine::period_out_of_range(t, mode).empty()) __builtin_trap();
    if (!seen.insert(t).second) __builtin_trap();
  }
  return 0;
}
