// The reader of COSMOS strong-motion files, volumes 1 and 2 (.V1, .V2, .v1c, .v2c and the like).
#include "records/cosmos.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "records/fixed.h"
#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;
using detail::contains_nocase;
using detail::find_nocase;

// The header values read, by their 1-based index in the format's tables.
constexpr std::size_t int_parameter = 2;     // 1 acceleration, 2 velocity, 3 and 4 displacement
constexpr std::size_t int_units = 3;         // the units code of the data values
constexpr std::size_t int_channel = 50;      // the station channel number
constexpr std::size_t int_orientation = 54;  // azimuth 1-360, 400-402 vertical, 500-701 horizontal
constexpr std::size_t real_interval = 62;    // the sampling interval in milliseconds
constexpr long unknown = -999;               // the format's value for one not known

// The quantity of a data block, taken from Int(2) or from the data line's words; `other` covers
// any code or wording outside the three named kinds.
enum class kind { acceleration, velocity, displacement, other };

// `other` reads as "non-acceleration", so the refusal in `read` says "a non-acceleration file"
// when the first block's quantity is not named.
std::string_view kind_name(kind k) {
  switch (k) {
    case kind::acceleration:
      return "acceleration";
    case kind::velocity:
      return "velocity";
    case kind::displacement:
      return "displacement";
    case kind::other:
      break;
  }
  return "non-acceleration";
}

// Any other code falls to `other`, so that block is read and passed over rather than refused.
kind kind_of_parameter(long code) {
  if (code == 1) return kind::acceleration;
  if (code == 2) return kind::velocity;
  if (code == 3 || code == 4) return kind::displacement;
  return kind::other;
}

// The words are tried in this order, so a text holding both "accel" and "veloc" counts as
// acceleration; the caller passes only the text before "pts".
kind kind_of_words(std::string_view text) {
  if (contains_nocase(text, "accel")) return kind::acceleration;
  if (contains_nocase(text, "veloc")) return kind::velocity;
  if (contains_nocase(text, "displ")) return kind::displacement;
  return kind::other;
}

// Only these three codes are accepted, so -999 or any other code returns nothing and the channel
// is refused.
std::optional<base::unit> unit_of_code(long code) {
  if (code == 2) return base::unit::g;
  if (code == 4) return base::unit::cm_s2;
  if (code == 10) return base::unit::gal;
  return std::nullopt;
}

component component_of(long orientation) {
  // 0 is no azimuth of the table (north is 360): unknown, as -999 and 2000 (other) are.
  if (orientation >= 1 && orientation <= 360) return component::horizontal;
  if (orientation >= 400 && orientation <= 402) return component::vertical;
  // Only these six codes count within 500-701, so 550, for one, stays unknown.
  for (const long h : {500L, 501L, 600L, 601L, 700L, 701L}) {
    if (orientation == h) return component::horizontal;
  }
  return component::unknown;
}

// What a data line (`  7000 acceleration pts, approx 70 secs, units=cm/sec2(04),Format=(8F10.5)`)
// says.
struct data_line {
  // The leading integer of the line; `read_channel` refuses zero or a negative count only for an
  // acceleration block.
  long npts = 0;
  kind words = kind::other;
  // Absent when no bracket follows "units" before "format"; the caller then falls back to -999,
  // which no unit matches.
  std::optional<long> unit_code;
  // Stays 0 when no Fortran format is parsed from the line.
  int width = 0;
};

// A leading integer and "pts" anywhere on the line; `parse_data_line` relies on this test having
// passed, as it dereferences the integer.
bool is_data_line(std::string_view text) {
  return detail::leading_integer(text) && contains_nocase(text, "pts");
}

data_line parse_data_line(std::string_view text) {
  data_line d;
  d.npts = *detail::leading_integer(text);
  const std::size_t pts = find_nocase(text, "pts");
  // For "7000 acceleration pts, ..." only "7000 acceleration " is searched, so the words after
  // "pts" cannot name the kind.
  d.words = kind_of_words(text.substr(0, pts));
  const std::size_t format = find_nocase(text, "format");
  const std::size_t units = find_nocase(text, "units");
  if (units != std::string_view::npos) {
    const std::size_t open = text.find('(', units);
    // The bracket must come before "format", so the "(8F10.5)" of the format is never read as a
    // units code; with no "format" at all, npos lets any later bracket serve.
    if (open != std::string_view::npos && open < format) {
      d.unit_code = detail::leading_integer(text.substr(open + 1));
    }
  }
  if (format != std::string_view::npos) {
    // From "Format=(8F10.5)" the width is the field width the format parser returns, here 10.
    if (const auto f = detail::parse_fortran_format(text.substr(format))) d.width = f->width;
  }
  return d;
}

