// Blocks of many megabytes mapped on huge pages.
#include "base/pages.h"

#include <sys/mman.h>

#include <cstdint>

namespace spectra::base::detail {

namespace {

// The huge page size of x86-64 and of arm64 with 4 KiB pages.
constexpr std::size_t huge = std::size_t{2} << 20;

std::size_t rounded(std::size_t bytes) { return (bytes + huge - 1) / huge * huge; }

}  // namespace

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

}  // namespace spectra::base::detail
