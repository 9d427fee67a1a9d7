// Fuzz target: detection by content and the reader it chooses, as a file read with no format
// given: when no format fits, each says why.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/at2.h"
#include "records/columns.h"
#include "records/detect.h"
#include "records/table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::string why;
  const records::format f = records::detect(bytes, why);
  fuzz::require(f == records::detect(bytes));
  const records::precision p = records::precision::double_precision;
  switch (f) {
    case records::format::automatic:
      fuzz::require(why.starts_with("not AT2: ") &&
                    why.find("; not a table: ") != std::string::npos &&
                    why.find("; not columns: ") != std::string::npos);
      break;
    case records::format::at2:
      fuzz::check_outcome(records::read_at2(bytes, "r.AT2", base::unit::g, p), bytes, p, 1);
      break;
    case records::format::table:
      fuzz::check_outcome(records::read_table_records(bytes, "t.csv", p), bytes, p, 21);
      break;
    case records::format::columns:
      fuzz::check_outcome(records::read_columns(bytes, "c.txt", 0.01, p), bytes, p, 1);
      break;
  }
  return 0;
}
