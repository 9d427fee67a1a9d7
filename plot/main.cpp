// Entry point of spectra-plot: the options, then the run.
#include "base/output.h"
#include "plot/options.h"

int main(int argc, char** argv) {
  spectra::base::end_when_out_of_memory("spectra-plot");
  const spectra::plot::parsed p = spectra::plot::parse_options(argc, argv);
  if (!p.run) return p.status;
  return spectra::plot::run(*p.run);
}
