// Fuzz target: the table read with the plain-row reader, its buffer refilled in pieces of a size
// the first byte chooses, and the read in chunks of a size it chooses too, each against the
// free-form read alone on the same bytes. Any difference in a value's bits, the row count, the
// step, the end mark or the diagnostic is a finding.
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
  const auto free_form_alone = spectra::fuzz::read_table_bytes(bytes, 0, {false, false});
  const auto with_plain_rows = spectra::fuzz::read_table_bytes(bytes, piece, {true, false});
  // Chunks of 1 to 97 bytes, windows of 1 to 8 chunks and more: most lines span a chunk
  // boundary, many chunks hold several lines, and lines span windows too.
  const std::size_t chunk = data[0] % 97u + 1u;
  const std::size_t window = chunk * (data[0] % 8u + 1u) + data[0] % 5u;
  const auto in_chunks =
      spectra::fuzz::read_table_bytes(bytes, piece, {true, true, chunk, window, 3});
  const auto differs = [&](const spectra::fuzz::table_outcome& got, const char* how) {
    if (same(got, free_form_alone)) return;
    std::fprintf(
        stderr,
        "%s differs from the free-form read (pieces of %zu, chunks of %zu, window of %zu): nn %d / "
        "%d, \"%s\" / \"%s\"\n",
        how, piece, chunk, window, got.result.nn, free_form_alone.result.nn, got.diagnostic.c_str(),
        free_form_alone.diagnostic.c_str());
    __builtin_trap();
  };
  differs(with_plain_rows, "the plain-row read");
  differs(in_chunks, "the read in chunks");
  return 0;
}
