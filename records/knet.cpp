// The reader of NIED's K-NET and KiK-net ASCII records.
#include "records/knet.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <new>

#include "records/text.h"

namespace spectra::records {

namespace {

using detail::concat;

constexpr long header_lines = 17;
// A count beyond 2^31 is no digitiser's: refused, so that the sum stays exact in 64 bits.
constexpr std::int64_t count_limit = std::int64_t{1} << 31;

// The header lines the reader takes values from, by their place in the 17 (NIED's description).
struct field {
  long line;
  std::string_view key;
};
constexpr field sampling{11, "Sampling Freq(Hz)"};
constexpr field direction{13, "Dir."};
constexpr field scale_factor{14, "Scale Factor"};

std::string_view trimmed(std::string_view s) {
  const std::size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const std::size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Reads the number at the start of `s` into `x`; returns the rest, or nothing when none is there.
std::optional<std::string_view> leading_number(std::string_view s, double& x) {
  std::size_t n = 0;
  while (n < s.size() && (std::string_view("0123456789.+-eE").find(s[n]) != std::string_view::npos))
    ++n;
  if (n == 0 || detail::parse_number(s.substr(0, n), x) != detail::number_status::ok) {
    return std::nullopt;
  }
  return s.substr(n);
}

// The channel of a K-NET direction (N-S, E-W, U-D) or of a KiK-net channel number (1 to 3 in the
// borehole, 4 to 6 at the surface).
struct channel_of {
  std::string_view dir, channel;
  component direction;
};
constexpr channel_of channels[] = {
    {"N-S", "NS", component::horizontal}, {"E-W", "EW", component::horizontal},
    {"U-D", "UD", component::vertical},   {"NS", "NS", component::horizontal},
    {"EW", "EW", component::horizontal},  {"UD", "UD", component::vertical},
    {"1", "NS1", component::horizontal},  {"2", "EW1", component::horizontal},
    {"3", "UD1", component::vertical},    {"4", "NS2", component::horizontal},
    {"5", "EW2", component::horizontal},  {"6", "UD2", component::vertical},
};

}  // namespace

bool is_knet(std::string_view bytes, std::string& why) {
  detail::line_reader lines(bytes);
  if (lines.next() && lines.text().starts_with("Origin Time")) return true;
  why = "line 1 does not start with 'Origin Time'";
  return false;
}

read_result read_knet(std::string_view bytes, const std::string& path, precision p) try {
  detail::line_reader lines(bytes);
  std::string_view header[header_lines];
  for (long i = 0; i < header_lines; ++i) {
    if (!lines.next()) {
      return read_failure(path, lines.number(), "the file ends within the 17 header lines");
    }
    header[i] = lines.text();
  }
  const auto value = [&](const field& f) -> std::optional<std::string_view> {
    const std::string_view line = header[f.line - 1];
    if (!line.starts_with(f.key)) return std::nullopt;
    return trimmed(line.substr(f.key.size()));
  };
  const auto missing = [&](const field& f) {
    return read_failure(path, f.line,
                        concat({"no '", f.key, "' in header line ", std::to_string(f.line)}));
  };

  // Line 11: the sampling frequency, "100Hz".
  const std::optional<std::string_view> freq_text = value(sampling);
  if (!freq_text) return missing(sampling);
  double freq = 0.0;
  const std::optional<std::string_view> hz = leading_number(*freq_text, freq);
  if (!hz || !(trimmed(*hz).empty() || detail::find_nocase(trimmed(*hz), "Hz") == 0) ||
      !(freq > 0.0) || !std::isfinite(freq)) {
    return read_failure(path, sampling.line,
                        concat({"sampling frequency '", *freq_text, "' is not a rate above 0 Hz"}));
  }

  // Line 13: the direction, or KiK-net's channel number.
  const std::optional<std::string_view> dir = value(direction);
  if (!dir) return missing(direction);
  const channel_of* channel = nullptr;
  for (const channel_of& c : channels) {
    if (*dir == c.dir) channel = &c;
  }
  if (channel == nullptr) {
    return read_failure(
        path, direction.line,
        concat({"direction '", *dir, "' is none of N-S, E-W, U-D or a KiK-net channel 1 to 6"}));
  }

  // Line 14: NUMERATOR(gal)/DENOMINATOR, the gal a count is worth.
  const std::optional<std::string_view> scale_text = value(scale_factor);
  if (!scale_text) return missing(scale_factor);
  double numerator = 0.0, denominator = 0.0;
  const std::optional<std::string_view> rest = leading_number(*scale_text, numerator);
  const std::string_view unit = "(gal)/";
  std::optional<std::string_view> tail;
  if (rest && detail::find_nocase(*rest, unit) == 0) {
    tail = leading_number(rest->substr(unit.size()), denominator);
  }
  if (!tail || !trimmed(*tail).empty() || !(numerator > 0.0) || !(denominator > 0.0) ||
      !std::isfinite(numerator) || !std::isfinite(denominator)) {
    return read_failure(path, scale_factor.line,
                        concat({"scale factor '", *scale_text,
                                "' is not NUMERATOR(gal)/DENOMINATOR, both above 0"}));
  }
  const double scale = numerator / denominator;

  std::vector<std::int64_t> counts;
  counts.reserve(bytes.size() / 9 + 1);
  std::int64_t sum = 0;
  std::optional<read_error> error;
  while (lines.next()) {
    const long line = lines.number();
    detail::for_each_field(lines.text(), " \t", [&](std::string_view f) {
      std::int64_t c = 0;
      const char* const end = f.data() + f.size();
      const auto r = std::from_chars(f.data() + (f.starts_with('+') ? 1 : 0), end, c);
      if (r.ec != std::errc() || r.ptr != end || c >= count_limit || c <= -count_limit) {
        error = read_error{path, line, concat({"not a count: '", detail::shown(f), "'"})};
        return false;
      }
      counts.push_back(c);
      sum += c;
      return true;
    });
    if (error) return {{}, std::move(error)};
  }
  if (counts.empty())
    return read_failure(path, header_lines, "no counts after the 17 header lines");

  record r;
  r.name = path;
  r.dt = 1.0 / freq;
  r.unit = base::unit::gal;
  r.channel = std::string(channel->channel);
  r.direction = channel->direction;
  // NIED's maximum acceleration (line 15) is taken after the record's mean is subtracted, and so
  // are the samples: each count less the mean of all, times the scale factor.
  const double mean = static_cast<double>(sum) / static_cast<double>(counts.size());
  r.acc.reserve(counts.size());
  for (const std::int64_t c : counts) {
    const double a = (static_cast<double>(c) - mean) * scale;
    if (!std::isfinite(a) || !detail::fits(a, p == precision::single)) {
      return read_failure(
          path, scale_factor.line,
          concat({"scale factor '", *scale_text, "' takes the counts out of range"}));
    }
    r.acc.push_back(a);
  }
  read_result result;
  result.records.push_back(std::move(r));
  return result;
} catch (const std::bad_alloc&) {
  return read_failure(path, 0, "out of memory");
}

}  // namespace spectra::records
