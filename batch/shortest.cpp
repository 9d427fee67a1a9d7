// Shortest decimal texts. The digits come from Schubfach (R. Giulietti, "The Schubfach way to
// render doubles", 2021): one 126-bit power of ten, three products rounded to odd, and at most two
// candidates to compare. The layout is std::to_chars's.
#include "batch/shortest.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace spectra::batch {

namespace {

__extension__ typedef unsigned __int128 u128;

// floor(e log10 2) and floor(log10(3/4 2^e)), exact for |e| <= 1200, and floor(e log2 10), exact
// for |e| <= 400.
constexpr int flog10pow2(int e) {
  return static_cast<int>(static_cast<std::int64_t>(e) * 661971961083 >> 41);
}
constexpr int flog10_three_quarters_pow2(int e) {
  return static_cast<int>((static_cast<std::int64_t>(e) * 661971961083 - 274743187321) >> 41);
}
constexpr int flog2pow10(int e) {
  return static_cast<int>(static_cast<std::int64_t>(e) * 913124641741 >> 38);
}

// The decimal exponents k of the doubles and singles: k_min for 2^-1074, k_max for 2^971.
constexpr int k_min = -324;
constexpr int k_max = 292;

// g = floor(10^-k 2^(125 - floor(log2 10^-k))) + 1, in [2^125, 2^126): high and low 63 bits.
struct power {
  std::uint64_t g1, g0;
};

// A natural number of up to 1152 bits, for building the powers at compile time.
struct big {
  std::array<std::uint32_t, 36> w{};  // least significant word first

