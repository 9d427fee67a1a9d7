// Units of ground acceleration: their spellings on the command line, in record headers and in
// column names, the units of the quantities derived from them, and the factors between them.
#pragma once

#include <optional>
#include <string_view>

namespace spectra::base {

enum class unit { g, m_s2, cm_s2, gal, mm_s2 };

// What a value measures, which decides the unit it is given in.
enum class quantity { acceleration, velocity, displacement, angle };

// The command line's spellings, for messages.
inline constexpr std::string_view unit_names = "g, m/s2, cm/s2, gal, mm/s2";

// Returns the unit spelled `text` as the command line spells it (g, m/s2, cm/s2, gal, mm/s2), or
// nothing.
std::optional<unit> parse_unit(std::string_view text);

// Returns the unit a record's header names in `text`, in any case: G; CM/S/S, CM/SEC/SEC,
// CM/S**2, CM/S2, CM/S^2 and the same in M and MM; GAL. Nothing for any other text.
std::optional<unit> parse_header_unit(std::string_view text);

// Returns the command line's spelling of `u`.
std::string_view unit_name(unit u);

// Says whether `a` and `b` are one unit under two names (gal and cm/s2) or the same.
bool same_unit(unit a, unit b);

// Returns the unit, as column names spell it, of a quantity `q` derived from accelerations in
// `u`: the acceleration's (g, m_s2, cm_s2 for cm/s2 and gal, mm_s2), its length unit per second
// (m_s, cm_s, mm_s) or plain (m, cm, mm); deg for angles.
std::string_view column_unit(unit u, quantity q);

// Factors from spectra in one unit (acceleration, acceleration·s, acceleration·s²) to another's:
// accelerations in that unit, velocities and displacements in its length unit per second and
// plain (m for g and m/s2, cm for cm/s2 and gal, mm for mm/s2).
struct factors {
  double acceleration = 1.0;
  double length = 1.0;  // for velocities and displacements
};

// Returns the factors from spectra of records in `in` to `out`.
factors conversion(unit in, unit out);

// Returns the factor of quantity `q` in `f`; angles are never scaled.
double factor_of(const factors& f, quantity q);

}  // namespace spectra::base
