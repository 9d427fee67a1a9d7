// Units of the spectra a plot draws: their spellings in files and options, factors between
// them, and how an axis shows them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace spectra::plot {

// What a spectrum measures; its unit follows from that.
enum class dimension { acceleration, velocity, displacement };
inline constexpr int dimensions = 3;

// The unit of each dimension, spelled g, m/s2, cm/s2, mm/s2; m/s, cm/s, mm/s; m, cm, mm (or as
// given with -u ACC:VEL:DIS); empty where nothing says it.
using unit_set = std::array<std::string, dimensions>;

// Returns the acceleration unit `text` names in one of its usual spellings (g, m/s2, M/S/S,
// cm/s**2, gal, mm_s2, ...), as g, m/s2, cm/s2 or mm/s2; empty when it names none.
std::string acceleration_unit(std::string_view text);

// Returns the unit of `d` that the column suffix `suffix` names as spectra-batch writes it
// (g, m_s2, cm_s2, mm_s2; m_s, cm_s, mm_s; m, cm, mm), spelled as in unit_set; empty when none.
std::string column_unit(dimension d, std::string_view suffix);

// Returns the units spectra-batch gives Sv, PSV and Sd next to acceleration unit `acc`, or
// nothing when `acc` is none of g, m/s2, cm/s2, gal, mm/s2.
std::optional<unit_set> units_of_acceleration(std::string_view acc);

// Returns the factor taking values in unit `from` to unit `to` of the same dimension, 1 when
// they are spelled alike, nothing when either is unknown.
std::optional<double> factor(const std::string& from, const std::string& to);

// Returns `unit` as an axis shows it: squares as superscripts (cm/s2 as cm/s²).
std::string unit_text(std::string_view unit);

}  // namespace spectra::plot
