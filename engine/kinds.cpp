// The spectrum kinds.
#include "engine/kinds.h"

#include <iterator>

namespace spectra::engine {

namespace {

// Checks that each row's id equals its index, so that kind_of can index spectrum_kinds directly by
// the enum.
constexpr bool rows_in_order() {
  for (std::size_t i = 0; i < std::size(spectrum_kinds); ++i) {
    if (static_cast<std::size_t>(spectrum_kinds[i].id) != i) return false;
  }
  return true;
}
static_assert(rows_in_order(), "kind_of indexes the table by the enum");

}  // namespace

// Exact, case-sensitive match over the table: "psa" gives spectrum::psa, "PSA" gives nothing.
std::optional<spectrum> find_spectrum(std::string_view name) {
  for (const spectrum_kind& k : spectrum_kinds) {
    if (k.name == name) return k.id;
  }
  return std::nullopt;
}

}  // namespace spectra::engine
