// Readers of the two CSV kinds and of target spectra.
#include "plot/read.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

#include "base/checksum.h"
#include "engine/kinds.h"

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
bool read_number(std::string_view text, double& v) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size();
}

// Tells whether `text` is digits with one point at most and a leading minus, at most 64
// characters: a number that read_number takes and that lies within drawable_limit, as
// spectra-batch writes most numbers, told without reading it.
bool plain_decimal(std::string_view text) {
  if (text.size() > 64) return false;
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  bool digit = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Tells whether a finite `v` is too large to be drawn; infinities and NaN are left out instead.
bool beyond_drawing(double v) { return std::isfinite(v) && std::fabs(v) > drawable_limit; }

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

const std::string too_large = " is beyond what can be drawn (magnitude above 1e100)";

// The interactive program's table: period(s), then n Acc, n Vel and n Dis columns, in a unit
// the file does not say.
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
  r.spectra = {"sa", "sv", "sd"};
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
    if (!read_number(trim(f[0]), t) || !std::isfinite(t)) {
      return failure(path, line_no, "period " + quoted(trim(f[0])) + " is no number");
    }
    if (beyond_drawing(t))
      return failure(path, line_no, "period " + quoted(trim(f[0])) + too_large);
    for (std::size_t k = 0; k < 3 * n; ++k) {
      const std::string_view field = trim(f[1 + k]);
      double v = nan;
      // Eight asterisks: a value of 100000 or more that did not fit its field.
      if (!all_stars(field) && !read_number(field, v)) {
        return failure(path, line_no,
                       "field " + std::to_string(k + 2) + " " + quoted(field) + " is no number");
      }
      if (beyond_drawing(v)) {
        return failure(path, line_no,
                       "field " + std::to_string(k + 2) + " " + quoted(field) + too_large);
      }
      r.curves[k % n].value[r.spectra[k / n]].push_back(v);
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

// What one column of a long CSV holds.
struct column {
  std::string spectrum;  // empty: a column the plot does not draw (the RotD angles)
};

// Reads the header of a long CSV: record,damping,period_s (or period) then spectra named
// bare or with their unit; fills `columns` and `r.spectra`, `r.units`; returns what is wrong.
std::string read_long_header(const std::vector<std::string_view>& head,
                             std::vector<column>& columns, read_result& r) {
  int named = 0, bare = 0;
  for (std::size_t i = 3; i < head.size(); ++i) {
    const std::string_view h = head[i];
    if (h.find('@') != std::string_view::npos) {
      return "a wide CSV (" + quoted(h) +
             "): spectra-plot reads the long layout (spectra-batch --layout long)";
    }
    if (h == "rotd00_angle" || h == "rotd100_angle" || h == "rotd00_angle_deg" ||
        h == "rotd100_angle_deg") {
      columns.push_back({});
      continue;
    }
    const auto cut = h.find('_');
    const std::optional<std::string> name = spectrum_name(h.substr(0, cut));
    if (!name) {
      return "column " + quoted(h) + " is no spectrum (" + engine::spectrum_names(", ") +
             ", rotdNN)";
    }
    for (const std::string& s : r.spectra) {
      if (s == *name) return "column " + quoted(h) + " appears twice";
    }
    const dimension d = dimension_of(*name);
    if (cut != std::string_view::npos) {
      const std::string u = column_unit(d, h.substr(cut + 1));
      if (u.empty()) return "column " + quoted(h) + " names no unit of its kind";
      std::string& known = r.units[static_cast<std::size_t>(d)];
      if (!known.empty() && known != u) return "columns in " + known + " and " + u;
      known = u;
      ++named;
    } else {
      ++bare;
    }
    columns.push_back({*name});
    r.spectra.push_back(*name);
  }
  if (named > 0 && bare > 0) return "some columns name their unit and some do not";
  if (r.spectra.empty()) return "a long CSV needs spectra after record,damping,period_s";
  return {};
}

// Returns the first comma or line end of `data` from `pos` on, `size` when none: eight bytes at
// a time, as a field of a long CSV (a name, a number) is mostly longer than that.
std::size_t separator(const char* data, std::size_t pos, std::size_t size) {
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    for (; pos + 8 <= size; pos += 8) {
      std::uint64_t x;
      std::memcpy(&x, data + pos, 8);
      const std::uint64_t comma = x ^ (ones * ','), end = x ^ (ones * '\n');
      // A byte's high bit marks a zero byte of comma or end; a false mark can only follow a true
      // one, so the lowest mark is the first separator.
      const std::uint64_t marks = (((comma - ones) & ~comma) | ((end - ones) & ~end)) & highs;
      if (marks != 0) return pos + static_cast<std::size_t>(std::countr_zero(marks) / 8);
    }
  }
  while (pos < size && data[pos] != ',' && data[pos] != '\n') ++pos;
  return pos;
}

// How a row's read ended.
enum class row_end { whole, unclosed_quote, cut };

// Splits one row of a long CSV into fields: unquoted fields are views of the bytes, quoted ones
// decoded into a store that keeps its texts from row to row.
class row_splitter {
 public:
  // Reads the row at `pos` of `bytes` into `fields`, past its line end; advances `line` over
  // quoted line ends. A row that runs to the end of `bytes` is cut there unless `last` says the
  // file ends there too.
  row_end next(std::string_view bytes, bool last, std::size_t& pos, long& line,
               std::vector<std::string_view>& fields) {
    fields.clear();
    used_ = 0;
    const char* const data = bytes.data();
    const std::size_t size = bytes.size();
    for (;;) {
      if (pos < size && data[pos] == '"') {
        if (used_ == store_.size()) store_.emplace_back();
        std::string& out = store_[used_++];
        if (!csv_field(bytes, pos, line, out)) return last ? row_end::unclosed_quote : row_end::cut;
        fields.push_back(out);
      } else {
        const std::size_t begin = pos;
        pos = separator(data, pos, size);
        std::size_t end = pos;
        if (end > begin && data[end - 1] == '\r') --end;
        fields.emplace_back(data + begin, end - begin);
      }
      if (pos >= size && !last) return row_end::cut;
      if (pos >= size || data[pos] == '\n') break;
      ++pos;  // the comma (or, after a closing quote, whatever stands there)
    }
    ++pos;
    ++line;
    return row_end::whole;
  }

 private:
  std::deque<std::string> store_;  // a deque: its texts stay where the views point
  std::size_t used_ = 0;
};

// Bytes held whole in memory, as a source of read_long.
struct whole_text {
  std::string_view bytes;
  std::string_view text() const { return bytes; }
  bool at_end() const { return true; }
  std::optional<input_error> more(std::size_t, std::size_t) { return std::nullopt; }
};

// spectra-batch's long CSV: record,damping,period_s then spectra and RotD columns, from `in`
// (whole_text or records::file_pieces, its first line whole in text()), its curves into `index`
// and its rows to `to`. One pass: rows of one curve follow each other, so the curve of the row
// before is tried first and the index finds the others.
template <class Source>
std::optional<input_error> read_long(const std::string& path, Source& in, std::size_t piece,
                                     curve_index& index, long_rows& to) {
  const auto fail = [&path](long line, std::string what) {
    return input_error{path, line, std::move(what)};
  };
  std::string_view bytes = in.text();
  const auto first_end = bytes.find('\n');
  const std::vector<std::string_view> head = split(trim(bytes.substr(0, first_end)), ',');
  read_result r;
  std::vector<column> columns;
  if (const std::string what = read_long_header(head, columns, r); !what.empty()) {
    return fail(1, what);
  }
  std::vector<std::string> spectra;
  for (const column& c : columns) spectra.push_back(c.spectrum);
  if (const std::string what = to.header(spectra, r); !what.empty()) return fail(1, what);
  index.begin_file(path);
  const std::size_t fields = head.size();
  std::size_t pos = first_end == std::string_view::npos ? bytes.size() : first_end + 1;
  long line = 2;
  row_splitter rows;
  std::vector<std::string_view> f;
  std::vector<double> v(fields);
  std::vector<char> empty(fields);
  // The values `to` uses; the other fields are only checked.
  std::vector<char> needed(fields, 1);
  for (std::size_t i = 3; i < fields; ++i) needed[i] = to.needs(i - 3);
  // The damping of the row before, as rows of one curve repeat it.
  std::string damping_text;
  double damping_value = nan;
  bool damping_known = false;
  std::size_t last = curve_index::none;  // the curve of the row before
  bool any = false;
  std::string what;
  // The rows up to the last line end; all of them at the file's end.
  const auto window_of = [&in](std::string_view b) {
    return in.at_end() ? b.size() : b.rfind('\n') + 1;
  };
  std::size_t window = window_of(bytes);
  for (;;) {
    const long start_line = line;
    const std::size_t start = pos;
    const row_end end =
        pos < window ? rows.next(bytes.substr(0, window), in.at_end(), pos, line, f) : row_end::cut;
    if (end == row_end::cut) {
      if (in.at_end()) break;
      if (const std::optional<input_error> e = in.more(bytes.size() - start, piece)) return e;
      bytes = in.text();
      window = window_of(bytes);
      pos = 0;
      line = start_line;
      continue;
    }
    if (end == row_end::unclosed_quote) {
      return fail(start_line, "a quoted field without its closing quote");
    }
    if (f.size() == 1 && trim(f[0]).empty()) continue;
    if (f.size() != fields) {
      return fail(start_line, std::to_string(f.size()) + " fields where the header has " +
                                  std::to_string(fields));
    }
    for (std::size_t i = 1; i < f.size(); ++i) {
      const std::string_view text = trim(f[i]);
      v[i] = nan;
      // An empty field: a spectrum this record does not have.
      empty[i] = i >= 3 && text.empty();
      if (empty[i] || (!needed[i] && plain_decimal(text))) continue;
      if (i == 1 && damping_known && text == damping_text) {
        v[i] = damping_value;
        continue;
      }
      const char* kind = i == 1 ? "damping" : i == 2 ? "period" : "value";
      if (!read_number(text, v[i])) {
        return fail(start_line, std::string(kind) + " " + quoted(text) + " is no number");
      }
      if (beyond_drawing(v[i])) {
        return fail(start_line, std::string(kind) + " " + quoted(text) + too_large);
      }
      if (i == 1) {
        damping_text = text;
        damping_value = v[i];
        damping_known = true;
      }
    }
    const double damping = v[1], period = v[2];
    if (!std::isfinite(damping) || !std::isfinite(period) || period < 0) {
      return fail(start_line, "damping or period not a finite number, or period below 0");
    }
    if (last == curve_index::none || index.record(last) != f[0] || index.damping(last) != damping) {
      bool added = false;
      last = index.find_or_add(f[0], damping, start_line, added, what);
      if (last == curve_index::none) return fail(start_line, what);
      if (added) to.curve(last);
    }
    any = true;
    double& before = index.last_period(last);
    if (!(period > before)) {
      return fail(start_line, "periods of record " + quoted(f[0]) + " not increasing");
    }
    before = period;
    to.row(last, period, v.data() + 3, empty.data() + 3);
  }
  if (!any) return fail(2, "no data lines after the header");
  return std::nullopt;
}

// Keeps every curve of a file whole, with its periods and the spectra it has.
class curves_of final : public long_rows {
 public:
  curves_of(read_result& r, const curve_index& index) : r_(r), index_(index) {}

  std::string header(const std::vector<std::string>& columns, const read_result& head) override {
    columns_ = columns;
    r_.spectra = head.spectra;
    r_.units = head.units;
    return {};
  }

  bool needs(std::size_t column) const override { return !columns_[column].empty(); }

  void curve(std::size_t id) override {
    assert(id == r_.curves.size());
    // As many periods as the curve before, as a database computed on one grid has.
    const std::size_t expected = r_.curves.empty() ? 0 : r_.curves[last_].period.size();
    plot::curve c;
    c.record = index_.record(id);
    c.damping = index_.damping(id);
    c.period.reserve(expected);
    r_.curves.push_back(std::move(c));
    values_.emplace_back(columns_.size());
    filled_.emplace_back(columns_.size(), 0);
  }

  void row(std::size_t id, double period, const double* values, const char* empty) override {
    last_ = id;
    plot::curve& c = r_.curves[id];
    c.period.push_back(period);
    // A column stays empty until its first filled field (a pair's line has no Sa), then takes
    // NaN for the rows before.
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (columns_[i].empty() || (!filled_[id][i] && empty[i])) continue;
      std::vector<double>& to = values_[id][i];
      if (!filled_[id][i]) {
        filled_[id][i] = 1;
        to.reserve(c.period.capacity());
        to.assign(c.period.size() - 1, nan);
      }
      to.push_back(values[i]);
    }
  }

  // Gives each curve the spectra it has.
  void finish() {
    for (std::size_t k = 0; k < r_.curves.size(); ++k) {
      for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (!columns_[i].empty() && filled_[k][i]) {
          r_.curves[k].value[columns_[i]] = std::move(values_[k][i]);
        }
      }
    }
  }

 private:
  read_result& r_;
  const curve_index& index_;
  std::vector<std::string> columns_;
  // Per curve and column: its values, and whether any of its fields was filled.
  std::vector<std::vector<std::vector<double>>> values_;
  std::vector<std::vector<char>> filled_;
  std::size_t last_ = 0;  // the curve of the row before
};

