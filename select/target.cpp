// Target spectra: the built-in design spectra by their codes' formulas, and target files.
#include "select/target.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include "plot/read.h"
#include "plot/units.h"

namespace spectra::select {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Accepts a text only when it reads whole as one finite number. from_chars must use every
// character, so "0.25g", " 1" and "+1" fail, and isfinite refuses "inf" and "nan", which
// from_chars would read.
bool number(std::string_view text, double& v) {
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
}

// The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values, which
// toupper does not take.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string shortest(double v) {
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, end);
}

// The KEY=VALUE items after the colon of a built-in target; a bare word is a flag.
struct item {
  std::string key, value;
  bool used = false;
};

// Splits on commas. Each piece's text before its first '=' is the key, in upper case. The rest is
// the value, kept in its case, and it is empty for a bare flag. For example,
// "SDS=1.0,sd1=0.6,mcer" gives {SDS,"1.0"}, {SD1,"0.6"} and {MCER,""}. An empty text or a trailing
// comma yields an item with an empty key, which unused then reports.
std::vector<item> items_of(std::string_view text) {
  std::vector<item> items;
  for (;;) {
    const auto end = text.find(',');
    const std::string_view s = text.substr(0, end);
    const auto eq = s.find('=');
    items.push_back({upper(s.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : std::string(s.substr(eq + 1))});
    if (end == std::string_view::npos) return items;
    text.remove_prefix(end + 1);
  }
}

// Finds the one item named `key`; returns what is wrong, empty when none is.
std::string find(std::vector<item>& items, const char* key, const item*& found) {
  // Marks each item with the key as used, so that unused later skips them. A second match ends
  // with "given twice". `found` points into `items`, so the vector must not grow while it is held.
  found = nullptr;
  for (item& i : items) {
    if (i.key != key) continue;
    if (found) return std::string(key) + " given twice";
    i.used = true;
    found = &i;
  }
  return {};
}

// Reads the number of item `key`, above 0 and at most `most` (beyond any site, and far from
// overflow); returns what is wrong, empty when none is.
std::string positive(std::vector<item>& items, const char* key, double most, const char* unit,
                     double& v) {
  const item* i = nullptr;
  if (std::string what = find(items, key, i); !what.empty()) return what;
  // Example: "SDS=0" fails the range test and gives "SDS='0' is no number above 0 and up to 100
  // g".
  if (!i) return std::string("needs ") + key + "=";
  if (!number(i->value, v) || !(v > 0 && v <= most)) {
    return std::string(key) + "='" + i->value + "' is no number above 0 and up to " +
           shortest(most) + " " + unit;
  }
  return {};
}

// Must run after every find of the target: it reports the first item that no find claimed, so a
// misspelt key such as "SS=1" is an error instead of being passed over.
std::string unused(const std::vector<item>& items, const char* expected) {
  for (const item& i : items) {
    if (!i.used) return "'" + i.key + "' is none of " + expected;
  }
  return {};
}

target_result asce7_target(std::string_view text) {
  const std::string syntax = "asce7:SDS=...,SD1=...,TL=...[,mcer]";
  std::vector<item> items = items_of(text);
  asce7_parameters p;
  struct number_item {
    const char* key;
    double* v;
    double most;
    const char* unit;
  };
  // Each entry writes through its pointer into `p`, so the three numbers are read in the order
  // SDS, SD1, TL. The first failure is the one reported.
  for (const number_item& n : {number_item{"SDS", &p.sds, 100, "g"},
                               {"SD1", &p.sd1, 100, "g"},
                               {"TL", &p.tl, 1000, "s"}}) {
    if (std::string what = positive(items, n.key, n.most, n.unit, *n.v); !what.empty()) {
      return {{}, syntax + ": " + what};
    }
  }

  const item* mcer = nullptr;
  if (std::string what = find(items, "MCER", mcer); !what.empty())
    return {{}, syntax + ": " + what};
  // mcer is a bare flag, so "mcer=1" is refused.
  if (mcer && !mcer->value.empty()) return {{}, syntax + ": mcer takes no value"};
  p.mcer = mcer != nullptr;
  if (std::string what = unused(items, "SDS, SD1, TL, mcer"); !what.empty()) {
    return {{}, syntax + ": " + what};
  }
  // TS = SD1/SDS must come before TL for the four branches to follow each other.
  if (!(p.sd1 / p.sds < p.tl)) {
    return {{}, syntax + ": TS = SD1/SDS = " + shortest(p.sd1 / p.sds) + " s is not below TL"};
  }
  target t;
  t.from = target::kind::asce7;
  t.unit = "g";
  t.asce7 = p;
  t.label = std::string(p.mcer ? "ASCE 7-16 MCER (1.5 x design)" : "ASCE 7-16 design") +
            ", SDS = " + shortest(p.sds) + " g, SD1 = " + shortest(p.sd1) +
            " g, TL = " + shortest(p.tl) + " s";
  return {t, {}};
}

target_result ec8_target(std::string_view text) {
  const std::string syntax = "ec8:TYPE=1|2,GROUND=A..E,AG=...UNIT[,XI=5]";
  std::vector<item> items = items_of(text);
  const item* type = nullptr;
  const item* ground = nullptr;
  const item* ag = nullptr;
  const item* xi = nullptr;
  for (const auto& [key, i] :
       {std::pair{"TYPE", &type}, {"GROUND", &ground}, {"AG", &ag}, {"XI", &xi}}) {
    if (std::string what = find(items, key, *i); !what.empty()) return {{}, syntax + ": " + what};
    // Only XI may be left out. The other three keys each need an item.
    if (!*i && std::string_view(key) != "XI") return {{}, syntax + ": needs " + key + "="};
  }
  if (std::string what = unused(items, "TYPE, GROUND, AG, XI"); !what.empty()) {
    return {{}, syntax + ": " + what};
  }
  // TYPE must be exactly "1" or "2", so "01" is refused, while GROUND is taken in either case.
  if (type->value != "1" && type->value != "2") {
    return {{}, syntax + ": TYPE='" + type->value + "' is neither 1 nor 2"};
  }
  const std::string g = upper(ground->value);
  if (g.size() != 1 || g[0] < 'A' || g[0] > 'E') {
    return {{}, syntax + ": GROUND='" + ground->value + "' is none of A, B, C, D, E"};
  }
  // TYPE and GROUND have just been held to the ranges that ec8_table checks, so `p` holds a value
  // and the dereferences below are on a filled optional.
  std::optional<ec8_parameters> p = ec8_table(type->value == "1" ? 1 : 2, g[0]);
  // AG: a number and its unit, as 0.25g or 2.45m/s2.
  const std::string& a = ag->value;
  // Takes the leading run of characters that can belong to a number. With "2.45m/s2" it stops at
  // 'm' with cut = 4.
  std::size_t cut = 0;
  while (cut < a.size() && (std::isdigit(static_cast<unsigned char>(a[cut])) || a[cut] == '.' ||
                            a[cut] == 'e' || a[cut] == 'E' || a[cut] == '-' || a[cut] == '+')) {
    ++cut;
  }
  // An exponent's letter is no unit: back off where the number does not read whole.
  double v = 0;
  while (cut > 0 && !number(std::string_view(a).substr(0, cut), v)) --cut;
  std::size_t from = cut;
  while (from < a.size() && a[from] == ' ') ++from;
  const std::string unit = plot::acceleration_unit(std::string_view(a).substr(from));
  // cut reaches 0 when no leading text reads as a number, as with "g". v > 0 refuses zero and
  // negative values.
  if (cut == 0 || !(v > 0)) return {{}, syntax + ": AG='" + a + "' is no number above 0"};
  if (unit.empty()) {
    return {{}, syntax + ": AG='" + a + "' needs its unit, e.g. AG=0.25g or AG=2.45m/s2"};
  }
  // The bound is checked in g, whatever unit AG came in, and the negated form also refuses a NaN
  // product.
  if (!(v * *plot::factor(unit, "g") <= 100)) {
    return {{}, syntax + ": AG='" + a + "' is above 100 g"};
  }
  // ag keeps AG's own unit, and the target takes that unit, so factor stays 1 and the values come
  // out in it.
  p->ag = v;
  if (xi) {
    if (!number(xi->value, p->xi) || !(p->xi >= 0 && p->xi < 100)) {
      return {{}, syntax + ": XI='" + xi->value + "' is no damping in percent from 0 to below 100"};
    }
  }
  // Example: XI=5 gives eta = 1. XI=30 gives sqrt(10/35) = 0.535, which is raised to 0.55.
  p->eta = std::max(std::sqrt(10 / (5 + p->xi)), 0.55);
  target t;
  t.from = target::kind::ec8;
  t.unit = unit;
  t.damping = p->xi / 100;
  t.ec8 = *p;
  t.label = "EN 1998-1 Type " + type->value + ", ground " + g + ", ag = " + shortest(v) + " " +
            unit + ", " + shortest(p->xi) + " % damping";
  return {t, {}};
}

}  // namespace

