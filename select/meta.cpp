// Metadata of records: PEER names, the metadata CSV and --where.
#include "select/meta.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace spectra::select {

namespace {

// Strips spaces and tabs at both ends and a carriage return at the end, so lines of a CRLF file,
// which read_meta splits on '\n' only, lose their '\r'.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// Each char goes through unsigned char, since std::tolower of a negative value other than EOF is
// undefined.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// std::from_chars takes no leading '+', so one is dropped first; the whole text must parse to a
// finite value, so '+7' gives 7 while '', '+', '6.5x' and 'inf' fail.
bool number(std::string_view text, double& v) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  return ec == std::errc() && end == text.data() + text.size() && std::isfinite(v);
}

// Quotes at most 40 characters for messages: a 50-character text becomes its first 40 after a
// quote, ending in ...' instead of '.
std::string quoted(std::string_view s) {
  std::string out = "'";
  out.append(s.substr(0, 40));
  out.append(s.size() > 40 ? "...'" : "'");
  return out;
}

// Splits one line into fields; a field in double quotes may hold commas and "" for a quote.
// Returns false for a quote left open.
bool fields_of(std::string_view line, std::vector<std::string>& out) {
  out.clear();
  std::size_t i = 0;
  for (;;) {
    std::string f;
    // In a quoted field a doubled quote gives one quote, and whatever follows the closing quote up
    // to the next comma is appended, so "a"b,c gives ab and c.
    if (i < line.size() && line[i] == '"') {
      ++i;
      for (;;) {
        if (i >= line.size()) return false;
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') {
            f += '"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        f += line[i++];
      }
      while (i < line.size() && line[i] != ',') f += line[i++];
    } else {
      while (i < line.size() && line[i] != ',') f += line[i++];
    }
    // Every field is trimmed, quoted ones included, so spaces just inside the quotes are lost too.
    out.emplace_back(trim(f));
    // A trailing comma leaves one more, empty field: a, gives a and an empty string once ++i
    // brings i to the end.
    if (i >= line.size()) return true;
    ++i;  // the comma
  }
}

// Returns the RSN of a PEER file name (RSN1063_...: 1063), or -1.
long rsn_of(std::string_view name) {
  // Only the prefixes RSN and rsn count; digits must follow, then the end, '_' or '.':
  // RSN1063_NORTHR gives 1063, RSN12.AT2 gives 12, RSN12a and RSNx give -1, and RSN-5 parses as -5
  // and is refused.
  if (name.substr(0, 3) != "RSN" && name.substr(0, 3) != "rsn") return -1;
  long n = -1;
  const char* b = name.data() + 3;
  const char* e = name.data() + name.size();
  const auto [end, ec] = std::from_chars(b, e, n);
  if (ec != std::errc() || end == b || n < 0) return -1;
  if (end != e && *end != '_' && *end != '.') return -1;
  return n;
}

// Only '/' separates directories here.
std::string_view file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view without_extension(std::string_view name) {
  // A column of a table (table.csv#LABEL) has no extension of its own.
  if (name.find('#') != std::string_view::npos) return name;
  // Only the last extension goes (a.b.AT2 gives a.b), and a name whose only dot leads, as .AT2,
  // stays whole.
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

// Name keys are tried before the RSN, each as an exact match: for dir/RSN1063_NORTHR.AT2 the keys
// are the whole path, RSN1063_NORTHR.AT2 and RSN1063_NORTHR, then 1063 in by_rsn.
const record_meta* find_one(const meta_table& t, std::string_view record) {
  const std::string_view file = file_name(record);
  for (const std::string_view key : {record, file, without_extension(file)}) {
    const auto it = t.by_record.find(std::string(key));
    if (it != t.by_record.end()) return &t.rows[it->second];
  }
  const long rsn = rsn_of(file);
  if (rsn >= 0) {
    const auto it = t.by_rsn.find(rsn);
    if (it != t.by_rsn.end()) return &t.rows[it->second];
  }
  return nullptr;
}

}  // namespace

