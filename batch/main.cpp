// Entry point of spectra-batch: the options, then the run or the merge.
#include "batch/options.h"
#include "batch/run.h"

int main(int argc, char** argv) {
  spectra::batch::parsed p = spectra::batch::parse_options(argc, argv);
  if (!p.run) return p.status;
  const spectra::batch::options o = std::move(*p.run);
  p.run.reset();
  return o.merge ? spectra::batch::merge(o) : spectra::batch::run(o);
}