// Reads a long CSV from `in` into the curves of a read_result.
template <class Source>
read_result read_long_curves(const std::string& path, Source& in, std::size_t piece) {
  read_result r;
  curve_index index;
  curves_of to(r, index);
  if (std::optional<input_error> e = read_long(path, in, piece, index, to)) {
    read_result failed;
    failed.error = std::move(e);
    return failed;
  }
  to.finish();
  return r;
}

// Tells whether the first line `head` opens a long CSV.
bool long_header(std::string_view head) {
  return head.substr(0, 24) == "record,damping,period_s," ||
         head.substr(0, 22) == "record,damping,period,";
}

// ---------------------------------------------------------------- target spectra

// The words of `line` that may be units: runs of letters, digits and / _ * ^ (and bytes of
// UTF-8 such as the ² of s²).
std::vector<std::string_view> unit_words(std::string_view line) {
  std::vector<std::string_view> words;
  const auto part = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '*' ||
           c == '^' || static_cast<unsigned char>(c) >= 0x80;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && !part(line[i])) ++i;
    const std::size_t b = i;
    while (i < line.size() && part(line[i])) ++i;
    if (i > b) words.push_back(line.substr(b, i - b));
  }
  return words;
}

// Adds the acceleration units `line` names (Sa [g], sa_cm_s2, in m/s2) to `units`.
void units_named(std::string_view line, std::vector<std::string>& units) {
  for (const std::string_view w : unit_words(line)) {
    std::string u = acceleration_unit(w);
    const auto cut = w.find('_');
    if (u.empty() && cut != std::string_view::npos) u = acceleration_unit(w.substr(cut + 1));
    if (!u.empty() && std::find(units.begin(), units.end(), u) == units.end()) units.push_back(u);
  }
}

