// The reader of the California Strong Motion Instrumentation Program's processed volume 2 files.
#include "records/csmip.h"

#include <optional>
#include <vector>

#include "records/fixed.h"
#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;
using detail::contains_nocase;
using detail::find_nocase;

constexpr long text_lines = 25;
constexpr long int_lines = 7;    // 100 integers, 16I5
constexpr long real_lines = 13;  // 100 reals, 8F10
constexpr long head_lines = text_lines + int_lines + real_lines;
// The field width used unless the data line's bracketed format gives another.
constexpr int value_width = 10;  // 8F10.3, where the data line states no format

bool starts_nocase(std::string_view text, std::string_view word) {
  // Compares only the first `word.size()` characters of the trimmed line, ignoring case, so "
  // CORRECTED ACCELEROGRAM ..." matches.
  return find_nocase(detail::trim(text).substr(0, word.size()), word) == 0;
}

// What a data line (` 15050 points of accel data equally spaced at  .020 sec, in cm/sec2.
// (8f10.6)`, or `3251 POINTS OF ACCEL DATA EQUALLY SPACED AT  .020 SEC.  (UNITS: CM/SEC/SEC)`)
// says.
struct data_line {
  long npts = 0;
  // Absent when no "spaced at" is found or the number after it does not parse.
  std::optional<double> dt;
  // The unit as written, kept to name it in the error when it is not recognised.
  std::string_view unit_text;
  std::optional<base::unit> unit;
  int width = value_width;
};

std::optional<data_line> parse_data_line(std::string_view text, std::string_view quantity) {
  const std::optional<long> n = detail::leading_integer(text);
  const std::size_t points = find_nocase(text, "points of ");
  if (!n || *n < 0 || points == std::string_view::npos ||
      find_nocase(text, quantity, points) != points + 10) {
    return std::nullopt;
  }
  data_line d;
  d.npts = *n;
  const std::size_t at = find_nocase(text, "spaced at");
  if (at != std::string_view::npos) {
    // Skips "spaced at", nine characters, and takes the first blank-delimited token: ".020 sec"
    // gives 0.02.
    std::string_view rest = detail::trim(text.substr(at + 9));
    rest = rest.substr(0, rest.find_first_of(" \t"));
    // ".020 sec" or ".020 SEC." : the number ends at its blank.
    double dt = 0.0;
    if (detail::parse_number(rest, dt) == detail::number_status::ok) d.dt = dt;
  }
  // "units:" is preferred; otherwise the first " in " after "spaced at" marks the unit, as in "in
  // cm/sec2.".
  std::size_t u = find_nocase(text, "units:");
  if (u != std::string_view::npos) {
    u += 6;
  } else if ((u = find_nocase(text, " in ", at == std::string_view::npos ? 0 : at)) !=
             std::string_view::npos) {
    u += 4;
  }
  if (u != std::string_view::npos) {
    std::string_view rest = detail::trim(text.substr(u));
    // The unit ends at a blank, tab or ")": "(UNITS: CM/SEC/SEC)" gives "CM/SEC/SEC".
    d.unit_text = rest.substr(0, rest.find_first_of(" \t)"));
    d.unit = base::parse_header_unit(d.unit_text);
  }
  // The format's bracket is searched after the unit, so the "(" of "(UNITS:" is skipped; the width
  // stays 10 when none follows.
  const std::size_t open = text.find('(', u == std::string_view::npos ? 0 : u);
  if (open != std::string_view::npos) {
    if (const auto f = detail::parse_fortran_format(text.substr(open))) d.width = f->width;
  }
  return d;
}

// The channel number and orientation of line 1 (`... Chan  1:  90 Deg  from`).
struct channel_text {
  std::optional<long> number;
  component comp = component::unknown;
};

// From "Chan  1:  90 Deg  from" the text after the colon is cut at its first double blank, leaving
// "90 Deg", which is horizontal; "Up", "Down" or "Vert" are vertical, anything else unknown.
channel_text parse_channel(std::string_view line1) {
  channel_text c;
  const std::size_t chan = find_nocase(line1, "chan ");
  if (chan == std::string_view::npos) return c;
  c.number = detail::leading_integer(line1.substr(chan + 5));
  const std::size_t colon = line1.find(':', chan);
  if (colon == std::string_view::npos) return c;
  std::string_view rest = detail::trim(line1.substr(colon + 1));
  rest = rest.substr(0, rest.find("  "));
  if (starts_nocase(rest, "up") || starts_nocase(rest, "down") || starts_nocase(rest, "vert")) {
    c.comp = component::vertical;
  } else if (contains_nocase(rest, "deg") || starts_nocase(rest, "h1") ||
             starts_nocase(rest, "h2")) {
    c.comp = component::horizontal;
  }
  return c;
}

