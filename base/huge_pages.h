// Memory on 2 MiB pages where the system allows: on some virtual machines a first touch of a
// 4 KiB page costs 10 to 150 us, where a huge page takes the place of 512 of them.
#pragma once

#include <cstddef>

namespace spectra::base {

// Grows the heap by `reserve` bytes and advises them onto huge pages, so that the blocks allocated
// next (by any thread: one arena) take them; what lies beyond grows as before. A hint: under a
// sanitizer's allocator, or where the growth fails, nothing changes.
void heap_on_huge_pages(std::size_t reserve);

// Advises the 2 MiB pages that [begin, begin + bytes) reaches into onto huge pages; only for memory
// written whole, as a huge page is cleared whole. A hint: pages touched before keep their size.
void advise_huge_pages(const void* begin, std::size_t bytes);

}  // namespace spectra::base
