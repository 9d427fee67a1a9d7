// The spectrum table file.
#include "driver/spectrum_file.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "io/diag.h"
#include "io/fixed_field.h"
#include "io/open.h"
#include "io/unit.h"
#include "response/parallel.h"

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
  // The lines are independent: composed in parts at once, then handed over in order.
  const int parts = std::max(1, std::min(response::processors_available(), (nd - nd1 + 1) / 64));
  std::vector<std::string> text(static_cast<std::size_t>(parts));
  response::run_parallel(parts, [&](int p) {
    std::string& out = text[static_cast<std::size_t>(p)];
    const int from = nd1 + (nd - nd1 + 1) * p / parts;
    const int to = nd1 + (nd - nd1 + 1) * (p + 1) / parts;
    out.reserve(static_cast<std::size_t>(to - from) * (number_width + 1) * (3 * record_slots + 1));
    for (int j = from; j < to; ++j) {
      io::append_number_field(out, t.period[j - 1], number_width, period_decimals);
      for (const auto* table : {&t.sa1, &t.sv1, &t.sd1}) {
        for (int j2 = 0; j2 < n; ++j2) {
          out += ',';
          io::append_number_field(out, (*table)[j2][j - 1], number_width, spectrum_decimals);
        }
      }
      out += '\n';
    }
  });
  io::note_start(io::unit_data, row_layout, io::direction::writing);
  for (const std::string& part : text) io::slot(io::unit_data).write(part);
  io::note_fixed_end();
  io::close_unit(io::unit_data);
}

}  // namespace spectra::driver