// Finds the damping `line` states next to a word for it (5 % damping, damping = 0.02, xi: 5%);
// returns false with `what` set when it states one that is no damping ratio.
bool damping_named(std::string_view line, std::optional<double>& h, std::string& what) {
  std::string s(line);
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto is_number = [](char c) {
    return std::isdigit(static_cast<unsigned char>(c)) || c == '.';
  };
  for (const char* key : {"damping", "damped", "xi", "zeta", "\xce\xbe"}) {
    const std::string k = key;
    for (std::size_t at = s.find(k); at != std::string::npos; at = s.find(k, at + 1)) {
      const bool word_start = at == 0 || !std::isalpha(static_cast<unsigned char>(s[at - 1]));
      const std::size_t after = at + k.size();
      const bool word_end =
          after >= s.size() || !std::isalpha(static_cast<unsigned char>(s[after]));
      if (!word_start || !word_end) continue;
      // A number after the word, past blanks, '=' and ':'; else one before it, past blanks and '-'.
      std::size_t b = after;
      const auto skip = [&] {
        while (b < s.size() && (s[b] == ' ' || s[b] == '=' || s[b] == ':' || s[b] == '\t')) ++b;
      };
      skip();
      if (s.compare(b, 5, "ratio") == 0) {
        b += 5;
        skip();
      }
      std::size_t e = b;
      while (e < s.size() && is_number(s[e])) ++e;
      if (e == b) {
        e = at;
        while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '-' || s[e - 1] == '\t')) --e;
        bool percent_before = e > 0 && s[e - 1] == '%';
        if (percent_before) {
          --e;
          while (e > 0 && s[e - 1] == ' ') --e;
        }
        b = e;
        while (b > 0 && is_number(s[b - 1])) --b;
        if (b == e) continue;
      }
      double v = 0;
      if (!read_number(std::string_view(s).substr(b, e - b), v)) continue;
      std::size_t p = e;
      while (p < s.size() && s[p] == ' ') ++p;
      const bool percent = p < s.size() && s[p] == '%';
      const std::string text(line.substr(b, e - b));
      if (percent) {
        v /= 100;
      } else if (!(v < 1)) {
        what = "damping " + text + " without %: write " + text + " % or " + "a ratio below 1";
        return false;
      }
      if (!(v >= 0 && v < 1)) {
        what = "damping " + text + (percent ? " %" : "") + " is not from 0 to below 1";
        return false;
      }
      if (h && *h != v) {
        what = "two dampings stated";
        return false;
      }
      h = v;
    }
  }
  return true;
}

}  // namespace

