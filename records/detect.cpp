// Telling the record formats apart by content.
#include "records/detect.h"

#include "records/at2.h"
#include "records/text.h"

namespace spectra::records {

namespace {

constexpr std::size_t table_fields = 22;  // time, then 21 records
constexpr std::string_view table_separators = " \t\r,";
constexpr std::string_view column_separators = " \t\r,;";

bool is_at2(std::string_view bytes) {
  detail::line_reader lines(bytes);
  bool words = false;
  for (int i = 0; i < 4 && lines.next(); ++i) {
    if (parse_npts_dt(lines.text())) return words;
    // A header of words before the NPTS line, as PEER's title and station lines are.
    if (lines.text().find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") !=
        std::string_view::npos) {
      words = true;
    }
  }
  return false;
}

bool is_table(std::string_view bytes) {
  detail::line_reader lines(bytes);
  if (!lines.next() || detail::count_fields(lines.text(), table_separators) != table_fields) {
    return false;
  }
  if (!lines.next()) return false;
  std::size_t n = 0;
  const bool numeric =
      detail::for_each_field(lines.text(), table_separators, [&](std::string_view f) {
        ++n;
        return detail::looks_numeric(f);
      });
  return numeric && n == table_fields;
}

bool numeric_row(std::string_view line, std::size_t& n) {
  n = 0;
  double x = 0.0;
  return detail::for_each_field(line, column_separators, [&](std::string_view f) {
    ++n;
    return detail::parse_number(f, x) == detail::number_status::ok;
  });
}

bool is_columns(std::string_view bytes) {
  detail::line_reader lines(bytes);
  bool first = true;
  while (lines.next()) {
    const std::string_view text = lines.text();
    if (detail::is_blank(text)) continue;
    const std::size_t i = text.find_first_not_of(" \t");
    if (text[i] == '#') continue;
    std::size_t n = 0;
    const bool numeric = numeric_row(text, n);
    if (numeric) return n == 1 || n == 2;
    // The one header line allowed.
    if (!first) return false;
    first = false;
  }
  return false;
}

}  // namespace

format detect(std::string_view bytes) {
  if (is_at2(bytes)) return format::at2;
  if (is_table(bytes)) return format::table;
  if (is_columns(bytes)) return format::columns;
  return format::automatic;
}

}  // namespace spectra::records
