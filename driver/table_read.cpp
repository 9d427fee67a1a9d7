// Reading the accelerogram table into the record table.
#include "driver/table_read.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "driver/tables.h"
#include "io/diag.h"
#include "io/fatal.h"
#include "io/free_read.h"
#include "io/open.h"
#include "io/unit.h"

namespace spectra::driver {

namespace {

using io::read_status;

constexpr int max_labels = 41;

// Reads one row: the time into `t`, record j into cells[j * stride]; returns false when the
// table ends before the row is complete.
bool read_row(io::free_read& rd, io::unit& src, int n, float& t, float* cells,
              std::ptrdiff_t stride) {
  if (io::free_read_begin(rd, src, io::eof_mode::report) != read_status::ok) return false;
  if (io::free_read_real(rd, t) != read_status::ok) return false;
  for (int j = 0; j < n; ++j) {
    if (io::free_read_real(rd, cells[j * stride]) != read_status::ok) return false;
  }
  return io::free_read_end(rd) == read_status::ok;
}

// Reads the rows that stand whole, one per line, as plain numbers in what the slot holds in
// memory, into rows `i` on; returns the rows read. Any other line, and a line that runs past the
// buffer, is left to the free-form read, whose result is the same but slower to reach.
int read_plain_rows(io::unit& src, int n, tables& t, int i) {
  const char* p = src.ahead();
  if (p == nullptr) return 0;
  std::array<float*, 1 + record_slots> columns{};
  columns[0] = t.time + i;
  for (int j = 0; j < n; ++j) columns[static_cast<std::size_t>(j) + 1] = t.ddy[j] + i;
  std::size_t used = 0;
  const std::size_t rows =
      io::read_plain_rows(std::string_view(p, static_cast<std::size_t>(src.ahead_end() - p)),
                          1 + n, columns.data(), static_cast<std::size_t>(capacity - i), used);
  src.skip_to(p + used);
  return static_cast<int>(rows);
}

}  // namespace

table_result read_table(std::span<const char, io::name_length> infile, int n) {
  io::open_for_reading(io::unit_data, std::string_view(infile.data(), infile.size()));
  io::unit& src = io::slot(io::unit_data);
  tables& t = data();

  // The labels are read only to pass the header; nothing uses them afterwards.
  static std::array<char, 9> head_in1;
  static std::array<std::array<char, 10>, max_labels> head_in;
  io::free_read rd;
  io::free_read_begin(rd, src, io::eof_mode::stop);
  io::free_read_text(rd, head_in1);
  for (int k = 0; k < n; ++k) io::free_read_text(rd, head_in[static_cast<std::size_t>(k)]);
  io::free_read_end(rd);

  int i = 0;  // rows stored so far
  for (;;) {
    i += read_plain_rows(src, n, t, i);
    if (i == capacity || !read_row(rd, src, n, t.time[i], &t.ddy[0][i], capacity)) break;
    ++i;
  }
  if (i == capacity) {
    // A row past the capacity is read aside: only a complete one means the record was cut.
    float spare_time = 0;
    std::array<float, record_slots> spare{};
    if (read_row(rd, src, n, spare_time, spare.data(), 1)) {
      io::fatal_message("list in", "more than 33000 rows in the table (the limit is 33000 rows)");
    }
  }
  io::close_unit(io::unit_data);

  table_result r{};
  r.nn = i;
  r.dt = t.time[1] - t.time[0];
  return r;
}

}  // namespace spectra::driver
