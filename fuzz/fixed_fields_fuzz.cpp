// Fuzz target: the fixed-width fields that the COSMOS, CSMIP and GeoNet readers share, on any
// bytes: the first byte picks the field width and count, the rest is the block.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/records_check.h"
#include "records/fixed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra::records;
  if (size == 0) return 0;
  const int width = 1 + data[0] % 16;
  const std::size_t count = data[0] / 16 * 7;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (const auto f = detail::parse_fortran_format(bytes)) {
    spectra::fuzz::require(f->per_line > 0 && f->width > 0);
  }
  detail::field_integer(bytes);
  detail::leading_integer(bytes);
  const std::string_view t = detail::trim(bytes);
  spectra::fuzz::require(t.size() <= bytes.size());
  const std::string path = "r.txt";
  for (const bool single : {false, true}) {
    detail::line_reader lines(bytes);
    std::vector<double> values;
    if (!detail::read_values(lines, count, width, values, single, path, "values")) {
      spectra::fuzz::require(values.size() == count);
      for (const double v : values) spectra::fuzz::require(std::isfinite(v));
    }
  }
  detail::line_reader lines(bytes);
  std::vector<std::string_view> fields;
  if (!detail::read_fields(lines, count, width, fields, path, "fields")) {
    spectra::fuzz::require(fields.size() == count);
  }
  return 0;
}
