// The accelerogram table read.
#include "io/table_read.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/fatal.h"
#include "io/free_read.h"
#include "io/open.h"
#include "io/plain_rows.h"
#include "io/slot.h"

namespace spectra::io {

namespace {

// Reads one row: the time into `time`, record j into *cells[j]; returns false when the table
// ends before the row is complete.
template <class T>
bool read_row(free_read& rd, file_slot& src, T& time, T* const* cells, int n) {
  if (free_read_begin(rd, src, eof_mode::report) != read_status::ok) return false;
  if (free_read_real(rd, time) != read_status::ok) return false;
  for (int j = 0; j < n; ++j) {
    if (free_read_real(rd, *cells[j]) != read_status::ok) return false;
  }
  return free_read_end(rd) == read_status::ok;
}

// Reads the rows that stand whole, one per line, as plain numbers in what the slot holds in
// memory, into rows `i` on; returns the rows read. Any other line, and a line that runs past the
// buffer, is left to the free-form read, whose result is the same but slower to reach.
template <class T>
int read_buffered_rows(file_slot& src, const basic_table_columns<T>& into, int i,
                       std::vector<T*>& columns) {
  const char* p = src.ahead();
  if (p == nullptr) return 0;
  columns[0] = into.time + i;
  for (int j = 0; j < into.n; ++j) columns[static_cast<std::size_t>(j) + 1] = into.records[j] + i;
  std::size_t used = 0;
  const std::size_t rows = read_plain_rows(
      std::string_view(p, static_cast<std::size_t>(src.ahead_end() - p)), 1 + into.n,
      columns.data(), static_cast<std::size_t>(into.capacity - i), used);
  src.skip_to(p + used);
  return static_cast<int>(rows);
}

// The rows of the table ahead, read a window at a time in chunks on several threads, and handed
// out as the capacity allows. A window is trusted only when every whole line in it is a plain
// row; the first that is not leaves it and the rest of the table to the usual reads. Memory
// stays bounded by the window, however long the table or its lines.
template <class T>
class chunked_rows {
 public:
  chunked_rows(int nvalues, const row_reading& how) : nvalues_(nvalues), how_(how) {}

  // Stores rows into rows `i` on, as many as the window holds and the capacity takes, and moves
  // `src` past their lines; returns the rows stored, 0 once the usual reads must go on.
  int take(file_slot& src, const basic_table_columns<T>& into, int i, std::vector<T*>& columns) {
    if (done_) return 0;
    // A slot moved by another read is left to that read.
    if (text_ != nullptr && src.ahead() != text_ + chunks_.bytes_of(taken_)) done_ = true;
    if (!done_ && taken_ == chunks_.rows()) {
      done_ = !src.read_ahead(how_.window_bytes);
      text_ = src.ahead();
      taken_ = 0;
      done_ = done_ || !chunks_.read(std::string_view(
                                         text_, static_cast<std::size_t>(src.ahead_end() - text_)),
                                     nvalues_, how_.chunk_bytes, how_.threads);
    }
    if (done_) return 0;
    const std::size_t count =
        std::min(chunks_.rows() - taken_, static_cast<std::size_t>(into.capacity - i));
    columns[0] = into.time + i;
    for (int j = 0; j < into.n; ++j) columns[static_cast<std::size_t>(j) + 1] = into.records[j] + i;
    chunks_.copy(taken_, count, columns.data());
    taken_ += count;
    src.skip_to(text_ + chunks_.bytes_of(taken_));
    return static_cast<int>(count);
  }

 private:
  int nvalues_;
  row_reading how_;
  plain_row_chunks<T> chunks_;
  const char* text_ = nullptr;  // the window's first byte
  std::size_t taken_ = 0;
  bool done_ = false;
};

// Reads the header and rows into `into`, as read_table_from says; returns the rows read.
template <class T>
int read_rows(file_slot& src, basic_table_columns<T>& into, const row_reading& how) {
  const int n = into.n;

  // The interactive program reads the labels only to pass the header; other callers may keep
  // them. The width of a label's target changes what is stored, never what is read.
  std::array<char, 9> time_label;
  std::array<char, 64> record_label;
  free_read rd;
  free_read_begin(rd, src, eof_mode::stop);
  free_read_text(rd, time_label);
  if (into.labels != nullptr) into.labels->assign(static_cast<std::size_t>(n), std::string());
  for (int j = 0; j < n; ++j) {
    record_label.fill(' ');
    free_read_text(rd, record_label);
    if (into.labels != nullptr) {
      const std::string_view text(record_label.data(), record_label.size());
      (*into.labels)[static_cast<std::size_t>(j)] =
          std::string(text.substr(0, text.find_last_not_of(' ') + 1));
    }
  }
  free_read_end(rd);

  std::vector<T*> columns(1 + static_cast<std::size_t>(n));  // of the plain-row reader
  std::vector<T*> cells(static_cast<std::size_t>(n));        // of the free-form row read
  const auto row_cells = [&](int i) {
    for (int j = 0; j < n; ++j) cells[static_cast<std::size_t>(j)] = into.records[j] + i;
    return cells.data();
  };
  std::optional<chunked_rows<T>> chunked;
  if (how.plain_rows && how.chunks) chunked.emplace(1 + n, how);
  int i = 0;         // rows stored so far
  int reported = 0;  // rows told to into.stored
  const auto report = [&](int at_least) {
    if (into.stored && i - reported >= at_least) {
      into.stored(i);
      reported = i;
    }
  };
  for (;;) {
    report(4096);
    if (i == into.capacity && !(into.grow && into.grow(into))) break;
    if (chunked) {
      const int got = chunked->take(src, into, i, columns);
      i += got;
      if (got > 0) {
        report(1);
        continue;
      }
    }
    if (how.plain_rows) i += read_buffered_rows(src, into, i, columns);
    if (i == into.capacity) continue;
    if (!read_row(rd, src, into.time[i], row_cells(i), n)) break;
    ++i;
  }
  if (i == into.capacity) {
    // A row past the capacity is read aside: only a complete one means the record was cut.
    T spare_time = 0;
    std::vector<T> spare(static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j)
      cells[static_cast<std::size_t>(j)] = &spare[static_cast<std::size_t>(j)];
    if (read_row(rd, src, spare_time, cells.data(), n)) {
      const std::string limit = std::to_string(into.capacity);
      fatal(
          "list in",
          ("more than " + limit + " rows in the table (the limit is " + limit + " rows)").c_str());
    }
  }
  return i;
}

}  // namespace

table_result read_table(std::string_view name, const table_columns& into) {
  open_for_reading(slot_data, name);
  const table_result r = read_table_from(slot(slot_data), into);
  close_slot(slot_data);
  return r;
}

table_result read_table_from(file_slot& src, table_columns into, const row_reading& how) {
  table_result r{};
  r.nn = read_rows(src, into, how);
  r.dt = into.time[1] - into.time[0];
  return r;
}

int read_table_from(file_slot& src, double_table_columns into, const row_reading& how) {
  return read_rows(src, into, how);
}

}  // namespace spectra::io
