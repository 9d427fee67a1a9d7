// Units of acceleration and the factors that take spectra from the input's unit to the output's.
#pragma once

#include <optional>
#include <string_view>

namespace spectra::batch {

enum class unit { g, m_s2, cm_s2, gal, mm_s2 };

// Returns the unit spelled `text` (g, m/s2, cm/s2, gal, mm/s2), or nothing.
std::optional<unit> parse_unit(std::string_view text);

// Factors from spectra in the input's unit (acceleration, acceleration·s, acceleration·s²) to
// the output's: Sa and PSA in the output unit, Sv and PSV in its length unit per second, Sd in
// its length unit (m for g and m/s2, cm for cm/s2 and gal, mm for mm/s2).
struct factors {
  double acceleration = 1.0;
  double length = 1.0;  // for Sv, PSV and Sd
};

// Returns the factors from `in` to `out`; without either, spectra stay in the input's unit.
factors conversion(std::optional<unit> in, std::optional<unit> out);

}  // namespace spectra::batch
