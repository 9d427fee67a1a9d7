// Fuzz target: the damping answer, then the output name that follows it, on any console input.
#include <cstddef>
#include <cstdint>

#include "fuzz/harness.h"
#include "io/answer_read.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  spectra::fuzz::feed_console(data, size);
  const spectra::io::fatal_to_caller catching;
  try {
    static_cast<void>(spectra::io::read_damping());
    std::array<char, spectra::io::name_length> name;
    spectra::io::read_name(name);
  } catch (const spectra::io::fatal_stop&) {
  }
  return 0;
}
