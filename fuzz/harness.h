// What the fuzz targets share: the table they read into, and one read of a table from bytes
// with its whole outcome (values, count, step, end mark or diagnostic) for comparison.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "io/fatal.h"
#include "io/slot.h"
#include "io/table_read.h"

namespace spectra::fuzz {

inline constexpr int records = 21;
// Small, so that inputs reach the rows past the capacity too.
inline constexpr int capacity = 40;

struct table_outcome {
  std::array<float, capacity> time{};
  std::array<std::array<float, capacity>, records> ddy{};
  io::table_result result{};
  bool at_end = false;
  std::string
      diagnostic;  // context and message of a fatal diagnostic, empty when the read returned
};

// Reads `bytes` as a table through the data slot, `piece` bytes per refill (0: all at once), the
// rows read as `how` says.
inline table_outcome read_table_bytes(std::string_view bytes, std::size_t piece,
                                      const io::row_reading& how) {
  table_outcome out;
  std::array<float*, records> columns{};
  for (std::size_t j = 0; j < columns.size(); ++j) columns[j] = out.ddy[j].data();
  io::file_slot& src = io::slot(io::slot_data);
  src.attach_memory(bytes, "t.txt", piece);
  const io::fatal_to_caller catching;
  try {
    out.result = io::read_table_from(
        src, {out.time.data(), columns.data(), records, capacity, {}, nullptr}, how);
    out.at_end = src.at_end();
  } catch (const io::fatal_stop& stop) {
    out.diagnostic = stop.context + ": " + stop.message;
  }
  src.abandon();
  return out;
}

// Connects standard input's slot to `bytes` for the console reads.
inline void feed_console(const std::uint8_t* data, std::size_t size) {
  io::slot(io::slot_stdin)
      .attach_memory(std::string_view(reinterpret_cast<const char*>(data), size), std::string());
}

}  // namespace spectra::fuzz
