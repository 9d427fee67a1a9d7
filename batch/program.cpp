// spectra-batch as a whole.
#include "batch/program.h"

#include <malloc.h>

#include <cstddef>
#include <utility>

#include "base/huge_pages.h"
#include "base/output.h"
#include "batch/options.h"
#include "batch/run.h"
#include "batch/shards.h"

namespace spectra::batch {

int program(int argc, char** argv) {
  // Whichever thread runs out of memory, the run ends with that said and nothing left behind.
  base::end_when_out_of_memory("spectra-batch");
  // Freed memory stays with the process: the samples and tables of one chunk after another would
  // otherwise go back to the system and return as fresh pages, each faulted in and cleared.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  // The heap on huge pages: a table's samples, its read's windows and the lines written take
  // thousands of 4 KiB pages, where 2 MiB pages take a few.
  base::heap_on_huge_pages(std::size_t{64} << 20);
  parsed p = parse_options(argc, argv);
  if (!p.run) return p.status;
  const options o = std::move(*p.run);
  p.run.reset();
  return o.merge ? merge(o) : run(o);
}

}  // namespace spectra::batch