bool is_trailer(std::string_view text) {
  // Any one of the three marks counts; `read_channel` steps over one such line after a block's
  // values.
  return contains_nocase(text, "end-of-data") || contains_nocase(text, "end of data") ||
         detail::trim(text).substr(0, 2) == "/&";
}

// Reads the count of text lines from line 1 (`... (Format v01.20 with 13 text lines) ...`).
std::optional<long> text_line_count(std::string_view line1) {
  // For "(Format v01.20 with 13 text lines)", "with" is searched only after "(format v", and the
  // integer after its four letters gives 13.
  const std::size_t format = find_nocase(line1, "(format v");
  if (format == std::string_view::npos) return std::nullopt;
  const std::size_t with = find_nocase(line1, "with", format);
  if (with == std::string_view::npos) return std::nullopt;
  const std::optional<long> n = detail::leading_integer(line1.substr(with + 4));
  if (!n || *n < 1 || *n > 1000) return std::nullopt;
  return n;
}

// A header block's title line (` 100 Integer-header values follow on 10 lines, Format= (10I8)`).
struct block_title {
  // The count of header values and the field width of the title's format, such as 100 and 8 for
  // "(10I8)".
  long count = 0;
  int width = 0;
};

std::optional<block_title> parse_title(std::string_view text, std::string_view name) {
  const std::optional<long> n = detail::leading_integer(text);
  // The count must be non-negative and the block's name must appear; the format is then parsed
  // from the name onward, so "Format= (10I8)" after "Integer-header" gives width 8.
  if (!n || *n < 0 || !contains_nocase(text, name)) return std::nullopt;
  const std::optional<detail::fortran_format> f =
      detail::parse_fortran_format(text.substr(find_nocase(text, name)));
  if (!f) return std::nullopt;
  return block_title{*n, f->width};
}

// `read_channels` calls `read_channel` once per channel header; `first_kind_` and its line outlive
// the channels for `read`, while `passed_` and `fields_` are scratch reused by every block and
// header.
class reader final : public detail::channel_reader {
 public:
  using channel_reader::channel_reader;

  read_result read();

 private:
  // Moves to the next line; false, with the error set, when the file ends before `what`.
  bool next(std::string_view what);
  bool read_channel() override;

  // 0 until the file's first data block is seen; only that block sets this and `first_kind_`.
  long first_kind_line_ = 0;
  kind first_kind_ = kind::other;
  std::vector<double> passed_;  // the values of blocks passed over
  std::vector<std::string_view> fields_;
};

bool reader::next(std::string_view what) {
  if (lines_.next()) return true;
  // `what` names the part expected, giving messages such as "the file ends before the real
  // header".
  fail(lines_.number(), concat({"the file ends before ", what}));
  return false;
}

