// Fuzz target: accelerogram tables read as records, with the interactive program's reader in
// single and the same syntax kept in double.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/records_check.h"
#include "records/table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace spectra;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const records::precision p :
       {records::precision::single, records::precision::double_precision}) {
    const records::read_result r = records::read_table_records(bytes, "t.csv", p);
    fuzz::check_outcome(r, bytes, p, 21);
    if (!r.error) fuzz::require(r.records[0].acc.size() >= 2);
  }
  return 0;
}
