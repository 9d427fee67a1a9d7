// Fuzz target: the table read with the plain-row reader, its buffer refilled in pieces of a size
// the first byte chooses, against the free-form read alone on the same bytes. Any difference in
// a value's bits, the row count, the step, the end mark or the diagnostic is a finding.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "fuzz/harness.h"

namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

bool same(const spectra::fuzz::table_outcome& a, const spectra::fuzz::table_outcome& b) {
  if (a.diagnostic != b.diagnostic) return false;
  if (a.result.nn != b.result.nn || bits(a.result.dt) != bits(b.result.dt)) return false;
  if (a.at_end != b.at_end) return false;
  for (std::size_t i = 0; i < a.time.size(); ++i) {
    if (bits(a.time[i]) != bits(b.time[i])) return false;
    for (std::size_t j = 0; j < a.ddy.size(); ++j) {
      if (bits(a.ddy[j][i]) != bits(b.ddy[j][i])) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Pieces of 1 to 128 bytes, where every line meets a buffer end, or of whole half kilobytes.
  const std::size_t piece = data[0] < 128 ? data[0] + 1u : (data[0] - 127u) * 512u;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto with_plain_rows = spectra::fuzz::read_table_bytes(bytes, piece, true);
  const auto free_form_alone = spectra::fuzz::read_table_bytes(bytes, 0, false);
  if (!same(with_plain_rows, free_form_alone)) {
    std::fprintf(stderr,
                 "the two reads differ (pieces of %zu bytes): nn %d / %d, \"%s\" / \"%s\"\n", piece,
                 with_plain_rows.result.nn, free_form_alone.result.nn,
                 with_plain_rows.diagnostic.c_str(), free_form_alone.diagnostic.c_str());
    __builtin_trap();
  }
  return 0;
}