read_result read_spectra(const std::string& path, std::string_view bytes) {
  if (bytes.empty()) return failure(path, 1, "empty file");
  const std::string_view head = bytes.substr(0, bytes.find('\n'));
  if (long_header(head)) {
    whole_text in{bytes};
    return read_long_curves(path, in, 0);
  }
  if (trim(head.substr(0, head.find(','))) == "period(s)") return read_table(path, lines_of(bytes));
  if (head.substr(0, 15) == "record,damping," && head.find('@') != std::string_view::npos) {
    return failure(path, 1,
                   "a wide CSV: spectra-plot reads the long layout (spectra-batch --layout long)");
  }
  return failure(path, 1,
                 "neither a spectrum table (period(s),Acc,...) nor a long CSV "
                 "(record,damping,period_s,...)");
}

namespace {

// Opens the file at `path` and reads its first line whole, to tell the kind; returns the error.
std::optional<input_error> open_spectra(const std::string& path, std::size_t limit,
                                        std::size_t piece, records::file_pieces& in) {
  std::optional<input_error> e = in.open(path, limit);
  if (!e) e = in.more(0, piece);
  while (!e && in.text().find('\n') == std::string_view::npos && !in.at_end()) {
    e = in.more(in.text().size(), piece);
  }
  return e;
}

// Reads the rest of `in` after its text(): the kinds other than the long CSV are small, held whole.
std::optional<input_error> rest_of(records::file_pieces& in, std::size_t piece,
                                   std::string& whole) {
  whole = in.text();
  while (!in.at_end()) {
    if (std::optional<input_error> more = in.more(0, piece)) return more;
    whole += in.text();
  }
  return std::nullopt;
}

bool opens_long(const records::file_pieces& in) {
  return long_header(in.text().substr(0, in.text().find('\n')));
}

}  // namespace

