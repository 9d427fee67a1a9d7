// The reader of GeoNet's strong-motion files (GNS Science), volumes 1 and 2 (.V1A, .V2A).
#include "records/geonet.h"

#include <optional>
#include <vector>

#include "records/fixed.h"
#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;
using detail::contains_nocase;
using detail::find_nocase;

constexpr long text_lines = 16;
constexpr long component_line = 13;  // `Component N28W  Longitudinal Accelerometer Axis`
constexpr std::size_t int_count = 40;
constexpr std::size_t real_count = 60;
constexpr int width = 8;  // 10I8, 10F8 and the values' ten to a line
// The integers giving the counts of acceleration, velocity and displacement values, and the real
// giving the acceleration's sampling interval in seconds.
constexpr std::size_t int_acceleration = 34;
constexpr std::size_t int_velocity = 35;
constexpr std::size_t int_displacement = 36;
constexpr std::size_t real_interval = 26;

// Returns the word after `Component` in `line`, or nothing.
std::string_view component_word(std::string_view line) {
  const std::size_t k = find_nocase(line, "component");
  if (k == std::string_view::npos) return {};
  const std::string_view rest = detail::trim(line.substr(k + 9));
  return rest.substr(0, rest.find_first_of(" \t"));
}

component component_of(std::string_view word) {
  if (word.empty()) return component::unknown;
  if (find_nocase(word, "up") == 0 || find_nocase(word, "down") == 0 ||
      find_nocase(word, "vert") == 0) {
    return component::vertical;
  }
  // A bearing (N28W, S62W, N, E) or degrees: a horizontal.
  const char c = static_cast<char>(word.front() & ~0x20);
  if (c == 'N' || c == 'S' || c == 'E' || c == 'W' || (word.front() >= '0' && word.front() <= '9'))
    return component::horizontal;
  return component::unknown;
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

  std::vector<std::string_view> fields_;
  std::vector<double> passed_;
};

bool reader::read_channel() {
  const long first = lines_.number();
  if (!contains_nocase(lines_.text(), "accelerogram")) {
    fail(first, "not the first line of a GeoNet component: no 'accelerogram'");
    return false;
  }
  std::string_view word;
  for (long i = 2; i <= text_lines; ++i) {
    if (!lines_.next()) {
      fail(lines_.number(), "the file ends within the 16 text lines");
      return false;
    }
    if (i == component_line) word = component_word(lines_.text());
  }
  const long int_at = lines_.number() + 1;
  fields_.clear();
  if (auto e = detail::read_fields(lines_, int_count, width, fields_, path_, "integer header")) {
    error_ = std::move(e);
    return false;
  }
  long count[int_displacement + 1] = {};
  for (const std::size_t i : {int_acceleration, int_velocity, int_displacement}) {
    const std::optional<long> v = detail::field_integer(fields_[i - 1]);
    if (!v || *v < 0) {
      fail(int_at + static_cast<long>((i - 1) / 10),
           concat({"integer ", std::to_string(i), ", a count of values, is '", fields_[i - 1],
                   "', not a count"}));
      return false;
    }
    count[i] = *v;
  }
  const long real_at = lines_.number() + 1;
  fields_.clear();
  if (auto e = detail::read_fields(lines_, real_count, width, fields_, path_, "real header")) {
    error_ = std::move(e);
    return false;
  }
  // The interval from real 26, the acceleration's; line 11 repeats it rounded, and real 25 is
  // the interval of the digitised record before any resampling.
  double dt = 0.0;
  const std::string_view interval = fields_[real_interval - 1];
  if (detail::parse_number(interval, dt) != detail::number_status::ok || !(dt > 0.0)) {
    fail(real_at + static_cast<long>((real_interval - 1) / 10),
         concat({"real 26, the sampling interval, is '", interval, "', not a positive number"}));
    return false;
  }
  if (count[int_acceleration] == 0) {
    fail(int_at + 3, "integer 34, the count of acceleration values, is 0");
    return false;
  }
  record r;
  r.dt = dt;
  // The description gives the accelerations in mm/s/s.
  r.unit = base::unit::mm_s2;
  // Line 13 names the component; integer 28 (its direction) reads 0 for north and vertical alike.
  r.direction = component_of(word);
  if (auto e = detail::read_values(lines_, static_cast<std::size_t>(count[int_acceleration]), width,
                                   r.acc, single_, path_, "acceleration")) {
    error_ = std::move(e);
    return false;
  }
  for (const std::size_t i : {int_velocity, int_displacement}) {
    passed_.clear();
    if (auto e =
            detail::read_values(lines_, static_cast<std::size_t>(count[i]), width, passed_, false,
                                path_, i == int_velocity ? "velocity" : "displacement")) {
      error_ = std::move(e);
      return false;
    }
  }
  // The components' words name the records.
  keep(std::move(r), std::string(word));
  next_nonblank();
  return true;
}

}  // namespace

bool is_geonet(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (!lines.next() || !contains_nocase(lines.text(), "accelerogram")) {
    why = "line 1 has no 'accelerogram'";
    return false;
  }
  for (long i = 1; i < text_lines; ++i) {
    if (!lines.next()) break;
  }
  for (long i = 0; i < 4; ++i) {
    std::size_t n = 0;
    bool integers = lines.next();
    detail::for_each_field(lines.text(), " \t\r", [&](std::string_view f) {
      ++n;
      integers = integers && detail::field_integer(f).has_value();
      return integers;
    });
    if (!integers || n != 10) {
      why = concat({"line ", std::to_string(text_lines + 1 + i), " is not ten integers"});
      return false;
    }
  }
  return true;
}

std::optional<base::unit> geonet_head_unit(std::string_view) { return base::unit::mm_s2; }

read_result read_geonet(std::string_view bytes, const std::string& path, precision p) {
  return detail::read_channel_file<reader>(bytes, path, p);
}

}  // namespace spectra::records
