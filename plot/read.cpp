// Readers of the two CSV kinds and of target spectra.
#include "plot/read.h"

#include <charconv>
#include <cmath>
#include <map>
#include <utility>

namespace spectra::plot {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Reads a number; `inf` and `nan` in any case and sign are numbers too.
bool number(std::string_view text, double& v) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size();
}

// Splits the bytes into lines without their line ends.
std::vector<std::string_view> lines_of(std::string_view bytes) {
  std::vector<std::string_view> lines;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    lines.push_back(bytes.substr(0, end));
    if (end == std::string_view::npos) break;
    bytes.remove_prefix(end + 1);
  }
  return lines;
}

std::vector<std::string_view> split(std::string_view line, char sep) {
  std::vector<std::string_view> items;
  for (;;) {
    const auto end = line.find(sep);
    items.push_back(line.substr(0, end));
    if (end == std::string_view::npos) return items;
    line.remove_prefix(end + 1);
  }
}

std::string quoted(std::string_view s) {
  std::string out = "'";
  out.append(s.substr(0, 40));
  out.append(s.size() > 40 ? "...'" : "'");
  return out;
}

read_result failure(const std::string& path, long line, std::string what) {
  read_result r;
  r.error = input_error{path, line, std::move(what)};
  return r;
}

bool all_stars(std::string_view s) {
  return !s.empty() && s.find_first_not_of('*') == std::string_view::npos;
}

// The interactive program's table: period(s), then n Acc, n Vel and n Dis columns.
read_result read_table(const std::string& path, const std::vector<std::string_view>& lines) {
  const std::vector<std::string_view> head = split(lines[0], ',');
  const std::size_t n = (head.size() - 1) / 3;
  bool ok = head.size() >= 4 && (head.size() - 1) % 3 == 0;
  for (std::size_t i = 1; ok && i < head.size(); ++i) {
    const char* want = i <= n ? "Acc" : i <= 2 * n ? "Vel" : "Dis";
    ok = trim(head[i]) == want;
  }
  if (!ok) {
    return failure(path, 1,
                   "a spectrum table needs period(s) and as many Acc, Vel and Dis columns");
  }
  read_result r;
  r.has[static_cast<int>(quantity::sa)] = true;
  r.has[static_cast<int>(quantity::sv)] = true;
  r.has[static_cast<int>(quantity::sd)] = true;
  r.curves.resize(n);
  for (std::size_t k = 0; k < n; ++k) r.curves[k].record = "record " + std::to_string(k + 1);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const long line_no = static_cast<long>(i) + 1;
    if (trim(lines[i]).empty()) continue;
    const std::vector<std::string_view> f = split(lines[i], ',');
    if (f.size() != 1 + 3 * n) {
      return failure(
          path, line_no,
          std::to_string(f.size()) + " fields where the header has " + std::to_string(1 + 3 * n));
    }
    double t = 0;
    if (!number(trim(f[0]), t) || !std::isfinite(t)) {
      return failure(path, line_no, "period " + quoted(trim(f[0])) + " is no number");
    }
    for (std::size_t k = 0; k < 3 * n; ++k) {
      const std::string_view field = trim(f[1 + k]);
      double v = nan;
      // Eight asterisks: a value of 100000 or more that did not fit its field.
      if (!all_stars(field) && !number(field, v)) {
        return failure(path, line_no,
                       "field " + std::to_string(k + 2) + " " + quoted(field) + " is no number");
      }
      curve& c = r.curves[k % n];
      c.value[k / n].push_back(v);
    }
    for (curve& c : r.curves) c.period.push_back(t);
  }
  if (r.curves[0].period.empty()) return failure(path, 2, "no data lines after the header");
  return r;
}

// Reads one RFC 4180 field from `s` at `pos`; advances `line` over quoted line ends.
bool csv_field(std::string_view s, std::size_t& pos, long& line, std::string& out) {
  out.clear();
  if (pos < s.size() && s[pos] == '"') {
    ++pos;
    for (;;) {
      if (pos >= s.size()) return false;
      const char c = s[pos++];
      if (c == '"') {
        if (pos < s.size() && s[pos] == '"') {
          out += '"';
          ++pos;
        } else {
          return true;
        }
      } else {
        if (c == '\n') ++line;
        out += c;
      }
    }
  }
  while (pos < s.size() && s[pos] != ',' && s[pos] != '\n') out += s[pos++];
  if (!out.empty() && out.back() == '\r') out.pop_back();
  return true;
}

