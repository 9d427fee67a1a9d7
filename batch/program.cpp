// spectra-batch as a whole.
#include "batch/program.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/output.h"
#include "batch/options.h"
#include "batch/run.h"
#include "batch/shards.h"

namespace spectra::batch {

namespace {

// The heap below its huge pages, held; volatile, as an allocation whose pointer goes unread may be
// left out.
void* volatile below_huge_pages = nullptr;

// Puts the heap on huge pages where the system allows: on some virtual machines a page fault costs
// 10 to 150 us, and a table's samples, its read's windows and the lines written take thousands
// of 4 KiB pages, where 2 MiB pages take a few. Every thread allocates from the one heap, whose
// next 64 MiB are reserved and advised here; what lies beyond grows as before.
void heap_on_huge_pages() {
  constexpr std::size_t reserve = std::size_t{64} << 20, huge = std::size_t{2} << 20;
  constexpr std::size_t probe_size = huge / 2;
  mallopt(M_ARENA_MAX, 1);
  // A block larger than the heap's free top grows the heap by the reserve.
  mallopt(M_TOP_PAD, static_cast<int>(reserve));
  void* probe = std::malloc(probe_size);
  mallopt(M_TOP_PAD, 128 << 10);  // the default again
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  const auto at = reinterpret_cast<std::uintptr_t>(probe);
  // Only a heap that the probe's growth just extended: under a sanitizer's allocator, or when the
  // growth failed, the probe lies elsewhere and nothing is advised.
  const bool grown = probe != nullptr && at < end && end - at <= reserve + 2 * huge;
  std::free(probe);
  if (!grown) return;
  // From the first huge page past the probe's end, where the growth wrote the heap's top: a range
  // touched before the advice keeps its small pages.
  const std::uintptr_t first = (at + probe_size + huge) / huge * huge;
  if (first >= end) return;
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  // The space below that page is taken for good and never touched, so that the next blocks start
  // on it.
  below_huge_pages = std::malloc(first - at);
}

}  // namespace

int program(int argc, char** argv) {
  // Whichever thread runs out of memory, the run ends with that said and nothing left behind.
  base::end_when_out_of_memory("spectra-batch");
  // Freed memory stays with the process: the samples and tables of one chunk after another would
  // otherwise go back to the system and return as fresh pages, each faulted in and cleared.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  heap_on_huge_pages();
  parsed p = parse_options(argc, argv);
  if (!p.run) return p.status;
  const options o = std::move(*p.run);
  p.run.reset();
  return o.merge ? merge(o) : run(o);
}

}  // namespace spectra::batch