meta_result read_meta(const std::string& path, std::string_view bytes) {
  meta_result r;
  // Records the error with the CSV's line and returns r as it stands, rows read so far included.
  const auto fail = [&](long line, std::string what) {
    r.error = plot::input_error{path, line, std::move(what)};
    return r;
  };
  enum class col { skip, record, rsn, event, magnitude, distance, vs30 };
  std::vector<col> columns;
  std::vector<std::string> f;
  long line_no = 0;
  bool header = false;
  while (!bytes.empty()) {
    const auto end = bytes.find('\n');
    const std::string_view line = trim(bytes.substr(0, end));
    // A last line without '\n' takes the rest of the bytes, which ends the loop.
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    // Blank and comment lines are counted too, so reported lines are lines of the file.
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    if (!fields_of(line, f)) return fail(line_no, "a quoted field without its closing quote");
    // The first line that is neither blank nor a comment is the header; every later one is a row.
    if (!header) {
      header = true;
      bool key = false;
      for (const std::string& name : f) {
        // Names match case-insensitively; an unknown name maps to skip, and only known columns are
        // checked for repeats, so distance with distance_km fails while two unknown columns pass.
        const std::string n = lower(name);
        col c = col::skip;
        if (n == "record") c = col::record;
        if (n == "rsn") c = col::rsn;
        if (n == "event") c = col::event;
        if (n == "magnitude") c = col::magnitude;
        if (n == "distance" || n == "distance_km") c = col::distance;
        if (n == "vs30" || n == "vs30_m_s") c = col::vs30;
        if (c != col::skip) {
          for (const col seen : columns) {
            if (seen == c) return fail(line_no, "column " + quoted(name) + " appears twice");
          }
        }
        key = key || c == col::record || c == col::rsn;
        columns.push_back(c);
      }
      if (!key) {
        return fail(line_no,
                    "the header needs a record or rsn column (and any of event, magnitude, "
                    "distance_km, vs30_m_s)");
      }
      continue;
    }
    // Every row must have exactly as many fields as the header, empty ones included.
    if (f.size() != columns.size()) {
      return fail(line_no, std::to_string(f.size()) + " fields where the header has " +
                               std::to_string(columns.size()));
    }
    record_meta m;
    std::string record;
    long rsn = -1;
    for (std::size_t i = 0; i < f.size(); ++i) {
      const std::string& v = f[i];
      double* number_field = nullptr;
      const char* what = "";
      switch (columns[i]) {
        case col::skip:
          break;
        case col::record:
          record = v;
          break;
        // The prefix check is on the lowered text, so 1063, RSN1063 and Rsn1063 all give 1063; an
        // empty rsn field fails here, unlike an empty number field.
        case col::rsn: {
          const std::string_view digits =
              lower(v).substr(0, 3) == "rsn" ? std::string_view(v).substr(3) : std::string_view(v);
          const auto [stop, ec] =
              std::from_chars(digits.data(), digits.data() + digits.size(), rsn);
          if (digits.empty() || ec != std::errc() || stop != digits.data() + digits.size() ||
              rsn < 0) {
            return fail(line_no, "rsn " + quoted(v) + " is no record sequence number");
          }
          break;
        }
        case col::event:
          m.event = v;
          break;
        case col::magnitude:
          number_field = &m.magnitude;
          what = "magnitude";
          break;
        case col::distance:
          number_field = &m.distance;
          what = "distance";
          break;
        case col::vs30:
          number_field = &m.vs30;
          what = "vs30";
          break;
      }
      // An empty magnitude, distance or vs30 leaves the NaN of record_meta, meaning not known; any
      // other text must be a finite number.
      if (number_field && !v.empty() && !number(v, *number_field)) {
        return fail(line_no, std::string(what) + " " + quoted(v) + " is no finite number");
      }
    }
    if (record.empty() && rsn < 0) return fail(line_no, "no record or rsn");
    // The row's index is its position once pushed below, and both maps point there; a repeated
    // name or rsn stops the read.
    const std::size_t row = r.table.rows.size();
    if (!record.empty() && !r.table.by_record.emplace(record, row).second) {
      return fail(line_no, "record " + quoted(record) + " given twice");
    }
    if (rsn >= 0 && !r.table.by_rsn.emplace(rsn, row).second) {
      return fail(line_no, "rsn " + std::to_string(rsn) + " given twice");
    }
    r.table.rows.push_back(std::move(m));
  }
  if (!header) return fail(0, "no header line (record,event,magnitude,distance_km,vs30_m_s)");
  return r;
}

