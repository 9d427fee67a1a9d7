// Telling the record formats apart by content.
#include "records/detect.h"

#include "records/at2.h"
#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;

constexpr std::size_t table_fields = 22;  // time, then 21 records
constexpr std::string_view table_separators = " \t\r,";
constexpr std::string_view column_separators = " \t\r,;";

// Returns the start of `text`, at most 20 characters, for a message.
std::string shown(std::string_view text) {
  std::string s(text.substr(0, 20));
  for (char& c : s) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  }
  return text.size() > 20 ? s + "..." : s;
}

std::string line_text(long n) { return "line " + std::to_string(n); }

// Returns "1 label", "3 labels" and the like.
std::string count_text(std::size_t n, std::string_view thing) {
  return concat({std::to_string(n), " ", thing, n == 1 ? "" : "s"});
}

// Says whether `bytes` is an AT2 file; sets `why` when it is not.
bool is_at2(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  bool words = false;
  for (int i = 0; i < 4; ++i) {
    if (!lines.next()) {
      why = concat(
          {"it ends at line ", std::to_string(lines.number()), ", within the four header lines"});
      return false;
    }
    if (parse_npts_dt(lines.text())) {
      if (!words) why = concat({"no header of words above the NPTS line, ", line_text(i + 1)});
      return words;
    }
    // A header of words before the NPTS line, as PEER's title and station lines are.
    if (lines.text().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
        std::string_view::npos) {
      words = true;
    }
  }
  why = "line 4 has no NPTS and DT";
  return false;
}

// Says whether `bytes` is a table; sets `why` when it is not.
bool is_table(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (!lines.next()) {
    why = "no line";
    return false;
  }
  if (const std::size_t n = detail::count_fields(lines.text(), table_separators);
      n != table_fields) {
    why = concat({"line 1 has ", count_text(n, "label"), ", not 22"});
    return false;
  }
  if (!lines.next()) {
    why = "no row after the labels of line 1";
    return false;
  }
  std::size_t n = 0;
  std::string_view bad;
  const bool numeric =
      detail::for_each_field(lines.text(), table_separators, [&](std::string_view f) {
        ++n;
        if (!detail::looks_numeric(f)) bad = f;
        return bad.empty();
      });
  if (!numeric) {
    why = concat({"line 2 has '", shown(bad), "', not a number"});
    return false;
  }
  if (n != table_fields) {
    why = concat({"line 2 has ", count_text(n, "number"), ", not 22"});
    return false;
  }
  return true;
}

// Counts the fields of `line` in `n`; returns the first that is not a number, or an empty view.
std::string_view first_non_number(std::string_view line, std::size_t& n) {
  n = 0;
  double x = 0.0;
  std::string_view bad;
  detail::for_each_field(line, column_separators, [&](std::string_view f) {
    ++n;
    if (detail::parse_number(f, x) != detail::number_status::ok) bad = f;
    return bad.empty();
  });
  return bad;
}

// Says whether `bytes` holds one or two numeric columns; sets `why` when it does not.
bool is_columns(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  long header = 0;
  while (lines.next()) {
    const std::string_view text = lines.text();
    if (detail::is_blank(text)) continue;
    const std::size_t i = text.find_first_not_of(" \t");
    if (text[i] == '#') continue;
    std::size_t n = 0;
    const std::string_view bad = first_non_number(text, n);
    if (bad.empty()) {
      if (n == 1 || n == 2) return true;
      why = concat({line_text(lines.number()), " has ", std::to_string(n), " columns"});
      return false;
    }
    // The one header line allowed.
    if (header != 0) {
      why = concat({line_text(lines.number()), " has '", shown(bad), "', not a number, below ",
                    line_text(header), " taken for the header"});
      return false;
    }
    header = lines.number();
  }
  why = "no row of numbers";
  return false;
}

}  // namespace

format detect(std::string_view bytes, std::string& why) {
  std::string at2, table, columns;
  if (is_at2(bytes, at2)) return format::at2;
  if (is_table(bytes, table)) return format::table;
  if (is_columns(bytes, columns)) return format::columns;
  why = concat({"not AT2: ", at2, "; not a table: ", table, "; not columns: ", columns});
  return format::automatic;
}

format detect(std::string_view bytes) {
  std::string why;
  return detect(bytes, why);
}

}  // namespace spectra::records
