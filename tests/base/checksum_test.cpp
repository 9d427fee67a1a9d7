// Tests of the FNV-1a checksum against the published 64-bit test vectors.
#include "base/checksum.h"

#include <gtest/gtest.h>

#include <string>

namespace spectra::base {
namespace {

TEST(checksum, published_vectors) {
  const struct {
    const char* bytes;
    const char* hex;
  } cases[] = {
      {"", "cbf29ce484222325"},
      {"a", "af63dc4c8601ec8c"},
      {"foobar", "85944171f73967e8"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.bytes);
    EXPECT_EQ(hex_digits(fnv1a(k.bytes)), k.hex);
  }
}

TEST(checksum, carried_on_over_pieces_equals_the_whole) {
  EXPECT_EQ(fnv1a("bar", fnv1a("foo")), fnv1a("foobar"));
  static_assert(fnv1a("") == fnv1a_start);
}

}  // namespace
}  // namespace spectra::base
