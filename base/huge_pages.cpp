// Memory on 2 MiB pages.
#include "base/huge_pages.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

namespace spectra::base {

namespace {

constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;

// The heap below its huge pages, held; volatile, as an allocation whose pointer goes unread may be
// left out.
void* volatile below_huge_pages = nullptr;

}  // namespace

void heap_on_huge_pages(std::size_t reserve) {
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

void advise_huge_pages(const void* begin, std::size_t bytes) {
  const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(huge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(begin) + bytes + huge - 1) & ~(huge - 1);
  madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

}  // namespace spectra::base
