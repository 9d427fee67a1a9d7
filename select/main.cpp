// Entry point of spectra-select: the options, then the run.
#include "base/output.h"
#include "select/options.h"

int main(int argc, char** argv) {
  spectra::base::end_when_out_of_memory("spectra-select");
  const spectra::select::parsed p = spectra::select::parse_options(argc, argv);
  if (!p.run) return p.status;
  return spectra::select::run(*p.run);
}
