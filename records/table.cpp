// The reader of the interactive program's accelerogram tables, as records.
#include "records/table.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstddef>
#include <vector>

#include "io/fatal.h"
#include "io/slot.h"
#include "io/table_read.h"

namespace spectra::records {

namespace {

constexpr int table_records = 21;
constexpr int first_capacity = 4096;

}  // namespace

read_result read_table_records(std::string_view bytes, const std::string& path) {
  // A slot of its own, so that several files can be read at once on several threads.
  io::file_slot src(io::slot_data);
  src.attach_memory(bytes, path);

  std::vector<float> time(first_capacity);
  std::array<std::vector<float>, table_records> samples;
  std::array<float*, table_records> columns{};
  for (std::size_t j = 0; j < samples.size(); ++j) {
    samples[j].resize(first_capacity);
    columns[j] = samples[j].data();
  }
  std::vector<std::string> labels;
  io::table_columns into{time.data(), columns.data(), table_records, first_capacity, {}, &labels};
  into.grow = [&](io::table_columns& c) {
    if (c.capacity > INT_MAX / 2) return false;
    const auto more = static_cast<std::size_t>(c.capacity) * 2;
    time.resize(more);
    for (std::size_t j = 0; j < samples.size(); ++j) {
      samples[j].resize(more);
      columns[j] = samples[j].data();
    }
    c.time = time.data();
    c.capacity = static_cast<int>(more);
    return true;
  };

  io::table_result table{};
  {
    const io::fatal_to_caller catching;
    try {
      table = io::read_table_from(src, into);
    } catch (const io::fatal_stop& stop) {
      return {{}, read_error{path, src.memory_line(), stop.context + ": " + stop.message}};
    }
  }
  if (table.nn < 2) {
    return {{},
            read_error{path, 0,
                       "a table of " + std::to_string(table.nn) +
                           " rows: at least 2 are needed for a sampling interval"}};
  }

  read_result r;
  for (int j = 0; j < table_records; ++j) {
    const std::string& label = labels[static_cast<std::size_t>(j)];
    const bool unique = !label.empty() && std::count(labels.begin(), labels.end(), label) == 1;
    record rec;
    rec.name = path + "#" + (unique ? label : std::to_string(j + 1));
    rec.dt = static_cast<double>(table.dt);
    const std::vector<float>& column = samples[static_cast<std::size_t>(j)];
    rec.acc.assign(column.begin(), column.begin() + table.nn);
    r.records.push_back(std::move(rec));
  }
  return r;
}

}  // namespace spectra::records
