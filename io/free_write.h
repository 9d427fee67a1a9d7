// Free-form write: one console line of text, integer and real items, each with its leading blank.
#pragma once

#include <string>
#include <string_view>

namespace spectra::io {

// Appends the text of real item `x`: a blank, a blank or minus sign, then "%.9G" with a forced
// decimal point ("0." for zero).
void append_real_item(std::string& line, float x);

// Composes one line on a slot and hands it over, line end included, when it ends.
class free_write {
 public:
  explicit free_write(int slot_id);
  free_write& text(std::string_view s);
  free_write& integer(int i);
  free_write& real(float x);
  // Appends the line end and hands the whole line to the slot's stream.
  void end();

 private:
  int slot_;
  std::string line_;
};

}  // namespace spectra::io
