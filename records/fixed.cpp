// Fixed-width numeric blocks and header lines of the Fortran-era strong-motion formats.
#include "records/fixed.h"

#include <algorithm>
#include <charconv>

namespace spectra::records::detail {

namespace {

// Each blank test in this file uses these characters; the CR makes a line from a CRLF file trim
// and split as its LF form does.
constexpr std::string_view blanks = " \t\r";

read_error error_at(const std::string& path, long line, std::string what) {
  return read_error{path, line, std::move(what)};
}

// Returns `line` without its trailing blanks and CR.
std::string_view trim_end(std::string_view line) {
  // A line of nothing but blanks gives an empty view, so cut_fixed cuts no field from it.
  const std::size_t end = line.find_last_not_of(blanks);
  return end == std::string_view::npos ? std::string_view() : line.substr(0, end + 1);
}

// Cuts `line` into fields of `width`, at most `room` of them, into `fields`; false when the line
// holds more than `room` fields.
bool cut_fixed(std::string_view line, std::size_t width, std::size_t room,
               std::vector<std::string_view>& fields) {
  // Trailing blanks go first, so blank columns after the last value add no field, and a short last
  // field is kept as cut: width 10 on a 25-character line gives fields of 10, 10 and 5.
  line = trim_end(line);
  for (std::size_t i = 0; i < line.size(); i += width) {
    // The room is checked before each push, so with room 2 that 25-character line fails at its
    // third field, leaving two in `fields`.
    if (fields.size() == room) return false;
    fields.push_back(line.substr(i, width));
  }
  return true;
}

std::string ends_message(std::string_view what, std::size_t got, std::size_t count) {
  return concat({"the file ends after ", std::to_string(got), " of the ", std::to_string(count),
                 " values of the ", what});
}

std::string surplus_message(std::string_view what, std::size_t count) {
  return concat({"more values than the ", std::to_string(count), " of the ", what});
}

}  // namespace

// Once a non-blank is found, find_last_not_of cannot miss, so the length is sound: " \t-3.5\r"
// gives "-3.5".
std::string_view trim(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

std::optional<long> field_integer(std::string_view text) {
  text = trim(text);
  // A leading '+' is dropped because from_chars takes only '-'. The whole text must be read, so
  // "12a" gives nothing, and so does a value out of the range of long.
  if (text.empty()) return 0;
  if (text.front() == '+') text.remove_prefix(1);
  long v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc() || r.ptr != text.data() + text.size()) return std::nullopt;
  return v;
}

// Unlike field_integer, text after the digits is allowed ("  12 abc" gives 12), a blank text gives
// nothing rather than 0, and a leading '+' is not taken.
std::optional<long> leading_integer(std::string_view text) {
  const std::size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string_view::npos) return std::nullopt;
  text.remove_prefix(begin);
  long v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
  if (r.ec != std::errc()) return std::nullopt;
  return v;
}

// Each '(' is tried in turn, and one not followed by a descriptor letter, such as "(A8" or "(3X",
// is passed over. Tracing "(8F10.5)": n is 8, from_chars stops at 'F', and w is 10, giving {8,
// 10}. Once the letter is found, counts out of range give nothing rather than a later '('.
std::optional<fortran_format> parse_fortran_format(std::string_view text) {
  for (std::size_t open = text.find('('); open != std::string_view::npos;
       open = text.find('(', open + 1)) {
    std::size_t i = open + 1;
    while (i < text.size() && text[i] == ' ') ++i;
    int n = 0;
    const auto r1 = std::from_chars(text.data() + i, text.data() + text.size(), n);
    // On a failed parse from_chars leaves ptr at the start, so i stays on the letter.
    if (r1.ec != std::errc()) n = 1;  // (F10.3) repeats once
    i = static_cast<std::size_t>(r1.ptr - text.data());
    if (i >= text.size()) return std::nullopt;
    // Clearing bit 0x20 upper-cases an ASCII letter, so "f10.3" reads as "F10.3".
    const char kind = static_cast<char>(text[i] & ~0x20);
    if (kind != 'I' && kind != 'F' && kind != 'E' && kind != 'G' && kind != 'D') continue;
    int w = 0;
    const auto r2 = std::from_chars(text.data() + i + 1, text.data() + text.size(), w);
    if (r2.ec != std::errc() || n < 1 || n > 100 || w < 1 || w > 100) return std::nullopt;
    return fortran_format{n, w};
  }
  return std::nullopt;
}

