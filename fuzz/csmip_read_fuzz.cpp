// Fuzz target: the CSMIP reader on any bytes, in double and in single.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/channels_check.h"
#include "records/csmip.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const records::precision p :
       {records::precision::double_precision, records::precision::single}) {
    fuzz::check_channels(records::read_csmip(bytes, "r.V2", p), bytes, p, "r.V2");
  }
  std::string why;
  records::is_csmip(bytes, why);
  return 0;
}
