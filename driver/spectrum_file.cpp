// The spectrum table file.
#include "driver/spectrum_file.h"

#include <array>
#include <string>
#include <string_view>

#include "io/diag.h"
#include "io/fixed_field.h"
#include "io/open.h"
#include "io/unit.h"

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
  io::open_for_writing(io::unit_data, std::string_view(otfile.data(), otfile.size()));

  io::note_start(io::unit_data, header_layout, io::direction::writing);
  std::string line;
  io::append_text_field(line, "period(s)", text_width);
  for (const auto* labels : {&a, &v, &d}) {
    for (int i = 0; i < n; ++i) {
      io::append_text_field(line, (*labels)[static_cast<std::size_t>(i)], text_width);
    }
  }
  line += '\n';
  io::slot(io::unit_data).write(line);
  io::note_fixed_end();
}

void write_spectrum_rows(const tables& t, int n, int nd1, int nd) {
  io::unit& out = io::slot(io::unit_data);
  std::string line;
  for (int j = nd1; j <= nd; ++j) {
    io::note_start(io::unit_data, row_layout, io::direction::writing);
    line.clear();
    io::append_number_field(line, t.period[j - 1], number_width, period_decimals);
    for (const auto* table : {&t.sa1, &t.sv1, &t.sd1}) {
      for (int j2 = 0; j2 < n; ++j2) {
        line += ',';
        io::append_number_field(line, (*table)[j2][j - 1], number_width, spectrum_decimals);
      }
    }
    line += '\n';
    out.write(line);
    io::note_fixed_end();
  }
  io::close_unit(io::unit_data);
}

}  // namespace spectra::driver