// spectra-batch's long CSV: record,damping,period then some of sa,sv,sd,psa,psv in that order.
read_result read_long(const std::string& path, std::string_view bytes) {
  const auto first_end = bytes.find('\n');
  const std::vector<std::string_view> head = split(trim(bytes.substr(0, first_end)), ',');
  std::vector<int> columns;
  bool ok = head.size() >= 4;
  for (std::size_t i = 3; ok && i < head.size(); ++i) {
    int k = 0;
    while (k < quantities && head[i] != quantity_names[static_cast<std::size_t>(k)]) ++k;
    ok = k < quantities && (columns.empty() || k > columns.back());
    columns.push_back(k);
  }
  if (!ok) {
    return failure(path, 1,
                   "after record,damping,period a long CSV needs some of sa,sv,sd,psa,psv in "
                   "that order");
  }
  read_result r;
  for (const int k : columns) r.has[static_cast<std::size_t>(k)] = true;
  std::map<std::pair<std::string, double>, std::size_t> index;
  std::size_t pos = first_end == std::string_view::npos ? bytes.size() : first_end + 1;
  long line = 2;
  std::vector<std::string> f;
  std::string field;
  while (pos < bytes.size()) {
    const long start_line = line;
    f.clear();
    for (;;) {
      if (!csv_field(bytes, pos, line, field)) {
        return failure(path, start_line, "a quoted field without its closing quote");
      }
      f.push_back(field);
      if (pos >= bytes.size() || bytes[pos] == '\n') break;
      ++pos;  // the comma
    }
    ++pos;
    ++line;
    if (f.size() == 1 && trim(f[0]).empty()) continue;
    if (f.size() != head.size()) {
      return failure(
          path, start_line,
          std::to_string(f.size()) + " fields where the header has " + std::to_string(head.size()));
    }
    double v[3 + quantities] = {};
    for (std::size_t i = 1; i < f.size(); ++i) {
      if (!number(trim(f[i]), v[i])) {
        return failure(path, start_line,
                       std::string(i == 1   ? "damping"
                                   : i == 2 ? "period"
                                            : "value") +
                           " " + quoted(trim(f[i])) + " is no number");
      }
    }
    const double damping = v[1], period = v[2];
    if (!std::isfinite(damping) || !std::isfinite(period) || period < 0) {
      return failure(path, start_line, "damping or period not a finite number, or period below 0");
    }
    const auto [it, added] = index.try_emplace({f[0], damping}, r.curves.size());
    if (added) {
      curve c;
      c.record = f[0];
      c.damping = damping;
      r.curves.push_back(std::move(c));
    }
    curve& c = r.curves[it->second];
    if (!c.period.empty() && !(period > c.period.back())) {
      return failure(path, start_line, "periods of record " + quoted(f[0]) + " not increasing");
    }
    c.period.push_back(period);
    for (std::size_t i = 0; i < columns.size(); ++i) {
      c.value[static_cast<std::size_t>(columns[i])].push_back(v[3 + i]);
    }
  }
  if (r.curves.empty()) return failure(path, 2, "no data lines after the header");
  return r;
}

}  // namespace

std::string error_text(const input_error& e) {
  return e.line > 0 ? e.path + ":" + std::to_string(e.line) + ": " + e.what
                    : e.path + ": " + e.what;
}

read_result read_spectra(const std::string& path, std::string_view bytes) {
  if (bytes.empty()) return failure(path, 1, "empty file");
  const std::string_view head = bytes.substr(0, bytes.find('\n'));
  if (head.substr(0, 22) == "record,damping,period,") return read_long(path, bytes);
  if (trim(head.substr(0, head.find(','))) == "period(s)") return read_table(path, lines_of(bytes));
  return failure(path, 1,
                 "neither a spectrum table (period(s),Acc,...) nor a long CSV "
                 "(record,damping,period,...)");
}

target_result read_target(const std::string& path, std::string_view bytes) {
  target_result r;
  r.target.name = path;
  const auto fail = [&](long line, std::string what) {
    r.error = input_error{path, line, std::move(what)};
    return r;
  };
  const std::vector<std::string_view> lines = lines_of(bytes);
  bool seen = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const long line_no = static_cast<long>(i) + 1;
    const std::string_view s = trim(lines[i]);
    if (s.empty() || s[0] == '#') continue;
    std::vector<std::string_view> f;
    std::size_t p = 0;
    while (p < s.size()) {
      const auto b = s.find_first_not_of(" \t,;", p);
      if (b == std::string_view::npos) break;
      const auto e = s.find_first_of(" \t,;", b);
      f.push_back(s.substr(b, e == std::string_view::npos ? std::string_view::npos : e - b));
      p = e == std::string_view::npos ? s.size() : e;
    }
    double t = 0, v = 0;
    const bool numeric = f.size() == 2 && number(f[0], t) && number(f[1], v);
    if (!numeric && !seen && r.target.period.empty()) {
      seen = true;  // a header line
      continue;
    }
    seen = true;
    if (!numeric) return fail(line_no, "needs two numbers: a period in s and a value");
    if (!(t > 0) || !std::isfinite(t))
      return fail(line_no, "period " + quoted(f[0]) + " is not above 0 s");
    if (!std::isfinite(v)) return fail(line_no, "value " + quoted(f[1]) + " is not finite");
    if (!r.target.period.empty() && !(t > r.target.period.back())) {
      return fail(line_no, "periods not increasing");
    }
    r.target.period.push_back(t);
    r.target.value.push_back(v);
  }
  if (r.target.period.size() < 2) return fail(0, "a target needs two points or more");
  return r;
}

}  // namespace spectra::plot
