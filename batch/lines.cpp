// The lines of spectra-batch's CSV.
#include "batch/lines.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "batch/output.h"
#include "engine/kinds.h"

namespace spectra::batch {

namespace {

// Returns the column name of percentile `p`: rotd00, rotd50, rotd100, rotd84.1.
std::string rotd_name(double p) {
  std::string text;
  append_number(text, p, false);
  return "rotd" + (p < 10 && p == std::floor(p) ? "0" + text : text);
}

// Returns `name` followed by the unit, in `out`'s system, of what it measures (sa_g, sv_m_s,
// rotd00_angle_deg); without a unit where `out` is unknown.
std::string with_unit(std::string_view name, base::quantity q, std::optional<base::unit> out) {
  std::string text(name);
  if (q != base::quantity::angle && !out) return text;
  text += '_';
  text += base::column_unit(out.value_or(base::unit::g), q);
  return text;
}

// Copies `text` to `at`, which has room for it; returns the end of the copy. An empty text may
// have no data pointer, which memcpy must not be given.
char* copy_to(char* at, std::string_view text) {
  if (text.empty()) return at;
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

// Appends the lines (long) or the row (wide) of one record or pair at one damping: value(k, field)
// gives field `field` of period k, fields past the spectra being RotD's; empty where `has(field)`
// is false.
template <class Value, class Has>
void append_rows(line_buffer& out, const options& o, const column_set& c, std::string_view lead,
                 bool single, Value value, Has has, std::string_view extra) {
  const std::size_t fields = c.spectra.size() + c.rotd.size();
  // Under the single rule every field is a single but RotD's angles.
  const std::size_t singles = !single ? 0 : c.rotd.empty() ? fields : fields - 2;
  const auto append_value = [&](char* at, std::size_t k, std::size_t f) {
    *at++ = ',';
    if (!has(f)) return at;
    const double v = value(k, f);
    return f < singles ? write_shortest(at, static_cast<float>(v)) : write_shortest(at, v);
  };
  const std::size_t periods = c.period_texts.size();
  if (o.rows == layout::long_rows) {
    const std::size_t longest =
        lead.size() + c.longest_period_text + fields * (1 + shortest_room) + 1;
    for (std::size_t k = 0; k < periods; ++k) {
      char* at = copy_to(copy_to(out.room(longest), lead), c.period_texts[k]);
      for (std::size_t f = 0; f < fields; ++f) at = append_value(at, k, f);
      *at++ = '\n';
      out.commit(at);
    }
  } else {
    char* at = copy_to(
        out.room(lead.size() + fields * periods * (1 + shortest_room) + extra.size() + 1), lead);
    for (std::size_t f = 0; f < fields; ++f) {
      for (std::size_t k = 0; k < periods; ++k) at = append_value(at, k, f);
    }
    at = copy_to(at, extra);
    *at++ = '\n';
    out.commit(at);
  }
}

// Returns what every line of `name` at `damping` starts with.
std::string lead_of(const std::string& name, double damping, bool single) {
  std::string lead;
  append_field(lead, name);
  lead += ',';
  append_number(lead, damping, single);
  return lead;
}

}  // namespace

column_set columns_of(const options& o, bool single, std::optional<base::unit> out) {
  column_set c{o.spectra, {}, {}, {}, 0};
  for (const spectrum s : o.spectra) {
    const engine::spectrum_kind& k = engine::kind_of(s);
    c.names.push_back(with_unit(k.name, k.measures, out));
  }
  for (const double t : o.periods) {
    std::string text = ",";
    append_number(text, t, single);
    c.longest_period_text = std::max(c.longest_period_text, text.size());
    c.period_texts.push_back(text);
  }
  if (!o.rotd.empty()) {
    for (const double p : o.rotd)
      c.rotd.push_back(with_unit(rotd_name(p), base::quantity::acceleration, out));
    c.rotd.push_back(with_unit("rotd00_angle", base::quantity::angle, out));
    c.rotd.push_back(with_unit("rotd100_angle", base::quantity::angle, out));
  }
  return c;
}

std::string header(const options& o, const column_set& c, bool single) {
  std::string line = "record,damping";
  if (o.rows == layout::long_rows) {
    line += ",period_s";
    for (const std::string& n : c.names) line += "," + n;
    for (const std::string& r : c.rotd) line += "," + r;
  } else {
    for (const std::string& n : c.names) {
      for (const double t : o.periods) {
        line += "," + n + "@";
        append_number(line, t, single);
      }
    }
    for (const std::string& r : c.rotd) {
      for (const double t : o.periods) {
        line += "," + r + "@";
        append_number(line, t, single);
      }
    }
  }
  return line + "\n";
}

void line_buffer::append(std::string_view text) {
  char* at = room(text.size());
  std::memcpy(at, text.data(), text.size());
  commit(at + text.size());
}

void line_buffer::grow(std::size_t need) {
  const std::size_t capacity = std::max(need, 2 * capacity_);
  std::unique_ptr<char[]> bigger(new char[capacity]);
  if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
  data_ = std::move(bigger);
  capacity_ = capacity;
}

// Appends the lines of record r of `t`.
void append_record(line_buffer& out, const options& o, const column_set& c, const engine::table& t,
                   int r, const std::string& name, const base::factors& scale, bool single,
                   std::string_view extra) {
  // Each field's peaks and its factor to the output unit, found once for all its cells.
  std::vector<const double*> peaks(c.spectra.size());
  std::vector<double> factor(c.spectra.size());
  for (int d = 0; d < t.dampings; ++d) {
    const std::size_t first = t.at(r, d, 0);
    for (std::size_t f = 0; f < c.spectra.size(); ++f) {
      const engine::spectrum_kind& kind = engine::kind_of(c.spectra[f]);
      peaks[f] = (t.*kind.values).data() + first;
      factor[f] = base::factor_of(scale, kind.measures);
    }
    append_rows(
        out, o, c, lead_of(name, o.dampings[static_cast<std::size_t>(d)], single), single,
        [&](std::size_t k, std::size_t f) { return peaks[f][k] * factor[f]; },
        [&](std::size_t f) { return f < c.spectra.size(); }, extra);
  }
}

// Appends the lines of pair p of `t`.
void append_pair(line_buffer& out, const options& o, const column_set& c,
                 const engine::rotd_table& t, int p, const std::string& name,
                 const base::factors& scale, bool single, const std::vector<std::string>* extra) {
  const std::size_t first = c.spectra.size();
  const auto nrotd = static_cast<std::size_t>(t.percentiles);
  for (int d = 0; d < t.dampings; ++d) {
    append_rows(
        out, o, c, lead_of(name, o.dampings[static_cast<std::size_t>(d)], single), single,
        [&](std::size_t k, std::size_t f) {
          const std::size_t i = t.at(p, d, static_cast<int>(k));
          const std::size_t q = f - first;
          if (q < nrotd) return t.rotd[i * nrotd + q] * scale.acceleration;
          return q == nrotd ? t.angle_min[i] : t.angle_max[i];
        },
        [&](std::size_t f) { return f >= first; },
        extra != nullptr && static_cast<std::size_t>(d) < extra->size()
            ? std::string_view((*extra)[static_cast<std::size_t>(d)])
            : std::string_view());
  }
}

}  // namespace spectra::batch
