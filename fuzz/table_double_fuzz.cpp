// Fuzz target: the accelerogram table read in double against the interactive program's read in
// single. The same syntax gives the same errors, the same rows and labels, and values that round
// to the single ones; the double read may refuse besides only times that are not even, and may
// read values that single precision cannot hold.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/table.h"

namespace {

bool refuses_times(const std::string& what) {
  return what.starts_with("uneven sampling: ") || what.starts_with("times do not increase: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using spectra::records::precision;
  using spectra::records::read_table_records;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const spectra::records::read_result s = read_table_records(bytes, "t.txt", precision::single);
  const spectra::records::read_result d =
      read_table_records(bytes, "t.txt", precision::double_precision);
  if (s.error) {
    // A value beyond single precision is refused in single only; double may read it.
    if (s.error->what.find("out of range for single precision") != std::string::npos) return 0;
    if (!d.error || d.error->what != s.error->what || d.error->line != s.error->line)
      __builtin_trap();
    return 0;
  }
  if (d.error) {
    if (!refuses_times(d.error->what) || d.error->line < 1) __builtin_trap();
    return 0;
  }
  if (s.records.size() != d.records.size()) __builtin_trap();
  for (std::size_t j = 0; j < s.records.size(); ++j) {
    const auto& a = s.records[j];
    const auto& b = d.records[j];
    if (a.name != b.name || a.acc.size() != b.acc.size() || !(b.dt > 0)) __builtin_trap();
    for (std::size_t i = 0; i < a.acc.size(); ++i) {
      const auto single = static_cast<float>(b.acc[i]);
      if (std::bit_cast<std::uint32_t>(single) !=
          std::bit_cast<std::uint32_t>(static_cast<float>(a.acc[i])))
        __builtin_trap();
    }
  }
  return 0;
}