class reader final : public detail::channel_reader {
 public:
  using channel_reader::channel_reader;

  read_result read() {
    have_ = lines_.next();
    return read_channels();
  }

 private:
  bool read_channel() override;
  bool pass_block(std::string_view quantity, std::string_view name);

  // Scratch for the velocity and displacement values, which are read only to move past them.
  std::vector<double> passed_;
};

// Reads the next line as `quantity`'s data line and then its count of values, all discarded.
bool reader::pass_block(std::string_view quantity, std::string_view name) {
  if (!lines_.next()) {
    fail(lines_.number(), concat({"the file ends before the ", name, "'s data line"}));
    return false;
  }
  const std::optional<data_line> d = parse_data_line(lines_.text(), quantity);
  if (!d) {
    fail(lines_.number(), concat({"no data line of the ", name, " ('N points of ", quantity,
                                  " data equally spaced at ...')"}));
    return false;
  }
  passed_.clear();
  if (auto e = detail::read_values(lines_, static_cast<std::size_t>(d->npts), d->width, passed_,
                                   false, path_, name)) {
    error_ = std::move(e);
    return false;
  }
  return true;
}

bool reader::read_channel() {
  const long first = lines_.number();
  if (!starts_nocase(lines_.text(), "corrected accelerogram")) {
    fail(first, "not the first line of a CSMIP volume 2 channel: no 'Corrected accelerogram'");
    return false;
  }
  const channel_text channel = parse_channel(lines_.text());
  for (long i = 1; i < head_lines; ++i) {
    if (!lines_.next()) {
      fail(lines_.number(),
           "the file ends within the channel's 25 text, 7 integer and 13 real "
           "header lines");
      return false;
    }
  }
  if (!lines_.next()) {
    fail(lines_.number(), "the file ends before the acceleration's data line");
    return false;
  }
  const long data_at = lines_.number();
  const std::optional<data_line> d = parse_data_line(lines_.text(), "accel");
  if (!d) {
    fail(data_at,
         "no data line of the acceleration ('N points of accel data equally spaced at ...')");
    return false;
  }
  // Count, interval and unit from the acceleration's data line, which the description puts before
  // its values; the text and real headers repeat them, the text header rounded.
  if (d->npts <= 0) {
    fail(data_at, "the data line's count of points must be positive");
    return false;
  }
  if (!d->dt || !(*d->dt > 0.0)) {
    fail(data_at, "the data line gives no interval above 0 ('equally spaced at .020 sec')");
    return false;
  }
  if (!d->unit) {
    fail(data_at,
         concat({"the data line's unit '", d->unit_text, "' is not one of ", base::unit_names}));
    return false;
  }
  record r;
  r.dt = *d->dt;
  r.unit = d->unit;
  r.direction = channel.comp;
  if (auto e = detail::read_values(lines_, static_cast<std::size_t>(d->npts), d->width, r.acc,
                                   single_, path_, "acceleration")) {
    error_ = std::move(e);
    return false;
  }
  // Velocity and then displacement must follow the acceleration in this order, each with its own
  // data line.
  if (!pass_block("veloc", "velocity") || !pass_block("displ", "displacement")) return false;
  // The end-of-data flag (`/&  ----------  End of data for channel  1  ----------`).
  if (!lines_.next() || detail::trim(lines_.text()).substr(0, 2) != "/&") {
    fail(lines_.number(), "no end-of-data line ('/&') after the displacement");
    return false;
  }
  // The record is kept only after the "/&" line, so a channel cut off earlier yields an error and
  // no record.
  keep(std::move(r), detail::positive_label(channel.number.value_or(0)));
  next_nonblank();
  return true;
}

}  // namespace

bool is_csmip(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (!lines.next() || !starts_nocase(lines.text(), "corrected accelerogram")) {
    why = "line 1 does not start with 'Corrected accelerogram'";
    return false;
  }
  for (long i = 0; i < head_lines; ++i) {
    if (!lines.next()) break;
  }
  if (lines.number() != head_lines + 1 || !parse_data_line(lines.text(), "accel")) {
    why = "line 46 is no 'N points of accel data' line";
    return false;
  }
  return true;
}

std::optional<base::unit> csmip_head_unit(std::string_view head) {
  detail::line_reader lines(head);
  for (long i = 0; i <= head_lines; ++i) {
    if (!lines.next()) return std::nullopt;
  }
  const std::optional<data_line> d = parse_data_line(lines.text(), "accel");
  return d ? d->unit : std::nullopt;
}

read_result read_csmip(std::string_view bytes, const std::string& path, precision p) {
  // The shared channel-file driver builds a `reader` and returns its result.
  return detail::read_channel_file<reader>(bytes, path, p);
}

}  // namespace spectra::records