read_result read_spectra_file(const std::string& path, std::size_t limit, std::size_t piece) {
  const auto failed = [](const input_error& e) {
    read_result r;
    r.error = e;
    return r;
  };
  records::file_pieces in;
  if (const std::optional<input_error> e = open_spectra(path, limit, piece, in)) return failed(*e);
  if (opens_long(in)) return read_long_curves(path, in, piece);
  std::string whole;
  if (const std::optional<input_error> e = rest_of(in, piece, whole)) return failed(*e);
  return read_spectra(path, whole);
}

std::optional<input_error> read_spectra_rows(const std::string& path, curve_index& index,
                                             long_rows& to, std::size_t limit, std::size_t piece) {
  records::file_pieces in;
  if (std::optional<input_error> e = open_spectra(path, limit, piece, in)) return e;
  if (opens_long(in)) return read_long(path, in, piece, index, to);
  std::string whole;
  if (std::optional<input_error> e = rest_of(in, piece, whole)) return e;
  read_result r = read_spectra(path, whole);
  if (r.error) return r.error;
  // A spectrum table, told as the rows of its curves.
  if (const std::string what = to.header(r.spectra, r); !what.empty()) {
    return input_error{path, 1, what};
  }
  index.begin_file(path);
  std::vector<double> v(r.spectra.size());
  const std::vector<char> empty(r.spectra.size(), 0);
  std::string what;
  for (const curve& c : r.curves) {
    bool added = false;
    const std::size_t id = index.find_or_add(c.record, c.damping, 2, added, what);
    if (id == curve_index::none) return input_error{path, 2, what};
    to.curve(id);
    for (std::size_t j = 0; j < c.period.size(); ++j) {
      for (std::size_t i = 0; i < v.size(); ++i) v[i] = c.value.at(r.spectra[i])[j];
      index.last_period(id) = c.period[j];
      to.row(id, c.period[j], v.data(), empty.data());
    }
  }
  return std::nullopt;
}

void curve_index::begin_file(const std::string& path) { paths_.push_back(path); }