std::string event_of_name(std::string_view record) {
  // Only the first name of a pair A+B counts, and only a PEER name yields an event:
  // RSN1063_NORTHR_RRS228.AT2 gives NORTHR, RSN5_ABC.AT2 gives ABC, and ABC_1.AT2 gives empty.
  const std::string_view file = file_name(record.substr(0, record.find('+')));
  if (rsn_of(file) < 0) return {};
  const auto start = file.find('_');
  if (start == std::string_view::npos) return {};
  // Up to the next '_' (else the extension): a suffix after a point names another event of the
  // sequence (IMPVALL.H is Imperial Valley-06, IMPVALL.I Imperial Valley-02, CHICHI.03 an
  // aftershock of CHICHI), so it stays.
  const std::string_view rest = file.substr(start + 1);
  const auto end = rest.find('_');
  return std::string(end != std::string_view::npos ? rest.substr(0, end)
                                                   : rest.substr(0, rest.rfind('.')));
}

const record_meta* find_meta(const meta_table& t, std::string_view record) {
  // The whole name is tried first, so a CSV row for the pair itself wins over rows for A or B.
  if (const record_meta* m = find_one(t, record)) return m;
  const auto plus = record.find('+');
  if (plus == std::string_view::npos) return nullptr;
  if (const record_meta* m = find_one(t, record.substr(0, plus))) return m;
  return find_one(t, record.substr(plus + 1));
}

filters_result parse_where(std::string_view text) {
  filters_result r;
  for (;;) {
    const auto end = text.find(',');
    const std::string_view item = trim(text.substr(0, end));
    // The relation starts at the first of <, > or =; the text before it, trimmed and lowered,
    // names the field.
    const auto op = item.find_first_of("<>=");
    filter f;
    const std::string name = lower(trim(item.substr(0, op)));
    bool known = true;
    if (name == "magnitude") {
      f.on = filter::field::magnitude;
    } else if (name == "distance" || name == "distance_km") {
      f.on = filter::field::distance;
    } else if (name == "vs30" || name == "vs30_m_s") {
      f.on = filter::field::vs30;
    } else {
      known = false;
    }
    // An empty item, as after a trailing comma, has no relation and fails here.
    if (op == std::string_view::npos || !known) {
      r.error = quoted(item) +
                " is no condition on magnitude, distance (km) or vs30 (m/s), as magnitude>=6.5";
      return r;
    }
    std::string_view rest = item.substr(op);
    using rel = filter::relation;
    // Two-character signs are tried first so >= is not read as > followed by =6.5; rest begins
    // with <, > or =, so one sign always matches.
    for (const auto& [sign, is] : {std::pair{">=", rel::at_least},
                                   {"<=", rel::at_most},
                                   {">", rel::above},
                                   {"<", rel::below},
                                   {"=", rel::equal}}) {
      const std::string_view s = sign;
      if (rest.substr(0, s.size()) == s) {
        f.is = is;
        rest.remove_prefix(s.size());
        break;
      }
    }
    // This file's number accepts a leading '+', so magnitude>=+6.5 gives 6.5.
    if (!number(trim(rest), f.value)) {
      r.error = quoted(item) + ": " + quoted(trim(rest)) + " is no number";
      return r;
    }
    r.filters.push_back(f);
    if (end == std::string_view::npos) return r;
    text.remove_prefix(end + 1);
  }
}

bool passes(const record_meta& m, const std::vector<filter>& filters) {
  for (const filter& f : filters) {
    // A NaN value fails every relation, so a record with an unknown field never passes a filter on
    // it; with no filters every record passes. The = relation compares exact doubles, both from
    // from_chars, so magnitude=6.50 matches 6.5 in the CSV.
    const double v = f.on == filter::field::magnitude  ? m.magnitude
                     : f.on == filter::field::distance ? m.distance
                                                       : m.vs30;
    bool ok = false;
    switch (f.is) {
      case filter::relation::at_least:
        ok = v >= f.value;
        break;
      case filter::relation::at_most:
        ok = v <= f.value;
        break;
      case filter::relation::above:
        ok = v > f.value;
        break;
      case filter::relation::below:
        ok = v < f.value;
        break;
      case filter::relation::equal:
        ok = v == f.value;
        break;
    }
    if (!ok) return false;
  }
  return true;
}

}  // namespace spectra::select