// Values are appended after what `out` already holds; `start` marks where this block's `count`
// values begin.
std::optional<read_error> read_values(line_reader& lines, std::size_t count, int width,
                                      std::vector<double>& out, bool single,
                                      const std::string& path, std::string_view what) {
  const std::size_t start = out.size();
  std::vector<std::string_view> fields;
  while (out.size() - start < count) {
    if (!lines.next()) {
      return error_at(path, lines.number(), ends_message(what, out.size() - start, count));
    }
    const std::size_t before = out.size();
    const std::size_t room = count - (before - start);
    double x = 0.0;
    std::string_view bad;
    // Each line is first read as blank-separated words, and the values it gives are pushed as they
    // parse; the walk stops at the first word that fails to parse or to fit.
    const bool plain = for_each_field(lines.text(), blanks, [&](std::string_view f) {
      if (parse_number(f, x) != number_status::ok) return false;
      if (!fits(x, single)) {
        bad = f;
        return false;
      }
      out.push_back(x);
      return true;
    });
    // A word that parsed but does not fit single precision is reported at once, since cutting the
    // line by width would read the same number.
    if (!bad.empty()) return error_at(path, lines.number(), single_overflow_message(bad));
    if (plain) {
      // Only this path checks the count, as cut_fixed holds fixed-width lines to `room`: with 8
      // values due and 5 read, a line of 4 words is an error.
      if (out.size() - before > room) {
        return error_at(path, lines.number(), surplus_message(what, count));
      }
      continue;
    }
    // Values pushed from a line that failed part-way are undone before the line is cut by width.
    // With width 8, "1.50e+00-2.2e+00" fails as one word and then parts into two fields.
    out.resize(before);
    fields.clear();
    if (width <= 0 || !cut_fixed(lines.text(), static_cast<std::size_t>(width), room, fields)) {
      // No width to cut the line by, or more fields than values due: the first word that is not
      // a number is the fault.
      for_each_field(lines.text(), blanks, [&](std::string_view f) {
        bad = f;
        return parse_number(f, x) == number_status::ok;
      });
      return error_at(path, lines.number(), number_message(parse_number(bad, x), bad));
    }
    for (const std::string_view f : fields) {
      const std::string_view text = trim(f);
      const number_status s = parse_number(text, x);
      if (s != number_status::ok) {
        // The word that is no number says more than the field cut from it.
        std::string_view word = text;
        for_each_field(lines.text(), blanks, [&](std::string_view w) {
          word = w;
          return parse_number(w, x) == number_status::ok;
        });
        if (parse_number(word, x) == number_status::ok) word = text;
        return error_at(path, lines.number(),
                        word.empty() ? concat({"a blank field among the values of the ", what})
                                     : number_message(parse_number(word, x), word));
      }
      if (!fits(x, single)) return error_at(path, lines.number(), single_overflow_message(text));
      out.push_back(x);
    }
  }
  return std::nullopt;
}

// Unlike read_values, a blank fixed-width field is kept as an empty view rather than refused, and
// the fields are left as text.
std::optional<read_error> read_fields(line_reader& lines, std::size_t count, int width,
                                      std::vector<std::string_view>& out, const std::string& path,
                                      std::string_view what) {
  const std::size_t start = out.size();
  std::vector<std::string_view> fields, words;
  double x = 0.0;
  while (out.size() - start < count) {
    if (!lines.next())
      return error_at(path, lines.number(), ends_message(what, out.size() - start, count));
    const std::size_t room = count - (out.size() - start);
    // Cut both ways: blank-separated words where they are as many as the fixed-width fields (a
    // producer whose columns drift from the stated widths), else the fixed-width fields, as
    // integers that touch ("01304313043") need.
    fields.clear();
    const bool cut = cut_fixed(lines.text(), static_cast<std::size_t>(width), room, fields);
    bool fixed = cut;
    std::size_t filled = 0;
    for (std::string_view& f : fields) {
      f = trim(f);
      filled += !f.empty();
      if (!f.empty() && parse_number(f, x) != number_status::ok) fixed = false;
    }
    words.clear();
    bool plain = true;
    for_each_field(lines.text(), blanks, [&](std::string_view f) {
      plain = parse_number(f, x) == number_status::ok;
      if (plain) words.push_back(f);
      return plain;
    });
    // The words win when all are numbers, fit the room, and either the fixed cut failed or counts
    // as many non-blank fields. For "01304313043" with width 5 and room 3, the cut gives "01304",
    // "31304" and "3", while the one word does not match 3, so the cut stands.
    if (plain && words.size() <= room && (!fixed || words.size() == filled)) {
      fields.swap(words);
    } else if (!fixed) {
      return error_at(path, lines.number(),
                      concat({"a field of the ", what, " that is not a number, or too many"}));
    }
    out.insert(out.end(), fields.begin(), fields.end());
  }
  return std::nullopt;
}

read_result channel_reader::read_channels() {
  // No line was taken before the first channel, so the file held only blank lines or none.
  if (!have_) return {{}, read_error{path_, 0, "an empty file"}};
  while (have_) {
    if (!read_channel()) return {{}, std::move(error_)};
  }
  // The labels count only if every one is non-empty and none repeats an earlier one; "1" given
  // twice falls back to places.
  bool labelled = true;
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    labelled = labelled && !labels_[i].empty() &&
               std::count(labels_.begin(), labels_.begin() + static_cast<long>(i), labels_[i]) == 0;
  }
  for (std::size_t i = 0; i < records_.size(); ++i) {
    records_[i].name = path_;
    // A lone channel is named by its label as it would be among others; by its place only
    // where there are others.
    if (records_.size() > 1 || labelled) {
      // Labels "HNE" and "HNN" give FILE#HNE and FILE#HNN. Unlabelled channels give FILE#1,
      // FILE#2. A lone unlabelled channel keeps FILE and an empty channel.
      records_[i].channel = labelled ? labels_[i] : std::to_string(i + 1);
      records_[i].name = concat({path_, "#", records_[i].channel});
    }
  }
  read_result result;
  // The records are moved out, so a second call finds none.
  result.records = std::move(records_);
  return result;
}

void channel_reader::keep(record r, std::string label) {
  // Records and labels are pushed together, so labels_[i] stays the label of records_[i].
  records_.push_back(std::move(r));
  labels_.push_back(std::move(label));
}

}  // namespace spectra::records::detail
