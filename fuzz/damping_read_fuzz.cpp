// Fuzz target: the damping answer, then the output name that follows it, on any console input;
// the damping guessed from the input held beforehand must be the one read, or none where the read
// fails (all of the input is held here).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "fuzz/harness.h"
#include "io/answer_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  spectra::fuzz::feed_console(data, size);
  const std::optional<float> guess = spectra::io::waiting_damping();
  std::optional<float> h;
  const spectra::io::fatal_to_caller catching;
  try {
    h = spectra::io::read_damping();
    std::array<char, spectra::io::name_length> name;
    spectra::io::read_name(name);
  } catch (const spectra::io::fatal_stop&) {
  }
  if (guess.has_value() != h.has_value()) std::abort();
  if (guess && std::bit_cast<std::uint32_t>(*guess) != std::bit_cast<std::uint32_t>(*h))
    std::abort();
  return 0;
}
