// Entry point of spectra-batch: the options, then the run.
#include "batch/options.h"
#include "batch/run.h"

int main(int argc, char** argv) {
  const spectra::batch::parsed p = spectra::batch::parse_options(argc, argv);
  if (!p.run) return p.status;
  return p.run->merge ? spectra::batch::merge(*p.run) : spectra::batch::run(*p.run);
}
