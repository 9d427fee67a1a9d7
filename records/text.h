// Line, field and number scanning shared by the record readers.
#pragma once

#include <array>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace spectra::records::detail {

// Walks a text line by line; a CR before the LF is dropped and a last line without LF counts.
class line_reader {
 public:
  explicit line_reader(std::string_view text) : rest_(text) {}

  // Moves to the next line; returns false past the last one.
  bool next();

  // Returns the current line without its line end.
  std::string_view text() const { return text_; }

  // Returns the 1-based number of the current line.
  long number() const { return number_; }

 private:
  std::string_view rest_;
  std::string_view text_;
  long number_ = 0;
  bool done_ = false;
};

// Calls `f(field)` for each field of `line` between runs of `separators`; stops when `f` returns
// false and then returns false too.
template <class F>
bool for_each_field(std::string_view line, std::string_view separators, F f) {
  // A table of the separators: find_first_of would search them once for every character, which
  // costs more than the numbers' conversion on a large record.
  std::array<bool, 256> separator{};
  for (const char c : separators) separator[static_cast<unsigned char>(c)] = true;
  const auto is_separator = [&](char c) { return separator[static_cast<unsigned char>(c)]; };
  std::size_t i = 0;
  while (true) {
    while (i < line.size() && is_separator(line[i])) ++i;
    if (i == line.size()) return true;
    std::size_t j = i;
    while (j < line.size() && !is_separator(line[j])) ++j;
    if (!f(line.substr(i, j - i))) return false;
    i = j;
  }
}

// Counts the fields of `line` between runs of `separators`.
std::size_t count_fields(std::string_view line, std::string_view separators);

// Returns the pieces joined; written with append, as g++ 12 reports false overlaps in operator+
// chains (GCC bug 105651).
std::string concat(std::initializer_list<std::string_view> pieces);

// Returns the start of `text`, at most 20 characters, control characters as '?', for a message.
std::string shown(std::string_view text);

// Returns "line N".
std::string line_text(long n);

// Returns "1 label", "3 labels" and the like.
std::string count_text(std::size_t n, std::string_view thing);

// Says whether `line` holds only blanks, tabs and CRs.
bool is_blank(std::string_view line);

enum class number_status { ok, not_a_number, out_of_range };

// Reads the plain decimal at the start of [p, end), correctly rounded; returns its end, or
// nullptr for anything else and for a value out of range, which parse_number judges.
const char* read_decimal(const char* p, const char* end, double& x);

// Reads the whole of `text` as a decimal number, correctly rounded; an underflow gives a signed
// zero, as strtod does, while an overflow, an infinity or a NaN is refused.
number_status parse_number(std::string_view text, double& x);

// The least magnitude that rounds to infinity in single precision: a value of a record read for
// single-precision arithmetic must stay below it.
inline constexpr double single_overflow = 0x1.ffffffp+127;

// Says whether `x`, read for arithmetic in single precision when `single`, keeps a finite value
// there.
inline bool fits(double x, bool single) {
  return !single || (x < single_overflow && x > -single_overflow);
}

// Returns the message for a value that overflows single precision.
std::string single_overflow_message(std::string_view text);

// Returns the message for a field that `parse_number` refused with `status`.
std::string number_message(number_status status, std::string_view text);

// Reads the sample `field` into `x`; returns why it is refused (not a number, out of range, or
// beyond single precision when `single`), or nothing.
std::optional<std::string> read_sample(std::string_view field, bool single, double& x);

// Returns `v` with the fewest significant digits that read back the same.
std::string number_text(double v);

// Says whether `text` looks like a number of the table's free-form read (Fortran exponents,
// repeat counts); used for detection only.
bool looks_numeric(std::string_view text);

// Returns where `word` first occurs in `text` from `from` on, ignoring ASCII case, or npos.
std::size_t find_nocase(std::string_view text, std::string_view word, std::size_t from = 0);

// Says whether `text` contains `word`, ignoring ASCII case.
bool contains_nocase(std::string_view text, std::string_view word);

// Says whether `text` ends with `tail`, ignoring ASCII case.
bool ends_with_nocase(std::string_view text, std::string_view tail);

}  // namespace spectra::records::detail
