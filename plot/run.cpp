// One run of spectra-plot: read the inputs, draw, write the SVG whole or not at all.
#include <cstdio>

#include "base/output.h"
#include "plot/options.h"
#include "plot/read.h"
#include "records/file.h"

namespace spectra::plot {

namespace {

int failed(const std::string& what) {
  std::fprintf(stderr, "spectra-plot: %s\n", what.c_str());
  return 1;
}

}  // namespace

int run(const options& o) {
  std::vector<curve> curves;
  std::vector<read_result> inputs;
  for (const std::string& path : o.files) {
    const records::file_bytes f = records::read_bytes(path);
    if (f.error) return failed(error_text(*f.error));
    read_result r = read_spectra(path, f.bytes);
    if (r.error) return failed(error_text(*r.error));
    inputs.push_back(std::move(r));
  }
  figure fig = o.fig;
  if (o.automatic_spectra) {
    bool psa = true;
    for (const read_result& r : inputs) psa = psa && r.has[static_cast<int>(quantity::psa)];
    fig.panels = {psa ? quantity::psa : quantity::sa};
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    for (const quantity q : fig.panels) {
      if (!inputs[i].has[static_cast<std::size_t>(q)]) {
        return failed(o.files[i] + ":1: no " + quantity_names[static_cast<std::size_t>(q)] +
                      " column");
      }
    }
    for (curve& c : inputs[i].curves) curves.push_back(std::move(c));
  }
  if (!o.target.empty()) {
    const records::file_bytes f = records::read_bytes(o.target);
    if (f.error) return failed(error_text(*f.error));
    target_result t = read_target(o.target, f.bytes);
    if (t.error) return failed(error_text(*t.error));
    fig.target = std::move(t.target);
  }

  const drawing d = draw(fig, curves);
  for (const std::string& note : d.notes) std::fprintf(stderr, "spectra-plot: %s\n", note.c_str());
  if (d.left_out > 0) {
    std::fprintf(stderr,
                 "spectra-plot: %ld points left out: ******** or nan fields, periods not above "
                 "0, or values not above 0 on a log axis\n",
                 d.left_out);
  }
  base::output_file out;
  std::string error = out.open(o.output);
  if (error.empty()) error = out.write(d.svg);
  if (error.empty()) error = out.commit();
  if (!error.empty()) return failed(error);
  return 0;
}

}  // namespace spectra::plot
