// FNV-1a, 64 bits: a checksum that tells one byte string from another, not a secure hash.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace spectra::base {

inline constexpr std::uint64_t fnv1a_start = 14695981039346656037ULL;

// Returns the checksum `h` carried on over `bytes`, so that pieces may be given one at a time.
constexpr std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = fnv1a_start) {
  for (const char c : bytes) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ULL;
  }
  return h;
}

// Returns `h` as 16 lower-case hex digits.
inline std::string hex_digits(std::uint64_t h) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
  return text;
}

}  // namespace spectra::base