// Rows are picked by type - 1 and ground - 'A'. For example, Type 1, ground C gives S = 1.15, TB =
// 0.2, TC = 0.6 and TD = 2.0. ag, xi and eta keep their defaults for the caller to set.
std::optional<ec8_parameters> ec8_table(int type, char ground) {
  // EN 1998-1:2004 Table 3.2 (Type 1) and Table 3.3 (Type 2): S, TB, TC, TD.
  static constexpr double table[2][5][4] = {
      {{1.0, 0.15, 0.4, 2.0},
       {1.2, 0.15, 0.5, 2.0},
       {1.15, 0.20, 0.6, 2.0},
       {1.35, 0.20, 0.8, 2.0},
       {1.4, 0.15, 0.5, 2.0}},
      {{1.0, 0.05, 0.25, 1.2},
       {1.35, 0.05, 0.25, 1.2},
       {1.5, 0.10, 0.25, 1.2},
       {1.8, 0.10, 0.30, 1.2},
       {1.6, 0.05, 0.25, 1.2}},
  };
  if ((type != 1 && type != 2) || ground < 'A' || ground > 'E') return std::nullopt;
  const double* row = table[type - 1][ground - 'A'];
  ec8_parameters p;
  p.type = type;
  p.ground = ground;
  p.s = row[0];
  p.tb = row[1];
  p.tc = row[2];
  p.td = row[3];
  return p;
}

