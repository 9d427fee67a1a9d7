// Telling the record formats apart by content.
#include "records/detect.h"

namespace spectra::records {

// Tests run in table order and the first to pass wins; each failing test adds "not LABEL: reason",
// joined by "; ", and `why` is set only when none passes.
const format_entry* detect(std::string_view bytes, std::string& why) {
  std::string all;
  for (const format_entry& f : formats()) {
    std::string no;
    if (f.test(bytes, no)) return &f;
    if (!all.empty()) all += "; ";
    all += "not ";
    all += f.label;
    all += ": ";
    all += no;
  }
  why = std::move(all);
  return nullptr;
}

const format_entry* detect(std::string_view bytes) {
  std::string why;
  return detect(bytes, why);
}

}  // namespace spectra::records
