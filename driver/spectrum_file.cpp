// The spectrum table file.
#include "driver/spectrum_file.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "base/parallel.h"
#include "io/diag.h"
#include "io/fixed_field.h"
#include "io/open.h"
#include "io/slot.h"

namespace spectra::driver {

namespace {

constexpr int text_width = 10;
constexpr int number_width = 8;
constexpr int period_decimals = 4;
constexpr int spectrum_decimals = 2;
constexpr const char* header_layout = "(64(A10))";
constexpr const char* row_layout = "(F8.4,63(',',F8.2))";

}  // namespace

void open_spectrum_file(std::span<const char, io::name_length> otfile, int n) {
  // Fixed labels: the input table's own labels never reach the output.
  std::array<std::string_view, record_slots> a{}, v{}, d{};
  for (int i = 0; i < n; ++i) {
    a[static_cast<std::size_t>(i)] = ",Acc";
    v[static_cast<std::size_t>(i)] = ",Vel";
    d[static_cast<std::size_t>(i)] = ",Dis";
  }
  io::open_for_writing(io::slot_data, std::string_view(otfile.data(), otfile.size()));

  io::note_start(io::slot_data, header_layout, io::direction::writing);
  std::string line;
  io::append_text_field(line, "period(s)", text_width);
  for (const auto* labels : {&a, &v, &d}) {
    for (int i = 0; i < n; ++i) {
      io::append_text_field(line, (*labels)[static_cast<std::size_t>(i)], text_width);
    }
  }
  line += '\n';
  io::slot(io::slot_data).write(line);
  io::note_fixed_end();
}

void write_spectrum_rows(const tables& t, int n, int first_period_index, int last_period_index) {
  // The lines are independent: composed in blocks at once, then handed over in order. Blocks of
  // a fixed number of lines, whatever the processor count, so the file is written alike; their
  // memory is taken here, so that no other thread allocates.
  constexpr int block_lines = 64;
  const auto line_length =
      static_cast<std::size_t>(number_width + 1) * (3 * static_cast<std::size_t>(n) + 1);
  const int blocks = (last_period_index - first_period_index + block_lines) / block_lines;
  std::vector<std::string> text(static_cast<std::size_t>(blocks));
  for (std::string& block : text) block.reserve(block_lines * line_length);
  const int parts = std::clamp(base::processors_available(), 1, blocks);
  base::run_parallel(parts, [&](int p) {
    for (int b = p; b < blocks; b += parts) {
      std::string& out = text[static_cast<std::size_t>(b)];
      for (int j = first_period_index + b * block_lines;
           j <= std::min(last_period_index, first_period_index + (b + 1) * block_lines - 1); ++j) {
        io::append_number_field(out, t.period[j - 1], number_width, period_decimals);
        for (const auto* table : {&t.sa1, &t.sv1, &t.sd1}) {
          for (int j2 = 0; j2 < n; ++j2) {
            out += ',';
            io::append_number_field(out, (*table)[j2][j - 1], number_width, spectrum_decimals);
          }
        }
        out += '\n';
      }
    }
  });
  io::note_start(io::slot_data, row_layout, io::direction::writing);
  for (const std::string& block : text) io::slot(io::slot_data).write(block);
  io::note_fixed_end();
  io::close_slot(io::slot_data);
}

}  // namespace spectra::driver