bool reader::read_channel() {
  const long first = lines_.number();
  const std::string_view line1 = lines_.text();
  if (find_nocase(line1, "(format v") == std::string_view::npos) {
    fail(first, "not the first line of a COSMOS text header: no '(Format v'");
    return false;
  }
  const std::optional<long> text_lines = text_line_count(line1);
  if (!text_lines) {
    fail(first, "the text header gives no count of its lines ('with 13 text lines')");
    return false;
  }
  for (long i = 1; i < *text_lines; ++i) {
    if (!next("the end of the text header")) return false;
  }

  if (!next("the integer header")) return false;
  const long int_line = lines_.number();
  const std::optional<block_title> ints = parse_title(lines_.text(), "integer-header");
  if (!ints) {
    fail(int_line,
         "no integer-header line ('100 Integer-header values follow on 10 lines, "
         "Format= (10I8)')");
    return false;
  }
  // At least 54 values are needed so that `fields_[53]`, and with it the lower indexes read below,
  // exists.
  if (ints->count < static_cast<long>(int_orientation)) {
    fail(int_line,
         concat({"the integer header holds ", std::to_string(ints->count),
                 " values, fewer than the ", std::to_string(int_orientation), " this reads"}));
    return false;
  }
  // `fields_` is shared between both headers and all channels, so it is emptied for the indexes
  // below to count from this block's first value.
  fields_.clear();
  if (auto e = detail::read_fields(lines_, static_cast<std::size_t>(ints->count), ints->width,
                                   fields_, path_, "integer header")) {
    error_ = std::move(e);
    return false;
  }
  // Indexed by the format's 1-based numbers, so only entries 2, 3, 50 and 54 are set; the others
  // stay 0.
  long value[int_orientation + 1] = {};
  for (const std::size_t i : {int_parameter, int_units, int_channel, int_orientation}) {
    // A value of -999 parses and is kept; unknowns are handled where each value is used.
    const std::optional<long> v = detail::field_integer(fields_[i - 1]);
    if (!v) {
      fail(int_line, concat({"Int(", std::to_string(i), ") of the integer header, '",
                             fields_[i - 1], "', is not an integer"}));
      return false;
    }
    value[i] = *v;
  }

  if (!next("the real header")) return false;
  const long real_line = lines_.number();
  const std::optional<block_title> reals = parse_title(lines_.text(), "real-header");
  if (!reals) {
    fail(real_line,
         "no real-header line ('100 Real-header values follow on 17 lines, Format= (6F13.6)')");
    return false;
  }
  // At least 62 values so that `fields_[61]` holds Real(62).
  if (reals->count < static_cast<long>(real_interval)) {
    fail(real_line,
         concat({"the real header holds ", std::to_string(reals->count), " values, fewer than the ",
                 std::to_string(real_interval), " this reads"}));
    return false;
  }
  fields_.clear();
  if (auto e = detail::read_fields(lines_, static_cast<std::size_t>(reals->count), reals->width,
                                   fields_, path_, "real header")) {
    error_ = std::move(e);
    return false;
  }
  // The interval from Real(62), in milliseconds; the data line's "approx N secs" is rounded.
  const std::string_view interval = detail::trim(fields_[real_interval - 1]);
  double ms = 0.0;
  // A bad interval is not refused here, as only an acceleration block needs it; a file of velocity
  // blocks still passes this point.
  const bool interval_read =
      detail::parse_number(interval, ms) == detail::number_status::ok && ms > 0.0;

  if (!next("the comment lines")) return false;
  const std::optional<long> comments = detail::leading_integer(lines_.text());
  // The line must open with a non-negative count and say "comment"; that many lines are then
  // skipped whatever they hold.
  if (!comments || *comments < 0 || !contains_nocase(lines_.text(), "comment")) {
    fail(lines_.number(), "no comment-count line ('1 Comment line(s) follow, ...')");
    return false;
  }
  for (long i = 0; i < *comments; ++i) {
    if (!next("the end of the comment lines")) return false;
  }

  // One data block under this header, or several (acceleration, velocity, displacement).
  if (!next("the data line")) return false;
  // `first_block` is true only for the first block under this header, as only it may take its
  // quantity and units from the integer header.
  for (bool first_block = true;; first_block = false) {
    const long data_at = lines_.number();
    if (!is_data_line(lines_.text())) {
      fail(data_at, "no data line ('7000 acceleration pts, approx 70 secs, units=...')");
      return false;
    }
    const data_line d = parse_data_line(lines_.text());
    // The block's quantity from Int(2) where the header is its own; the data line's words name it
    // for the further blocks of one header.
    const kind k = first_block && value[int_parameter] != unknown
                       ? kind_of_parameter(value[int_parameter])
                       : d.words;
    // Set once for the whole file: the integer header's line when the header named the kind, else
    // the data line's.
    if (first_kind_line_ == 0) {
      first_kind_line_ = first_block ? int_line : data_at;
      first_kind_ = k;
    }
    if (k == kind::acceleration) {
      // Units from Int(3); the data line's code in brackets where Int(3) is unknown.
      const long code = first_block && value[int_units] != unknown ? value[int_units]
                                                                   : d.unit_code.value_or(unknown);
      const std::optional<base::unit> u = unit_of_code(code);
      if (!u) {
        // The error points at the line the code came from: the integer header or the data line.
        fail(first_block && value[int_units] != unknown ? int_line : data_at,
             concat({"units code ", std::to_string(code),
                     " is not an acceleration unit read (2 g, 4 cm/s2, 10 gal)"}));
        return false;
      }
      if (!interval_read) {
        fail(real_line, concat({"Real(62), the sampling interval in milliseconds, is '", interval,
                                "', not a positive number"}));
        return false;
      }
      if (d.npts <= 0) {
        fail(data_at, "the data line's count of points must be positive");
        return false;
      }
      record r;
      // Real(62) is in milliseconds: 5 ms gives dt 0.005 s.
      r.dt = ms / 1000.0;
      r.unit = u;
      r.direction = component_of(value[int_orientation]);
      // Reads exactly `npts` values of the data line's width into the record, in the precision the
      // reader was given.
      if (auto e = detail::read_values(lines_, static_cast<std::size_t>(d.npts), d.width, r.acc,
                                       single_, path_, "acceleration")) {
        error_ = std::move(e);
        return false;
      }
      // The station channel numbers name the records.
      keep(std::move(r), detail::positive_label(value[int_channel]));
    } else {
      passed_.clear();
      // Other blocks are read into `passed_` in double precision and thrown away; a negative count
      // reads nothing.
      if (auto e = detail::read_values(lines_, static_cast<std::size_t>(std::max(d.npts, 0L)),
                                       d.width, passed_, false, path_, kind_name(k))) {
        error_ = std::move(e);
        return false;
      }
    }
    // Steps past one trailer line, if any, and blank lines; another data line continues this
    // header's blocks, anything else ends the channel on the line after it.
    have_ = lines_.next();
    if (have_ && is_trailer(lines_.text())) have_ = lines_.next();
    pass_blank_lines();
    if (!have_ || !is_data_line(lines_.text())) return true;
  }
}

