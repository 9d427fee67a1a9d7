// Memory on 2 MiB pages where the system allows: on some virtual machines a first touch of a
// 4 KiB page costs 10 to 150 us, where a huge page takes the place of 512 of them.
#pragma once

#include <cstddef>
#include <new>

namespace spectra::base {

// Grows the heap by `reserve` bytes and advises them onto huge pages, so that the blocks allocated
// next (by any thread: one arena) take them; what lies beyond grows as before. A hint: under a
// sanitizer's allocator, or where the growth fails, nothing changes.
void heap_on_huge_pages(std::size_t reserve);

// Advises the 2 MiB pages that [begin, begin + bytes) reaches into onto huge pages; only for memory
// written whole, as a huge page is cleared whole. A hint: pages touched before keep their size.
void advise_huge_pages(const void* begin, std::size_t bytes);

namespace detail {

// Blocks from this size on are mapped whole; smaller ones come from operator new.
inline constexpr std::size_t large_block = std::size_t{4} << 20;

// Maps `bytes` (at least large_block) of zeroed memory, asking for huge pages; returns null when
// the system gives none.
void* map_large(std::size_t bytes) noexcept;

// Unmaps a block that map_large gave for `bytes`.
void unmap_large(void* p, std::size_t bytes) noexcept;

}  // namespace detail

// Allocates as std::allocator does, blocks of large_block and more through map_large, so that
// filling an array of many megabytes takes a few page faults instead of one per 4 KiB.
template <class T>
struct large_allocator {
  using value_type = T;

  large_allocator() = default;
  template <class U>
  large_allocator(const large_allocator<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < detail::large_block) return static_cast<T*>(::operator new(bytes));
    void* p = detail::map_large(bytes);
    if (p == nullptr) throw std::bad_alloc();
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    const std::size_t bytes = n * sizeof(T);
    if (bytes < detail::large_block) {
      ::operator delete(p);
    } else {
      detail::unmap_large(p, bytes);
    }
  }

  template <class U>
  bool operator==(const large_allocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace spectra::base
