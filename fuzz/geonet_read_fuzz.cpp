// Fuzz target: the GeoNet reader on any bytes, in double and in single.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/channels_check.h"
#include "records/geonet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const records::precision p :
       {records::precision::double_precision, records::precision::single}) {
    fuzz::check_channels(records::read_geonet(bytes, "r.V2A", p), bytes, p, "r.V2A");
  }
  std::string why;
  records::is_geonet(bytes, why);
  return 0;
}