read_result reader::read() {
  next_nonblank();
  read_result r = read_channels();
  // No error yet no record means every block read was of another quantity; the refusal names the
  // kind and line of the file's first block.
  if (!r.error && r.records.empty()) {
    return read_failure(
        path_, first_kind_line_,
        concat({"a ", kind_name(first_kind_), " file, not an acceleration record"}));
  }
  return r;
}

}  // namespace

bool is_cosmos(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (!lines.next() || find_nocase(lines.text(), "(format v") == std::string_view::npos) {
    why = "line 1 has no '(Format v'";
    return false;
  }
  const std::optional<long> n = text_line_count(lines.text());
  if (!n) {
    why = "line 1 gives no count of text lines";
    return false;
  }
  for (long i = 0; i < *n; ++i) {
    if (!lines.next()) break;
  }
  if (lines.number() != *n + 1 || !parse_title(lines.text(), "integer-header")) {
    why = concat({"no integer-header line at line ", std::to_string(*n + 1)});
    return false;
  }
  return true;
}

std::optional<base::unit> cosmos_head_unit(std::string_view head) {
  std::string why;
  // Passing `is_cosmos` guarantees the count and the title parsed, so the dereferences below have
  // values.
  if (!is_cosmos(head, why)) return std::nullopt;
  detail::line_reader lines(head);
  lines.next();
  // Counted once: the loop moves off line 1, which alone states the count.
  const long text_lines = *text_line_count(lines.text());
  for (long i = 0; i < text_lines; ++i) lines.next();
  const std::optional<block_title> ints = parse_title(lines.text(), "integer-header");
  std::vector<std::string_view> fields;
  // An empty path, as any read error is dropped and only its presence counts.
  const std::string path;
  // The whole header, as read_fields takes whole lines.
  if (ints->count < static_cast<long>(int_units) ||
      detail::read_fields(lines, static_cast<std::size_t>(ints->count), ints->width, fields, path,
                          "integer header")) {
    // A header that is too short, or cut off within `head`, gives no unit rather than an error.
    return std::nullopt;
  }
  const std::optional<long> code = detail::field_integer(fields[int_units - 1]);
  return code ? unit_of_code(*code) : std::nullopt;
}

read_result read_cosmos(std::string_view bytes, const std::string& path, precision p) {
  // The shared channel-file driver builds a `reader` and returns its result.
  return detail::read_channel_file<reader>(bytes, path, p);
}

}  // namespace spectra::records
