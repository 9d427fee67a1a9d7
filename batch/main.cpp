// Entry point of spectra-batch: the options, then the run or the merge.
#include <malloc.h>

#include "batch/options.h"
#include "batch/run.h"

int main(int argc, char** argv) {
  // Freed memory stays with the process: the samples and tables of one chunk after another would
  // otherwise go back to the system and return as fresh pages, each faulted in and cleared.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  spectra::batch::parsed p = spectra::batch::parse_options(argc, argv);
  if (!p.run) return p.status;
  const spectra::batch::options o = std::move(*p.run);
  p.run.reset();
  return o.merge ? spectra::batch::merge(o) : spectra::batch::run(o);
}
