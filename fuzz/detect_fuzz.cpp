// Fuzz target: detection by content and the reader it chooses, as a file read with no format
// given: when no format fits, each says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/detect.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  const records::format_entry* f = records::detect(bytes, why);
  fuzz::require(f == records::detect(bytes));
  const records::precision p = records::precision::double_precision;
  if (f == nullptr) {
    // Each format, in the table's order, says why it does not fit.
    std::size_t at = 0;
    for (const records::format_entry& e : records::formats()) {
      const std::string label = (at == 0 ? "not " : "; not ") + std::string(e.label) + ": ";
      at = why.find(label, at);
      fuzz::require(at != std::string::npos);
      at += label.size();
    }
    return 0;
  }
  // A table's read gives its 21 records; every other format one record a channel.
  const records::read_options o{0.01, base::unit::g, p};
  fuzz::check_outcome(f->read(bytes, "r.txt", o), bytes, p, f->name == "table" ? 21 : 0);
  return 0;
}
