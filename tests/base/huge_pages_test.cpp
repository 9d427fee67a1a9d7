// Tests of the allocator of large arrays: small and mapped blocks alike keep their values as an
// array grows, is copied and shrinks.
#include "base/huge_pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace spectra::base {
namespace {

TEST(large_allocator, arrays_keep_their_values_across_the_mapping_size) {
  using array = std::vector<std::uint64_t, large_allocator<std::uint64_t>>;
  // From a few bytes through blocks of several huge pages, and not a whole number of them.
  for (const std::size_t n : {std::size_t{1}, std::size_t{1000}, (detail::large_block / 8) - 1,
                              detail::large_block / 8, std::size_t{3 * 1000 * 1000 + 7}}) {
    SCOPED_TRACE(n);
    array a;
    for (std::size_t i = 0; i < n; ++i) a.push_back(i * 2654435761u);
    array b = a;
    b.resize(n / 2);
    b.shrink_to_fit();
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(a[i], i * 2654435761u) << i;
    for (std::size_t i = 0; i < n / 2; ++i) ASSERT_EQ(b[i], i * 2654435761u) << i;
    // Fresh capacity reads as zero, as a new mapping does.
    array c(n);
    for (std::size_t i = 0; i < n; i += 4093) ASSERT_EQ(c[i], 0u);
  }
}

}  // namespace
}  // namespace spectra::base
