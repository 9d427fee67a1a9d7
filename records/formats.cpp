// The table of record formats.
#include "records/formats.h"

#include <iterator>

#include "records/at2.h"
#include "records/columns.h"
#include "records/detect.h"
#include "records/file.h"
#include "records/table.h"

namespace spectra::records {

namespace {

// The head of a file that detection and the header's unit are read from: the headers of every
// format fit many times over.
constexpr std::size_t head_bytes = 16384;

// Detection tries the rows in order: columns, which takes almost any text of numbers, stays last.
constexpr format_entry table[] = {
    {"at2", "PEER NGA .AT2 files", "AT2", is_at2,
     [](std::string_view bytes, const std::string& path, const read_options& o) {
       return read_at2(bytes, path, o.unstated, o.p);
     },
     "its header's DT of", at2_head_unit},
    {"table", "accelerogram tables (a time column and 21 records)", "a table", is_table,
     [](std::string_view bytes, const std::string& path, const read_options& o) {
       return read_table_records(bytes, path, o.p);
     },
     "its time column's step of"},
    {"columns", "one- or two-column text", "columns", is_columns,
     [](std::string_view bytes, const std::string& path, const read_options& o) {
       return read_columns(bytes, path, o.dt, o.p);
     }},
};

}  // namespace

std::span<const format_entry> formats() { return table; }

const format_entry* find_format(std::string_view name) {
  for (const format_entry& f : table) {
    if (f.name == name) return &f;
  }
  return nullptr;
}

std::string format_list(std::string_view format_entry::*field, std::string_view separator,
                        std::string_view last) {
  std::string text;
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (i > 0) text += i + 1 == std::size(table) ? last : separator;
    text += table[i].*field;
  }
  return text;
}

unit_in_head read_unit_in_head(const std::string& path, const format_entry* f) {
  unit_in_head head;
  if (f != nullptr && f->head_unit == nullptr) {
    head.read = true;
    return head;
  }
  const file_bytes bytes = read_head(path, head_bytes);
  if (bytes.error) return head;
  if (f == nullptr) f = detect(bytes.bytes);
  head.read = f != nullptr;
  if (f == nullptr || f->head_unit == nullptr) return head;
  head.states = true;
  head.unit = f->head_unit(bytes.bytes);
  return head;
}

}  // namespace spectra::records
