// One run of spectra-plot: read the inputs, bring them to one unit, read the target, draw, write
// the SVG whole or not at all.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/output.h"
#include "plot/options.h"
#include "plot/read.h"
#include "records/file.h"

namespace spectra::plot {

namespace {

// Prints the message to stderr with the program's prefix and returns exit status 1, so callers can
// write `return failed(...)`.
int failed(const std::string& what) {
  std::fprintf(stderr, "spectra-plot: %s\n", what.c_str());
  return 1;
}

void note(const std::string& what) { std::fprintf(stderr, "spectra-plot: %s\n", what.c_str()); }

// Returns the input's spectra of dimension `d`.
std::vector<std::string> spectra_of(const read_result& r, dimension d) {
  std::vector<std::string> out;
  for (const std::string& s : r.spectra) {
    if (dimension_of(s) == d) out.push_back(s);
  }
  return out;
}

// Brings every input to the units of the first that states them (or -u's, for inputs that state
// none); returns those units, or the error when an input's unit is unknown next to a known one
// or cannot be converted.
std::optional<std::string> one_unit_system(const options& o, std::vector<read_result>& inputs,
                                           unit_set& plot_units) {
  // A plot unit stays empty until an input with a spectrum of that dimension states one, so the
  // first input that both has such a spectrum and names a unit sets it; -u fills it only when none
  // does.
  for (int k = 0; k < dimensions; ++k) {
    const auto d = static_cast<std::size_t>(k);
    for (const read_result& r : inputs) {
      if (plot_units[d].empty() && !spectra_of(r, static_cast<dimension>(k)).empty())
        plot_units[d] = r.units[d];
    }
    if (plot_units[d].empty()) plot_units[d] = o.units[d];
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    read_result& r = inputs[i];
    const std::string& path = o.files[i];
    // Makes sure the note about an ignored -u is printed at most once per input, however many
    // dimensions it states.
    bool told = false;
    std::string converted_from, converted_to;
    for (int k = 0; k < dimensions; ++k) {
      const auto d = static_cast<std::size_t>(k);
      const std::vector<std::string> spectra = spectra_of(r, static_cast<dimension>(k));
      if (spectra.empty()) continue;
      std::string from = r.units[d];
      // An input that names no unit takes -u's. It fails only when the plot has a unit and -u
      // gives none. Inputs that all lack a unit are drawn as they are: A in sa_g with B bare and
      // no -u makes the plot unit g, and B is refused.
      if (from.empty()) {
        from = o.units[d];
        if (from.empty() && !plot_units[d].empty()) {
          return path + ": its unit is unknown, and other inputs are in " + plot_units[d] +
                 ": give it with -u";
        }
      } else if (!o.units[d].empty() && o.units[d] != from && !told) {
        note(path + " states its unit (" + from + "); -u " + o.units[d] +
             " applies to inputs that state none");
        told = true;
      }
      // Equal units, including both empty, need no factor.
      if (from == plot_units[d]) continue;
      const std::optional<double> f = factor(from, plot_units[d]);
      if (!f) return path + ": values in " + from + " cannot be converted to " + plot_units[d];
      converted_from += (converted_from.empty() ? "" : ", ") + from;
      converted_to += (converted_to.empty() ? "" : ", ") + plot_units[d];
      // Scales the values of this dimension in place. A curve without one of these spectra,
      // because its fields were empty, is skipped.
      for (curve& c : r.curves) {
        for (const std::string& s : spectra) {
          const auto it = c.value.find(s);
          if (it == c.value.end()) continue;
          for (double& v : it->second) v *= *f;
        }
      }
    }
    // Gives one note per input that lists every unit it was converted from and to.
    if (!converted_from.empty()) {
      note(path + ": converted from " + converted_from + " to " + converted_to);
    }
  }
  return std::nullopt;
}

// Reads the target and brings it to the spectra's acceleration unit `unit`; returns the error
// when one of the two units is unknown and the other is not.
std::optional<std::string> take_target(const options& o, const std::string& unit, figure& fig) {
  const records::file_bytes f = records::read_bytes(o.target);
  if (f.error) return error_text(*f.error);
  target_result t = read_target(o.target, f.bytes, o.target_unit);
  if (t.error) return error_text(*t.error);
  target_spectrum& target = t.target;
  // A unit known on one side and unknown on the other is refused. Two empty units are equal
  // strings, so they pass below with no conversion.
  if (target.unit.empty() && !unit.empty()) {
    return o.target + ": the target's unit is unknown and the spectra are in " + unit +
           ": give it as --target " + o.target + ":UNIT or in its header (Sa [g])";
  }
  if (!target.unit.empty() && unit.empty()) {
    return o.target + ": the target is in " + target.unit +
           " and the spectra's unit is unknown: give it with -u";
  }
  if (target.unit != unit) {
    const std::optional<double> k = factor(target.unit, unit);
    if (!k) return o.target + ": values in " + target.unit + " cannot be converted to " + unit;
    for (double& v : target.value) v *= *k;
  }
  fig.target = std::move(target);
  return std::nullopt;
}

}  // namespace

int run(const options& o) {
  std::vector<read_result> inputs;
  for (const std::string& path : o.files) {
    read_result r = read_spectra_file(path);
    if (r.error) return failed(error_text(*r.error));
    inputs.push_back(std::move(r));
  }
  figure fig = o.fig;
  // Draws psa only when every input has a psa column, else sa. With no inputs, psa stays true.
  if (o.automatic_spectra) {
    bool psa = true;
    for (const read_result& r : inputs) {
      psa = psa && std::find(r.spectra.begin(), r.spectra.end(), "psa") != r.spectra.end();
    }
    fig.panels = {psa ? "psa" : "sa"};
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (const std::string& s : fig.panels) {
      const std::vector<std::string>& has = inputs[i].spectra;
      if (std::find(has.begin(), has.end(), s) == has.end()) {
        return failed(o.files[i] + ":1: no " + s + " column");
      }
    }
  }
  // Units are made one before the curves are merged, because conversion goes through each input's
  // own units.
  if (const auto error = one_unit_system(o, inputs, fig.unit)) return failed(*error);
  std::vector<curve> curves;
  for (read_result& r : inputs) {
    for (curve& c : r.curves) {
      // Curves with a NaN damping get -table-damping when it is given; otherwise they stay NaN and
      // are drawn as damping not recorded.
      if (std::isnan(c.damping) && o.table_damping) c.damping = *o.table_damping;
      curves.push_back(std::move(c));
    }
  }
  // Distinct record names are counted in order of first appearance. More than the palette holds
  // exits with status 2 before anything is drawn.
  if (fig.label_records) {
    std::vector<std::string> names;
    for (const curve& c : curves) {
      if (std::find(names.begin(), names.end(), c.record) == names.end()) names.push_back(c.record);
    }
    if (names.size() > max_labelled_records) {
      std::fprintf(stderr, "spectra-plot: --label-records: %zu records; labels are for up to %zu\n",
                   names.size(), max_labelled_records);
      return 2;
    }
  }
  if (!o.target.empty()) {
    // Passes the unit of the first dimension, which take_target uses as the spectra's acceleration
    // unit.
    if (const auto error = take_target(o, fig.unit[0], fig)) return failed(*error);
  }

  const drawing d = draw(fig, curves);
  for (const std::string& n : d.notes) note(n);
  if (d.left_out > 0) {
    std::fprintf(stderr,
                 "spectra-plot: %ld points left out: ******** or nan fields, periods not above "
                 "0, or values not above 0 on a log axis\n",
                 d.left_out);
  }
  // Each step runs only when the one before it returned no error text, and the first error is
  // reported. Nothing is committed after a failed write.
  base::output_file out;
  std::string error = out.open(o.output);
  if (error.empty()) error = out.write(d.svg);
  if (error.empty()) error = out.commit();
  if (!error.empty()) return failed(error);
  // The target check's failure status is returned only after the SVG has been written, so the
  // picture exists even then.
  return d.check_failed ? check_failed_status : 0;
}

}  // namespace spectra::plot
