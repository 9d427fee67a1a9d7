// The run sequence and the console dialogue.
#include "driver/run.h"

#include <malloc.h>

#include <array>
#include <cstddef>

#include "base/huge_pages.h"
#include "driver/spectrum_file.h"
#include "driver/sweep.h"
#include "driver/tables.h"
#include "io/answer_read.h"
#include "io/free_write.h"
#include "io/run_time.h"
#include "io/slot.h"
#include "io/table_read.h"

namespace spectra::driver {

tables& data() {
  static tables t;
  return t;
}

namespace {

void empty_line() { io::free_write(io::slot_stdout).end(); }

void prompt(const char* text) { io::free_write(io::slot_stdout).text(text).end(); }

}  // namespace

int run() {
  // Large buffers from the heap, kept when freed: the output's lines then reuse the pages that the
  // read's buffers already brought in, where fresh ones cost a page fault per 4 KiB.
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  // The heap on huge pages: the read's windows, the sweep's state and the output's lines.
  base::heap_on_huge_pages(std::size_t{16} << 20);
#endif
  io::start_up();
  const int n = 21;
  // The time column and the records are written whole by the read; the spectra's cells only
  // sparsely.
  base::advise_huge_pages(data().time, sizeof(tables::time) + sizeof(tables::ddy[0]) * n);
  std::array<char, io::name_length> infile{};
  std::array<char, io::name_length> otfile{};

  empty_line();
  prompt("Enter File Name for Ground Motion Acceleraration:");
  io::read_name(infile);
  tables& t = data();
  std::array<float*, record_slots> records{};
  for (int j = 0; j < record_slots; ++j) records[static_cast<std::size_t>(j)] = t.ddy[j];
  // Answers given ahead (a script's) let the sweep start on the rows read so far.
  early_sweep early(t, io::waiting_damping(), n);
  const io::table_result table = io::read_table(
      std::string_view(infile.data(), infile.size()),
      {t.time, records.data(), n, capacity, {}, nullptr, [&early](int rows) { early.rows(rows); }});
  early.read_done(table.nn);
  io::free_write(io::slot_stdout).text("nn and DT=").integer(table.nn).real(table.dt).end();
  empty_line();
  prompt("Enter Damping Factor");
  const float h = io::read_damping();
  empty_line();
  prompt("Enter Output File Name (*.csv)");
  io::read_name(otfile);

  open_spectrum_file(otfile, n);
  if (!early.take(h, table.dt, table.nn)) sweep(t, h, table.dt, table.nn, n);
  write_spectrum_rows(t, n, first_period_index, last_period_index);
  return 0;
}

}  // namespace spectra::driver