double target::at(double T) const {
  // The negated tests also send a NaN period to NaN.
  if (!(T >= 0) || !(T <= longest())) return nan;
  double v = nan;
  switch (from) {
    case kind::file:
      v = plot::interpolate(file, T);
      break;
    case kind::asce7: {
      const asce7_parameters& p = asce7;
      // Example with SDS=1.0, SD1=0.6 and TL=8: T0 = 0.12 s and TS = 0.6 s. T=0.06 gives 1.0 x
      // (0.4 + 0.3) = 0.7, T=1 gives 0.6, and T=10 gives 0.6 x 8/100 = 0.048. mcer then multiplies
      // each of these by 1.5.
      const double T0 = 0.2 * p.sd1 / p.sds, TS = p.sd1 / p.sds;
      v = T < T0      ? p.sds * (0.4 + 0.6 * T / T0)
          : T <= TS   ? p.sds
          : T <= p.tl ? p.sd1 / T
                      : p.sd1 * p.tl / (T * T);
      if (p.mcer) v *= 1.5;
      break;
    }
    case kind::ec8: {
      const ec8_parameters& p = ec8;
      // Example with ag=0.25, S=1.15, eta=1, TC=0.6 and TD=2: top = 0.71875. T=0 gives ag S =
      // 0.2875, T=1 gives 0.43125, and T=3 gives 0.71875 x 0.6 x 2/9 = 0.0958.
      const double top = p.ag * p.s * p.eta * 2.5;
      v = T <= p.tb   ? p.ag * p.s * (1 + T / p.tb * (p.eta * 2.5 - 1))
          : T <= p.tc ? top
          : T <= p.td ? top * p.tc / T
                      : top * p.tc * p.td / (T * T);
      break;
    }
  }
  // The factor from convert is applied last and to every kind, so all three answer in `unit`.
  return v * factor;
}

double target::longest() const {
  switch (from) {
    case kind::file:
      return file.period.empty() ? 0 : file.period.back();
    case kind::asce7:
      // The ASCE branch for periods past TL has no end, so at() gives a value for every T from 0
      // up.
      return std::numeric_limits<double>::infinity();
    case kind::ec8:
      return ec8_longest_period;
  }
  return 0;
}

std::vector<double> target::corners() const {
  switch (from) {
    case kind::file:
      return file.period;
    case kind::asce7:
      // The list stops at TL, although the spectrum goes on beyond it.
      return {0, 0.2 * asce7.sd1 / asce7.sds, asce7.sd1 / asce7.sds, asce7.tl};
    case kind::ec8:
      return {0, ec8.tb, ec8.tc, ec8.td, ec8_longest_period};
  }
  return {};
}

bool target::convert(const std::string& to) {
  // The same unit needs no factor. Otherwise factors compound: g to m/s2 and then to cm/s2
  // multiplies both into factor. An unknown pair changes nothing.
  if (to == unit) return true;
  const std::optional<double> k = plot::factor(unit, to);
  if (!k) return false;
  factor *= *k;
  unit = to;
  return true;
}

bool is_builtin(std::string_view definition) {
  // The prefixes are case-sensitive, so "ASCE7:" is no built-in. substr shortens its count on a
  // short text, so a view shorter than the prefix compares as unequal.
  return definition.substr(0, 6) == "asce7:" || definition.substr(0, 4) == "ec8:";
}

target_result builtin_target(std::string_view definition) {
  if (definition.substr(0, 6) == "asce7:") return asce7_target(definition.substr(6));
  if (definition.substr(0, 4) == "ec8:") return ec8_target(definition.substr(4));
  return {{},
          std::string("'").append(definition) + "' names no built-in target (asce7:..., ec8:...)"};
}

target_result file_target(const std::string& path, std::string_view bytes,
                          const std::string& unit) {
  plot::target_result r = plot::read_target(path, bytes, unit);
  if (r.error) return {{}, plot::error_text(*r.error)};
  target t;
  t.from = target::kind::file;
  t.unit = r.target.unit;
  t.damping = r.target.damping;
  // For a path without '/', rfind gives npos, and npos + 1 is 0, so the whole path becomes the
  // label.
  t.label = "target: " + path.substr(path.rfind('/') + 1);
  t.file = std::move(r.target);
  return {t, {}};
}

}  // namespace spectra::select
