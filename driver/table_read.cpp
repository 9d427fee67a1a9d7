// Reading the accelerogram table into the record table.
#include "driver/table_read.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "driver/tables.h"
#include "io/diag.h"
#include "io/fatal.h"
#include "io/file_parts.h"
#include "io/free_read.h"
#include "io/open.h"
#include "io/unit.h"
#include "response/parallel.h"

namespace spectra::driver {

namespace {

using io::read_status;

constexpr int max_labels = 41;
// Below this many bytes per part, a thread costs more than it saves.
constexpr std::int64_t min_part_bytes = std::int64_t{1} << 18;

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

// Reads the rows that stand one per line as plain numbers, several parts of the file at once,
// into `t` from row 0 on; returns the rows read and leaves the slot at the first line they do not
// cover, for the free-form read to go on from there.
int read_plain_prefix(io::unit& src, int n, tables& t) {
  std::int64_t start = 0;
  const int fd = src.raw_file(start);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0) return 0;
  const std::int64_t end = st.st_size;
  if (end <= start) return 0;

  // Parts of about equal size, each beginning at a line start.
  const int parts = std::clamp(static_cast<int>((end - start) / min_part_bytes), 1,
                               response::processors_available());
  const auto count = static_cast<std::size_t>(parts);
  std::vector<std::int64_t> begin(count + 1, end);
  begin[0] = start;
  for (std::size_t p = 1; p < count; ++p) {
    const std::int64_t at = start + (end - start) * static_cast<std::int64_t>(p) / parts;
    begin[p] = io::next_line_start(fd, std::max(at, begin[p - 1]), end);
  }
  std::vector<std::size_t> lines(count);
  response::run_parallel(parts, [&](int p) {
    const auto i = static_cast<std::size_t>(p);
    lines[i] = io::count_lines(fd, begin[i], begin[i + 1]);
  });

  // Each part reads its lines as the rows they would be, were every line before them a plain
  // row; only the parts up to the first one that stops short are kept.
  std::vector<std::size_t> first(count), rows(count);
  std::vector<std::int64_t> used(count);
  for (std::size_t i = 1; i < count; ++i) first[i] = first[i - 1] + lines[i - 1];
  response::run_parallel(parts, [&](int p) {
    const auto i = static_cast<std::size_t>(p);
    if (first[i] >= static_cast<std::size_t>(capacity)) return;
    std::array<float*, 1 + record_slots> columns{};
    columns[0] = t.time + first[i];
    for (int j = 0; j < n; ++j) columns[static_cast<std::size_t>(j) + 1] = t.ddy[j] + first[i];
    rows[i] = io::read_plain_part(fd, begin[i], begin[i + 1], 1 + n, columns.data(),
                                  static_cast<std::size_t>(capacity) - first[i], used[i]);
  });
  std::size_t stop = 0;
  while (stop + 1 < count && rows[stop] == lines[stop]) ++stop;
  // Rows read past the part that stopped short stand on a wrong guess: back to zero, as rows
  // not yet read are, so that a null read later finds zero there.
  for (std::size_t i = stop + 1; i < count; ++i) {
    for (std::size_t r = first[i]; r < first[i] + rows[i]; ++r) {
      t.time[r] = 0;
      for (int j = 0; j < n; ++j) t.ddy[j][r] = 0;
    }
  }
  src.reposition(begin[stop] + used[stop]);
  return static_cast<int>(first[stop] + rows[stop]);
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

  int i = read_plain_prefix(src, n, t);  // rows stored so far
  while (i < capacity && read_row(rd, src, n, t.time[i], &t.ddy[0][i], capacity)) ++i;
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
