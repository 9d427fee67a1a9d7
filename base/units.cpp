// Units of ground acceleration.
#include "base/units.h"

#include <string>

namespace spectra::base {

namespace {

constexpr double standard_gravity = 9.80665;  // m/s2 in one g

// The length units that spectra in a unit are given in: m for g and m/s2.
enum class length { m, cm, mm };

// g and m/s2 give metres, cm/s2 and gal centimetres; mm/s2, and any value outside the cases, falls
// through to millimetres.
length length_of(unit u) {
  switch (u) {
    case unit::g:
    case unit::m_s2:
      return length::m;
    case unit::cm_s2:
    case unit::gal:
      return length::cm;
    case unit::mm_s2:
      break;
  }
  return length::mm;
}

// Returns metres in the length unit of `u`.
double si_length(unit u) {
  switch (length_of(u)) {
    case length::m:
      return 1.0;
    case length::cm:
      return 0.01;
    case length::mm:
      break;
  }
  return 0.001;
}

// Returns metres per second squared in one `u`: its length unit per second squared but for g.
double si_acceleration(unit u) { return u == unit::g ? standard_gravity : si_length(u); }

}  // namespace

// Matches exactly and in case, so "G" or " g" gives nothing here; header spellings go through
// parse_header_unit.
std::optional<unit> parse_unit(std::string_view text) {
  if (text == "g") return unit::g;
  if (text == "m/s2") return unit::m_s2;
  if (text == "cm/s2") return unit::cm_s2;
  if (text == "gal") return unit::gal;
  if (text == "mm/s2") return unit::mm_s2;
  return std::nullopt;
}

std::optional<unit> parse_header_unit(std::string_view text) {
  // Headers write the unit bare or in brackets, some with a full stop after it.
  while (!text.empty() && text.front() == '(') text.remove_prefix(1);
  // Strips only leading brackets and trailing closing brackets or punctuation: "(cm/s2)." becomes
  // "cm/s2", but spaces stay and make the text fail.
  while (!text.empty() && std::string_view(").,;:").find(text.back()) != std::string_view::npos)
    text.remove_suffix(1);
  // The longest accepted spelling, "MM/SEC**2", has nine bytes, so longer text is refused before
  // it is copied.
  if (text.size() > 16) return std::nullopt;
  std::string upper(text);
  for (char& c : upper) {
    // Only ASCII letters are raised; the UTF-8 bytes of a superscript two pass unchanged, which is
    // why the table below holds them raw after upper-case letters.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "G") return unit::g;
  if (upper == "GAL" || upper == "GALS") return unit::gal;
  // Splits at the first slash, so "CM/S/S" gives the length "CM" and the rest "S/S".
  const std::size_t slash = upper.find('/');
  if (slash == std::string::npos) return std::nullopt;
  const std::string_view per = std::string_view(upper).substr(slash + 1);
  constexpr std::string_view per_second_squared[] = {
      "S/S", "SEC/SEC", "S**2", "SEC**2", "S2", "SEC2", "S^2", "SEC^2", "S\xC2\xB2", "SEC\xC2\xB2"};
  bool squared = false;
  for (const std::string_view p : per_second_squared) squared = squared || per == p;
  if (!squared) return std::nullopt;
  const std::string_view length_text = std::string_view(upper).substr(0, slash);
  if (length_text == "M") return unit::m_s2;
  if (length_text == "CM") return unit::cm_s2;
  if (length_text == "MM") return unit::mm_s2;
  return std::nullopt;
}

std::string_view unit_name(unit u) {
  switch (u) {
    case unit::g:
      return "g";
    case unit::m_s2:
      return "m/s2";
    case unit::cm_s2:
      return "cm/s2";
    case unit::gal:
      return "gal";
    case unit::mm_s2:
      break;
  }
  return "mm/s2";
}

// Gal is folded into cm/s2 before comparing: gal and cm/s2 are the same, g and m/s2 are not.
bool same_unit(unit a, unit b) {
  const auto plain = [](unit u) { return u == unit::gal ? unit::cm_s2 : u; };
  return plain(a) == plain(b);
}

// Only an acceleration in g keeps g; its velocities and displacements use metres (m_s, m), and
// gal's columns are spelled as cm/s2's.
std::string_view column_unit(unit u, quantity q) {
  const length l = length_of(u);
  switch (q) {
    case quantity::acceleration:
      if (u == unit::g) return "g";
      return l == length::m ? "m_s2" : l == length::cm ? "cm_s2" : "mm_s2";
    case quantity::velocity:
      return l == length::m ? "m_s" : l == length::cm ? "cm_s" : "mm_s";
    case quantity::displacement:
      return l == length::m ? "m" : l == length::cm ? "cm" : "mm";
    case quantity::angle:
      break;
  }
  return "deg";
}

// Example, g to cm/s2: a = 9.80665, acceleration 9.80665 / 0.01 = 980.665, length 980.665. For g
// to g, acceleration is 1 but length is 9.80665, turning g·s into m/s.
factors conversion(unit in, unit out) {
  const double a = si_acceleration(in);
  return {a / si_acceleration(out), a / si_length(out)};
}

// Velocity and displacement share the length factor, since they differ from acceleration only by
// powers of seconds, which no unit here scales.
double factor_of(const factors& f, quantity q) {
  switch (q) {
    case quantity::acceleration:
      return f.acceleration;
    case quantity::velocity:
    case quantity::displacement:
      return f.length;
    case quantity::angle:
      break;
  }
  return 1.0;
}

}  // namespace spectra::base
