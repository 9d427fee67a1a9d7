// Units of acceleration.
#include "batch/units.h"

namespace spectra::batch {

namespace {

constexpr double standard_gravity = 9.80665;  // m/s2 in one g

// Returns metres per second squared in one `u`.
double si_acceleration(unit u) {
  switch (u) {
    case unit::g:
      return standard_gravity;
    case unit::m_s2:
      return 1.0;
    case unit::cm_s2:
    case unit::gal:
      return 0.01;
    case unit::mm_s2:
      break;
  }
  return 0.001;
}

// Returns metres in the length unit that spectra in `u` are given in.
double si_length(unit u) {
  switch (u) {
    case unit::g:
    case unit::m_s2:
      return 1.0;
    case unit::cm_s2:
    case unit::gal:
      return 0.01;
    case unit::mm_s2:
      break;
  }
  return 0.001;
}

}  // namespace

std::optional<unit> parse_unit(std::string_view text) {
  if (text == "g") return unit::g;
  if (text == "m/s2") return unit::m_s2;
  if (text == "cm/s2") return unit::cm_s2;
  if (text == "gal") return unit::gal;
  if (text == "mm/s2") return unit::mm_s2;
  return std::nullopt;
}

factors conversion(std::optional<unit> in, std::optional<unit> out) {
  if (!in || !out) return {};
  const double a = si_acceleration(*in);
  return {a / si_acceleration(*out), a / si_length(*out)};
}

}  // namespace spectra::batch