  constexpr void times10() {
    std::uint64_t carry = 0;
    for (std::uint32_t& x : w) {
      const std::uint64_t p = std::uint64_t{x} * 10 + carry;
      x = static_cast<std::uint32_t>(p);
      carry = p >> 32;
    }
  }
  constexpr void over10() {
    std::uint64_t rest = 0;
    for (std::size_t i = w.size(); i-- > 0;) {
      const std::uint64_t x = rest << 32 | w[i];
      w[i] = static_cast<std::uint32_t>(x / 10);
      rest = x % 10;
    }
  }
  constexpr bool bit(int i) const {
    return i >= 0 && (w[static_cast<std::size_t>(i / 32)] >> (i % 32) & 1) != 0;
  }
  // Returns floor(this / 2^shift) + 1, a shift below 0 multiplying, as a power's halves.
  constexpr power scaled(int shift) const {
    u128 v = 0;
    for (int i = 125; i >= 0; --i) v = v << 1 | (bit(i + shift) ? 1 : 0);
    v += 1;
    const std::uint64_t low63 = (std::uint64_t{1} << 63) - 1;
    return {static_cast<std::uint64_t>(v >> 63), static_cast<std::uint64_t>(v) & low63};
  }
};

constexpr int top_bit = 1120;  // 2^1120 / 10^292 still holds 150 bits

constexpr std::array<power, k_max - k_min + 1> make_powers() {
  std::array<power, k_max - k_min + 1> t{};
  big n;  // 10^-k for k <= 0
  n.w[0] = 1;
  for (int k = 0; k >= k_min; --k) {
    t[static_cast<std::size_t>(k - k_min)] = n.scaled(flog2pow10(-k) - 125);
    n.times10();
  }
  big d;  // floor(2^top_bit / 10^k) for k > 0
  d.w[top_bit / 32] = std::uint32_t{1} << (top_bit % 32);
  for (int k = 1; k <= k_max; ++k) {
    d.over10();
    t[static_cast<std::size_t>(k - k_min)] = d.scaled(top_bit - 125 + flog2pow10(-k));
  }
  return t;
}

constexpr std::array<power, k_max - k_min + 1> powers = make_powers();

// Each g has its top bit at 125 only if floor(log2 10^-k) was right for every k.
constexpr bool powers_normalised() {
  for (const power& p : powers) {
    if (p.g1 >> 62 != 1) return false;
  }
  return true;
}
static_assert(powers_normalised());

// Returns g cp / 2^127 rounded to odd: its floor, with the lowest bit set when it was inexact.
inline std::uint64_t rop(const power& g, std::uint64_t cp) {
  const auto x1 = static_cast<std::uint64_t>(u128{g.g0} * cp >> 64);
  const u128 y = u128{g.g1} * cp;
  const std::uint64_t z = (static_cast<std::uint64_t>(y) >> 1) + x1;
  const std::uint64_t vbp = static_cast<std::uint64_t>(y >> 64) + (z >> 63);
  const std::uint64_t low63 = (std::uint64_t{1} << 63) - 1;
  return vbp | (((z & low63) + low63) >> 63);
}

// f 10^k.
struct decimal {
  std::uint64_t f;
  int k;
};

// Returns the shortest decimal in the rounding interval of c 2^q, a normal number of `precision`
// bits, the one nearest to it when there are two (ties to an even f); f may end in zeros.
template <int precision, int q_min>
decimal shortest_decimal(int q, std::uint64_t c) {
  constexpr std::uint64_t c_min = std::uint64_t{1} << (precision - 1);
  // The interval's ends belong to it when c is even: reading rounds ties to even.
  const std::uint64_t out = c & 1;
  const std::uint64_t cb = c << 2;
  const std::uint64_t cbr = cb + 2;
  std::uint64_t cbl;
  int k;
  if (c != c_min || q == q_min) {
    cbl = cb - 2;
    k = flog10pow2(q);
  } else {
    // A power of two: the neighbour below is half as far as the one above.
    cbl = cb - 1;
    k = flog10_three_quarters_pow2(q);
  }
  const int h = q + flog2pow10(-k) + 2;
  const power& g = powers[static_cast<std::size_t>(k - k_min)];
  // Four times v, its interval's ends, in units of 10^k.
  const std::uint64_t vb = rop(g, cb << h);
  const std::uint64_t vbl = rop(g, cbl << h);
  const std::uint64_t vbr = rop(g, cbr << h);
  const std::uint64_t s = vb >> 2;
  const std::uint64_t t = s + 1;
  // One digit fewer: at most one multiple of 10^(k + 1), u' or w', fits in the interval.
  const std::uint64_t sp10 = s / 10 * 10;
  const std::uint64_t tp10 = sp10 + 10;
  const bool upin = vbl + out <= sp10 << 2;
  const bool wpin = (tp10 << 2) + out <= vbr;
  const bool shorter = s >= 100 && upin != wpin;
  // Otherwise s or t, whichever lies in the interval, or the nearer, or the even one.
  const bool uin = vbl + out <= s << 2;
  const bool win = (t << 2) + out <= vbr;
  const auto cmp = static_cast<std::int64_t>(vb - ((s + t) << 1));
  const bool nearer_s = cmp < 0 || (cmp == 0 && (s & 1) == 0);
  const bool take_s = (uin && !win) || (uin == win && nearer_s);
  // Chosen by arithmetic, not branches: which of them it is cannot be predicted.
  const std::uint64_t longer = s + (take_s ? 0 : 1);
  const std::uint64_t fewer = s / 10 + (upin ? 0 : 1);
  const std::uint64_t pick = -static_cast<std::uint64_t>(shorter);
  return {(fewer & pick) | (longer & ~pick), k + (shorter ? 1 : 0)};
}

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes the 8 digits of x < 10^8 at `at`, leading zeros included.
void write8(char* at, std::uint32_t x) {
  const std::uint32_t high = x / 10000, low = x % 10000;
  std::memcpy(at, digit_pairs + high / 100 * 2, 2);
  std::memcpy(at + 2, digit_pairs + high % 100 * 2, 2);
  std::memcpy(at + 4, digit_pairs + low / 100 * 2, 2);
  std::memcpy(at + 6, digit_pairs + low % 100 * 2, 2);
}

constexpr std::array<std::uint64_t, 19> powers_of_ten = [] {
  std::array<std::uint64_t, 19> p{};
  p[0] = 1;
  for (std::size_t i = 1; i < p.size(); ++i) p[i] = p[i - 1] * 10;
  return p;
}();

// Returns the number of digits of 0 < f < 10^18.
int digit_count(std::uint64_t f) {
  const int guess = (64 - std::countl_zero(f)) * 1233 >> 12;  // floor or one below
  return guess + (f >= powers_of_ten[static_cast<std::size_t>(guess)] ? 1 : 0);
}

// Writes `dec` of a value of sign `negative` as std::to_chars would; returns the end, or nullptr
// for a whole number that to_chars writes in fixed notation with zeros after its digits. Copies
// of fixed sizes, past the text's end, keep the branches few.
char* lay_out(char* at, bool negative, decimal dec) {
  while (dec.f % 10 == 0) {
    dec.f /= 10;
    ++dec.k;
  }
  // All 17 digit places (f < 2^53 10 < 10^17), then the significant ones from d on.
  char buf[48];
  buf[0] = static_cast<char>('0' + dec.f / powers_of_ten[16]);
  write8(buf + 1, static_cast<std::uint32_t>(dec.f / 100000000 % 100000000));
  write8(buf + 9, static_cast<std::uint32_t>(dec.f % 100000000));
  const int n = digit_count(dec.f);
  const char* d = buf + 17 - n;
  const int e = dec.k + n - 1;  // of the first digit
  const int exponent_digits = e >= 100 || e <= -100 ? 3 : 2;
  const int scientific = n + (n > 1 ? 1 : 0) + 2 + exponent_digits;
  const int fixed = e >= 0 ? (n <= e + 1 ? e + 1 : n + 1) : n + 1 - e;
  if (negative) *at++ = '-';
  if (fixed <= scientific) {
    // A whole number ending in zeros: to_chars may print the exact digits instead, as long.
    if (n <= e) return nullptr;
    if (e < 0) {
      // At most three zeros follow the point, or exponent notation would be shorter.
      std::memcpy(at, "0.000", 5);
      at += 1 - e;
      std::memcpy(at, d, 18);
      return at + n;
    }
    std::memcpy(at, d, 18);
    if (n == e + 1) return at + n;
    at[e + 1] = '.';
    std::memcpy(at + e + 2, d + e + 1, 17);
    return at + n + 1;
  }
  at[0] = d[0];
  at[1] = '.';
  std::memcpy(at + 2, d + 1, 17);
  at += n > 1 ? n + 1 : 1;
  *at++ = 'e';
  *at++ = e < 0 ? '-' : '+';
  const int magnitude = e < 0 ? -e : e;
  if (exponent_digits == 3) *at++ = static_cast<char>('0' + magnitude / 100);
  std::memcpy(at, digit_pairs + magnitude % 100 * 2, 2);
  return at + 2;
}

}  // namespace

char* write_shortest(char* at, double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const auto biased = static_cast<int>(bits >> 52 & 0x7ff);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  // Zeros, subnormals, infinities and NaNs are rare enough for to_chars itself.
  if (biased != 0 && biased != 0x7ff) {
    const decimal dec =
        shortest_decimal<53, -1074>(biased - 1075, fraction | std::uint64_t{1} << 52);
    if (char* end = lay_out(at, (bits >> 63) != 0, dec)) return end;
  }
  return std::to_chars(at, at + shortest_room, v).ptr;
}

char* write_shortest(char* at, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const auto biased = static_cast<int>(bits >> 23 & 0xff);
  const std::uint64_t fraction = bits & ((std::uint32_t{1} << 23) - 1);
  if (biased != 0 && biased != 0xff) {
    const decimal dec = shortest_decimal<24, -149>(biased - 150, fraction | std::uint64_t{1} << 23);
    if (char* end = lay_out(at, (bits >> 31) != 0, dec)) return end;
  }
  return std::to_chars(at, at + shortest_room, v).ptr;
}

}  // namespace spectra::batch
