// Free-form read: items, null values, repeat counts, the slash and the end of a read.
#include "io/free_read.h"

#include <algorithm>
#include <cstring>

#include "io/diag.h"
#include "io/fatal.h"
#include "io/free_syntax.h"
#include "io/slot.h"
#include "io/text_rule.h"

namespace spectra::io {

namespace {

inline bool is_quote(int c) { return c == '\'' || c == '"'; }
inline bool ends_label(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == ',' || c == '/' || c == end_of_input;
}

[[noreturn]] void bad_input(const char* context) { fatal_error(context, err_list_input); }

constexpr const char* read_context = "list in";

inline int next(file_slot& src) { return src.get_or_stop(read_context); }

// A position in the source kept in locals, so that the digit loops are not slowed by reloading
// the slot's state after every stored digit; anything unusual goes through the slot itself.
class cursor {
 public:
  explicit cursor(file_slot& u) : u_(u) { load(); }
  int next() {
    if (p_ < end_) {
      auto b = static_cast<unsigned char>(*p_);
      if (text_rule::plain(b)) {
        ++p_;
        return b;
      }
    }
    store();
    int c = io::next(u_);
    load();
    return c;
  }
  // Hands the position back to the slot; required before the slot is used directly again.
  void store() {
    if (p_ != nullptr) u_.skip_to(p_);
  }

