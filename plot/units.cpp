// Units of the spectra a plot draws.
#include "plot/units.h"

#include <cctype>

namespace spectra::plot {

namespace {

constexpr double standard_gravity = 9.80665;  // m/s2 in one g

// Returns `s` in lower case.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Returns the unit in SI units (m/s2, m/s or m) of a unit spelled as in unit_set.
std::optional<double> si(std::string_view u) {
  if (u == "g") return standard_gravity;
  if (u == "m/s2" || u == "m/s" || u == "m") return 1.0;
  if (u == "cm/s2" || u == "cm/s" || u == "cm") return 0.01;
  if (u == "mm/s2" || u == "mm/s" || u == "mm") return 0.001;
  return std::nullopt;
}

}  // namespace

std::string acceleration_unit(std::string_view text) {
  std::string s = lower(text);
  if (s == "g") return "g";
  if (s == "gal") return "cm/s2";
  // Every spelling of "per second squared" becomes "/s2".
  for (const char* tail : {"/s/s", "/sec/sec", "/s**2", "/sec**2", "/s^2", "/sec^2", "/sec2",
                           "/s\u00b2", "/sec\u00b2", "_s2"}) {
    const std::string t = tail;
    if (s.size() > t.size() && s.compare(s.size() - t.size(), t.size(), t) == 0) {
      s = s.substr(0, s.size() - t.size()) + "/s2";
      break;
    }
  }
  if (s == "m/s2" || s == "cm/s2" || s == "mm/s2") return s;
  return {};
}

std::string column_unit(dimension d, std::string_view suffix) {
  const auto is = [&](const char* a, const char* b, const char* c) {
    return suffix == a ? std::string(a) : suffix == b ? std::string(b) : suffix == c ? c : "";
  };
  std::string u;
  switch (d) {
    case dimension::acceleration:
      if (suffix == "g") return "g";
      u = is("m_s2", "cm_s2", "mm_s2");
      break;
    case dimension::velocity:
      u = is("m_s", "cm_s", "mm_s");
      break;
    case dimension::displacement:
      return is("m", "cm", "mm");
  }
  for (char& c : u) c = c == '_' ? '/' : c;
  return u;
}

std::optional<unit_set> units_of_acceleration(std::string_view acc) {
  const std::string_view length = acc == "g" || acc == "m/s2"      ? "m"
                                  : acc == "cm/s2" || acc == "gal" ? "cm"
                                  : acc == "mm/s2"                 ? "mm"
                                                                   : "";
  if (length.empty()) return std::nullopt;
  const std::string a = acc == "gal" ? "cm/s2" : std::string(acc);
  return unit_set{a, std::string(length) + "/s", std::string(length)};
}

std::optional<double> factor(const std::string& from, const std::string& to) {
  if (from == to && !from.empty()) return 1.0;
  const auto a = si(from), b = si(to);
  if (!a || !b) return std::nullopt;
  return *a / *b;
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
