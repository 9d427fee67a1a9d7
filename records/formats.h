// The table of record formats: each one's name, description, test by content and reader, which
// -f, detection, --help, the Python module and the messages all take their lists from.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/units.h"
#include "records/record.h"

namespace spectra::records {

// What a reader is given beside the file's bytes.
struct read_options {
  std::optional<double> dt;            // the sampling interval given (--dt)
  std::optional<base::unit> unstated;  // the unit of records whose file states none (-u)
  precision p = precision::double_precision;
  // Threads that a reader of large files may read on (0: every processor the process may use),
  // so that a run told to use one uses one.
  int threads = 0;
};

// One format: a new one is one reader file and one row of the table.
struct format_entry {
  std::string_view name;         // as -f and read_record(format=...) spell it
  std::string_view description;  // what its files are, for --help ("PEER NGA .AT2 files")
  std::string_view label;        // how detection's messages name it ("AT2", "a table")
  // Says whether the bytes of a file, or their first 16 KiB, are in this format; else sets
  // `why` to what did not fit, with its line.
  bool (*test)(std::string_view bytes, std::string& why);
  // Reads the records of `bytes`, the file `path`.
  read_result (*read)(std::string_view bytes, const std::string& path, const read_options& o);
  // How a note names the interval a file of the format keeps when --dt differs ("its header's
  // DT of"), or empty where the reader takes --dt itself.
  std::string_view own_dt = {};
  // Returns the unit that the first 16 KiB of a file state, read before the records so that a
  // run can settle its units first; nullptr where the format states none (then -u gives it).
  std::optional<base::unit> (*head_unit)(std::string_view head) = nullptr;
  // Its files may hold several components of one motion, a record each: --pairs auto pairs the
  // two horizontal ones of such a file with each other, and files of one component by their
  // names.
  bool components = false;
};

// Returns the table, in the order detection tries it: the most particular formats first, the
// plain columns last.
std::span<const format_entry> formats();

// Returns the format named `name` ("at2", "columns"), or nullptr.
const format_entry* find_format(std::string_view name);

// Returns one field of every format joined, the last two by `last`: the names as "at2, table or
// columns", the descriptions for --help.
std::string format_list(std::string_view format_entry::*field, std::string_view separator,
                        std::string_view last);

// Returns the names of the formats joined as format_list does.
inline std::string format_names(std::string_view separator, std::string_view last) {
  return format_list(&format_entry::name, separator, last);
}

// What the first lines of a file say of its records' unit.
struct unit_in_head {
  bool read = false;                     // the first lines could be read, and their format told
  const format_entry* format = nullptr;  // the format, given or told
  bool states = false;  // a format whose files state their unit (then a file naming none fails)
  std::optional<base::unit> unit;  // the unit its header names, when we know it
};

// Reads the first 16 KiB of the file `path` in format `f` (detected when nullptr) as above.
unit_in_head read_unit_in_head(const std::string& path, const format_entry* f);

}  // namespace spectra::records
