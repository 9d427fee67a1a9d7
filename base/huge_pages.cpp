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

std::size_t rounded(std::size_t bytes) { return (bytes + huge - 1) / huge * huge; }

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

namespace detail {

void* map_large(std::size_t bytes) noexcept {
  const std::size_t size = rounded(bytes);
  if (size < bytes || size + huge < size) return nullptr;
  // One huge page more than needed, then the ends cut off, so that the block starts on a huge
  // page: a block that does not is faulted in 4 KiB pages up to its first boundary.
  void* const mapped =
      ::mmap(nullptr, size + huge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  const auto at = reinterpret_cast<std::uintptr_t>(mapped);
  const std::uintptr_t start = (at + huge - 1) / huge * huge;
  if (start > at) ::munmap(mapped, start - at);
  if (const std::size_t tail = huge - (start - at); tail > 0) {
    ::munmap(reinterpret_cast<void*>(start + size), tail);
  }
  void* const block = reinterpret_cast<void*>(start);
  // A hint: where huge pages are off, or not to be had, the block is faulted in small pages.
  (void)::madvise(block, size, MADV_HUGEPAGE);
  return block;
}

void unmap_large(void* p, std::size_t bytes) noexcept { ::munmap(p, rounded(bytes)); }

}  // namespace detail

}  // namespace spectra::base
