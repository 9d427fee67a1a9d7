// Units of the spectra a plot draws, spelled and converted through base/units.
#include "plot/units.h"

#include <cctype>

#include "base/units.h"

namespace spectra::plot {

namespace {

constexpr base::unit units[] = {base::unit::g, base::unit::m_s2, base::unit::cm_s2,
                                base::unit::mm_s2};

base::quantity quantity_of(dimension d) {
  return d == dimension::acceleration ? base::quantity::acceleration
         : d == dimension::velocity   ? base::quantity::velocity
                                      : base::quantity::displacement;
}

// Returns the acceleration unit whose spectra are given in the unit `u` of `d` (the length
// units' m/s2, cm/s2, mm/s2 for m/s and m, ...).
std::optional<base::unit> unit_of(dimension d, const std::string& u) {
  for (const base::unit a : units) {
    if (a == base::unit::g && d != dimension::acceleration) continue;
    if (units_of_acceleration(base::unit_name(a))->at(static_cast<std::size_t>(d)) == u) return a;
  }
  return std::nullopt;
}

}  // namespace

std::string acceleration_unit(std::string_view text) {
  std::optional<base::unit> u = base::parse_unit(text);
  if (!u) u = base::parse_header_unit(text);
  for (const base::unit a : units) {
    if (!u && text == base::column_unit(a, base::quantity::acceleration)) u = a;
  }
  if (!u) return {};
  return std::string(base::unit_name(*u == base::unit::gal ? base::unit::cm_s2 : *u));
}

std::string column_unit(dimension d, std::string_view suffix) {
  for (const base::unit a : units) {
    if (suffix == base::column_unit(a, quantity_of(d))) {
      return units_of_acceleration(base::unit_name(a))->at(static_cast<std::size_t>(d));
    }
  }
  return {};
}

std::optional<unit_set> units_of_acceleration(std::string_view acc) {
  const std::optional<base::unit> u = base::parse_unit(acc);
  if (!u) return std::nullopt;
  std::string velocity(base::column_unit(*u, base::quantity::velocity));
  for (char& c : velocity) c = c == '_' ? '/' : c;  // m_s as m/s
  const base::unit plain = *u == base::unit::gal ? base::unit::cm_s2 : *u;
  return unit_set{std::string(base::unit_name(plain)), velocity,
                  std::string(base::column_unit(*u, base::quantity::displacement))};
}

std::optional<double> factor(const std::string& from, const std::string& to) {
  if (from == to && !from.empty()) return 1.0;
  const std::optional<base::unit> a = base::parse_unit(from), b = base::parse_unit(to);
  if (a && b) return base::conversion(*a, *b).acceleration;
  for (const dimension d : {dimension::velocity, dimension::displacement}) {
    const std::optional<base::unit> la = unit_of(d, from), lb = unit_of(d, to);
    // From an acceleration unit of the length `la` its length factor is that length's in SI.
    if (la && lb) return base::conversion(*la, *lb).length;
  }
  return std::nullopt;
}

std::string unit_text(std::string_view unit) {
  std::string out;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    // A 2 or 3 right after a letter is a power: s2, in2.
    const char c = unit[i];
    const bool after_letter = i > 0 && std::isalpha(static_cast<unsigned char>(unit[i - 1]));
    const bool ends_word =
        i + 1 == unit.size() || !std::isalnum(static_cast<unsigned char>(unit[i + 1]));
    if (after_letter && ends_word && (c == '2' || c == '3')) {
      out += c == '2' ? "\u00b2" : "\u00b3";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace spectra::plot
