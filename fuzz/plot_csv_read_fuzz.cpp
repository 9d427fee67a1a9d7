// Fuzz target: spectra-plot's reader of spectrum tables and long CSVs on any bytes, whole and from
// a file in pieces, which must read alike.
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "plot/read.h"

namespace {

bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const spectra::plot::read_result r = spectra::plot::read_spectra(
      "f.csv", std::string_view(reinterpret_cast<const char*>(data), size));
  // What the drawing relies on: every curve's values as long as its periods.
  for (const spectra::plot::curve& c : r.curves) {
    for (const auto& [name, values] : c.value) {
      if (values.size() != c.period.size()) __builtin_trap();
    }
  }
  // The same bytes in a file, read in pieces of 1 to 16 bytes.
  static const int fd = memfd_create("f.csv", 0);
  if (fd < 0 || size == 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    return 0;
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  const spectra::plot::read_result p =
      spectra::plot::read_spectra_file(path, spectra::records::max_record_bytes, 1 + data[0] % 16);
  if (p.error.has_value() != r.error.has_value()) __builtin_trap();
  if (r.error) {
    if (p.error->line != r.error->line || p.error->what != r.error->what) __builtin_trap();
    return 0;
  }
  if (p.curves.size() != r.curves.size() || p.spectra != r.spectra) __builtin_trap();
  for (std::size_t k = 0; k < r.curves.size(); ++k) {
    const spectra::plot::curve &a = r.curves[k], &b = p.curves[k];
    if (a.record != b.record || !same(a.damping, b.damping) || a.period != b.period ||
        a.value.size() != b.value.size()) {
      __builtin_trap();
    }
    for (const auto& [name, values] : a.value) {
      const auto it = b.value.find(name);
      if (it == b.value.end() || it->second.size() != values.size()) __builtin_trap();
      for (std::size_t i = 0; i < values.size(); ++i) {
        if (!same(values[i], it->second[i])) __builtin_trap();
      }
    }
  }
  return 0;
}
