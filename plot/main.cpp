// Entry point of spectra-plot: the options, then the run.
#include "plot/options.h"

int main(int argc, char** argv) {
  const spectra::plot::parsed p = spectra::plot::parse_options(argc, argv);
  if (!p.run) return p.status;
  return spectra::plot::run(*p.run);
}
