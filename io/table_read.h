// The accelerogram table read: a header of 1 + n labels, then rows of 1 + n numbers (a time and
// one sample of each of n records) in free-form syntax, one row per line or over several.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace spectra::io {

class file_slot;

// Where the rows of a table go: row i (from 0) puts its time in time[i] and its sample of record
// j (from 0) in records[j][i]; each array holds `capacity` rows, at least 2. T is float for the
// interactive program's read, double for a read that keeps every number as converted.
template <class T>
struct basic_table_columns {
  T* time;
  T* const* records;
  int n;
  int capacity;
  // Called, when set, once the rows fill the capacity: raises it (moving the arrays if need be)
  // and returns true, or returns false to make the capacity the limit.
  std::function<bool(basic_table_columns&)> grow;
  // When set, receives the labels of the n records, as read (up to 64 characters, trailing blanks
  // removed; empty for a label the header left unassigned).
  std::vector<std::string>* labels = nullptr;
  // Called, when set, with the rows stored so far as the read goes on, every few thousand rows
  // or window: rows below that count keep their values from then on (without `grow`).
  std::function<void(int rows)> stored = {};
};

using table_columns = basic_table_columns<float>;
using double_table_columns = basic_table_columns<double>;

struct table_result {
  int nn;    // number of complete rows read
  float dt;  // time(2) - time(1), rounded to single
};

// Opens the table named by `name` (trailing blanks removed) on the data slot, reads its header
// and rows into `into`, closes it and returns nn and dt. A cell that a row leaves unassigned keeps
// what it held. A complete row past the capacity, and every other failure, ends the run.
table_result read_table(std::string_view name, const table_columns& into);

// How the rows are read; every way gives the same values, count, end and diagnostics.
struct row_reading {
  // Lines of plain numbers read straight from the slot's buffer; without, every row goes through
  // the free-form read.
  bool plain_rows = true;
  // With plain_rows: the table brought into memory window_bytes at a time and, when every whole
  // line of a window is a plain row, read in chunks of about chunk_bytes on `threads` threads (0:
  // every processor the process may use); the first window that holds any other line, or no
  // whole line, leaves itself and the rest of the table to the reads above.
  bool chunks = true;
  std::size_t chunk_bytes = std::size_t{1} << 16;
  std::size_t window_bytes = std::size_t{1} << 20;
  int threads = 0;
};

// Reads the header and rows from `src`, already open, as read_table does, and leaves it open.
table_result read_table_from(file_slot& src, table_columns into, const row_reading& how = {});

// Reads as read_table_from does, the numbers in double, and returns the number of complete rows.
int read_table_from(file_slot& src, double_table_columns into, const row_reading& how = {});

}  // namespace spectra::io