std::size_t curve_index::find_or_add(std::string_view record, double damping, long line,
                                     bool& added, std::string& what) {
  added = false;
  const auto file = static_cast<std::uint32_t>(paths_.empty() ? 0 : paths_.size() - 1);
  if (slots_.empty()) slots_.assign(1024, 0);
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = base::fnv1a(record) & mask;
  for (; slots_[at] != 0; at = (at + 1) & mask) {
    std::size_t id = slots_[at] - 1;
    if (this->record(id) != record) continue;
    if (curves_[id].file != file) {
      what = "record " + quoted(record) + " also in " + paths_[curves_[id].file] + ":" +
             std::to_string(curves_[id].line);
      return none;
    }
    // Another damping of a known record: the rest of its chain, or a new link.
    for (;;) {
      if (curves_[id].damping == damping) return id;
      if (curves_[id].same_name == 0) break;
      id = curves_[id].same_name - 1;
    }
    curves_[id].same_name = static_cast<std::uint32_t>(curves_.size() + 1);
    break;
  }
  const bool new_name = slots_[at] == 0;
  entry e;
  e.name_at = names_.size();
  e.name_size = static_cast<std::uint32_t>(record.size());
  e.file = file;
  e.damping = damping;
  e.last_period = -std::numeric_limits<double>::infinity();
  e.line = line;
  names_.append(record);
  curves_.push_back(e);
  added = true;
  if (new_name) {
    slots_[at] = static_cast<std::uint32_t>(curves_.size());
    // At most half full, so that probes stay short.
    if (2 * ++names_used_ > slots_.size()) grow();
  }
  return curves_.size() - 1;
}

void curve_index::grow() {
  std::vector<std::uint32_t> old(slots_.size() * 2, 0);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint32_t head : old) {
    if (head == 0) continue;
    std::size_t at = base::fnv1a(record(head - 1)) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = head;
  }
}

target_result read_target(const std::string& path, std::string_view bytes,
                          const std::string& given) {
  target_result r;
  r.target.name = path;
  const auto fail = [&](long line, std::string what) {
    r.error = input_error{path, line, std::move(what)};
    return r;
  };
  const std::vector<std::string_view> lines = lines_of(bytes);
  bool header_seen = false;
  std::vector<std::string> units;
  long unit_line = 0;
  std::optional<double> damping;
  const auto words = [&](std::string_view s, long line_no) {
    const std::size_t before = units.size();
    units_named(s, units);
    if (units.size() > before && unit_line == 0) unit_line = line_no;
    std::string what;
    if (!damping_named(s, damping, what)) {
      r.error = input_error{path, line_no, what};
      return false;
    }
    return true;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const long line_no = static_cast<long>(i) + 1;
    const std::string_view s = trim(lines[i]);
    if (s.empty()) continue;
    if (s[0] == '#') {
      if (!words(s.substr(1), line_no)) return r;
      continue;
    }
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
    const bool numeric = f.size() == 2 && read_number(f[0], t) && read_number(f[1], v);
    if (!numeric && !header_seen && r.target.period.empty()) {
      header_seen = true;
      if (!words(s, line_no)) return r;
      continue;
    }
    header_seen = true;
    if (!numeric) return fail(line_no, "needs two numbers: a period in s and a value");
    if (!(t >= 0) || !std::isfinite(t))
      return fail(line_no, "period " + quoted(f[0]) + " is below 0 s or not finite");
    if (beyond_drawing(t)) return fail(line_no, "period " + quoted(f[0]) + too_large);
    if (!std::isfinite(v)) return fail(line_no, "value " + quoted(f[1]) + " is not finite");
    if (beyond_drawing(v)) return fail(line_no, "value " + quoted(f[1]) + too_large);
    if (!r.target.period.empty() && !(t > r.target.period.back())) {
      return fail(line_no, "periods not increasing");
    }
    if (t == 0) r.target.zero_period_line = line_no;
    r.target.period.push_back(t);
    r.target.value.push_back(v);
  }
  if (r.target.period.size() < 2) return fail(0, "a target needs two points or more");
  if (units.size() > 1 && given.empty()) {
    return fail(unit_line, "names two units (" + units[0] + ", " + units[1] +
                               "): give one as --target FILE:UNIT");
  }
  if (units.size() == 1 && !given.empty() && units[0] != given) {
    return fail(unit_line, "names " + units[0] + " where --target says " + given);
  }
  r.target.unit = !given.empty() ? given : units.empty() ? "" : units[0];
  if (damping) r.target.damping = *damping;
  return r;
}

}  // namespace spectra::plot