 private:
  void load() {
    p_ = u_.ahead();
    end_ = u_.ahead_end();
  }
  file_slot& u_;
  const char* p_ = nullptr;
  const char* end_ = nullptr;
};

read_status end_met(const free_read& rd) {
  if (rd.mode == eof_mode::stop) fatal_end_of_file(read_context);
  return read_status::end_of_file;
}

// Skips blanks and line ends before a field; returns the first other character.
inline int skip_to_field(file_slot& src) {
  int c = next(src);
  while (is_blank(c) || c == '\n') c = next(src);
  return c;
}

// Takes the separator after an item, `c` being the first character after it. A comma is left
// for the last item that a pending repetition serves, so that it does not count as a null.
inline void take_separator(free_read& rd, int c) {
  while (is_blank(c)) c = next(*rd.src);
  if (c == ',' && rd.repeat_left == 0) return;
  rd.src->unget(c);
}

struct number_field {
  bool has_value;
  double value;
  int term;  // the character that ended the field, not yet consumed
};

// Reads a numeric field that begins with `c`; a repeat count sets the pending repetition.
number_field read_number(free_read& rd, int c) {
  cursor src(*rd.src);
  const parsed_number p = parse_number(src, c);
  if (p.error != nullptr) bad_input(p.error);
  src.store();
  const number_field f{p.text.seen, p.text.seen ? compute_float(p.text) : 0.0, p.term};
  if (p.count != 0) {
    rd.repeat_left = p.count - 1;
    rd.repeat_null = !f.has_value;
    rd.repeat_real = f.value;
    rd.repeat_is_text = false;
  }
  return f;
}

struct text_field {
  bool has_value;  // false for the nulls of a repeat count
  bool ended;      // the file ended inside a quoted label
  int term;
};

// Reads the rest of a quoted label opened by `quote` into `label`.
text_field read_quoted(file_slot& src, int quote, std::string& label) {
  for (;;) {
    int c = next(src);
    if (c == end_of_input) return {false, true, c};
    if (c == quote) {
      c = next(src);
      if (c != quote) return {true, false, c};
    } else if (c == '\n') {
      if (!label.empty() && label.back() == '\\') label.back() = '\n';
      continue;
    }
    label.push_back(static_cast<char>(c));
  }
}

// Reads the rest of an unquoted label whose characters so far are in `label`.
text_field read_unquoted(file_slot& src, std::string& label) {
  int c = next(src);
  while (!ends_label(c)) {
    label.push_back(static_cast<char>(c));
    c = next(src);
  }
  return {true, false, c};
}

// Reads a text field that begins with `c` into rd.repeat_text, which also keeps it for a
// repetition.
text_field read_text(free_read& rd, int c) {
  file_slot& src = *rd.src;
  std::string& label = rd.repeat_text;
  label.clear();
  if (is_quote(c)) return read_quoted(src, c, label);
  if (is_digit(c)) {
    while (is_digit(c)) {
      label.push_back(static_cast<char>(c));
      c = next(src);
    }
    const long long r = count_value(label);
    if (c == '*' && r != 0) {
      if (r == bad_count) bad_input("bad repetition count");
      label.clear();
      c = next(src);
      text_field f{};
      if (is_quote(c)) {
        f = read_quoted(src, c, label);
      } else if (is_blank(c) || c == ',' || c == '/' || c == end_of_input) {
        f = {false, false, c};
      } else {
        // A line end here is the label's first character.
        label.push_back(static_cast<char>(c));
        f = read_unquoted(src, label);
      }
      rd.repeat_left = r - 1;
      rd.repeat_null = !f.has_value;
      rd.repeat_is_text = true;
      return f;
    }
    if (ends_label(c)) return {true, false, c};
    // The digits begin an unquoted label, which takes `c` too.
    label.push_back(static_cast<char>(c));
    return read_unquoted(src, label);
  }
  label.push_back(static_cast<char>(c));
  return read_unquoted(src, label);
}

void store_text(const std::string& label, std::span<char> target) {
  // A zero byte ends what is stored.
  std::size_t n = std::min({label.find('\0'), label.size(), target.size()});
  std::memcpy(target.data(), label.data(), n);
  std::fill(target.begin() + static_cast<std::ptrdiff_t>(n), target.end(), ' ');
}

}  // namespace

read_status free_read_begin(free_read& rd, file_slot& src, eof_mode mode) {
  rd.src = &src;
  rd.mode = mode;
  rd.slashed = false;
  rd.repeat_left = 0;
  rd.repeat_null = false;
  rd.repeat_is_text = false;
  note_start(src.id(), list_layout, direction::reading);
  if (src.at_end()) {
    if (mode == eof_mode::stop) fatal_end_of_file("read start");
    return read_status::end_of_file;
  }
  return read_status::ok;
}

namespace {

// How an item begins: read nothing (ended by a slash, or a null), the end of the file, a pending
// repetition, or a field whose first character is `c`.
struct item_start {
  enum { nothing, end, repeated, field } kind;
  int c;
};

// Takes the steps that every item takes before its field.
item_start begin_item(free_read& rd) {
  if (rd.slashed) return {item_start::nothing, 0};
  file_slot& src = *rd.src;
  if (src.at_end()) return {item_start::end, 0};
  if (rd.repeat_left > 0) {
    --rd.repeat_left;
    take_separator(rd, next(src));
    return {item_start::repeated, 0};
  }
  const int c = skip_to_field(src);
  if (c == end_of_input) return {item_start::end, 0};
  if (c == '/') {
    rd.slashed = true;
    return {item_start::nothing, 0};
  }
  if (c == ',') return {item_start::nothing, 0};
  return {item_start::field, c};
}

}  // namespace

namespace {

template <class T>
read_status read_real(free_read& rd, T& x) {
  const item_start start = begin_item(rd);
  bool has_value = false;
  double v = 0;
  switch (start.kind) {
    case item_start::nothing:
      return read_status::ok;
    case item_start::end:
      return end_met(rd);
    case item_start::repeated:
      // A text repetition leaves a numeric target as a null would.
      has_value = !rd.repeat_null && !rd.repeat_is_text;
      v = rd.repeat_real;
      break;
    case item_start::field: {
      const number_field f = read_number(rd, start.c);
      has_value = f.has_value;
      v = f.value;
      take_separator(rd, f.term);
      break;
    }
  }
  // Round to the target here: a repeated value keeps its double and is rounded at each store.
  if (has_value) x = static_cast<T>(v);
  return read_status::ok;
}

}  // namespace

read_status free_read_real(free_read& rd, float& x) { return read_real(rd, x); }

read_status free_read_real(free_read& rd, double& x) { return read_real(rd, x); }

read_status free_read_text(free_read& rd, std::span<char> target) {
  const item_start start = begin_item(rd);
  bool has_value = false;
  switch (start.kind) {
    case item_start::nothing:
      return read_status::ok;
    case item_start::end:
      return end_met(rd);
    case item_start::repeated:
      // A numeric repetition leaves a text target as a null would.
      has_value = !rd.repeat_null && rd.repeat_is_text;
      break;
    case item_start::field: {
      const text_field f = read_text(rd, start.c);
      // An unclosed quote is returned in either mode, with the target left as it was.
      if (f.ended) return read_status::end_of_file;
      has_value = f.has_value;
      take_separator(rd, f.term);
      break;
    }
  }
  if (has_value) store_text(rd.repeat_text, target);
  return read_status::ok;
}

read_status free_read_end(free_read& rd) {
  // Repetitions left over are dropped: they never carry into the next read.
  rd.repeat_left = 0;
  file_slot& src = *rd.src;
  if (src.at_end()) return read_status::ok;
  for (;;) {
    int c = next(src);
    if (c == '\n') return read_status::ok;
    if (c == end_of_input) return read_status::end_of_file;
  }
}

}  // namespace spectra::io
