#include "core/util/crc32.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZVK_CRC32_CLMUL 1
#endif

namespace zvk::core::util {

namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

// tables[s][b]: the CRC of byte b followed by s zero bytes.
constexpr Tables makeTables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::uint32_t i = 0; i < 256; ++i) {
    for (std::size_t s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
  }
  return t;
}

constexpr Tables kTables = makeTables();

std::uint32_t littleEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The table loop over raw register c (not inverted on entry); gives the
// register inverted, as the CRC. Kept out of crc32 so that its register use
// does not give the CLMUL path a stack frame.
[[gnu::noinline]] std::uint32_t crcTables(std::uint32_t c, const std::uint8_t* p, std::size_t n) {
  const auto& t = kTables;
  while (n >= 8) {
    const std::uint32_t lo = littleEndian32(p) ^ c;
    const std::uint32_t hi = littleEndian32(p + 4);
    c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^ t[3][hi & 0xFF] ^
        t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
  return ~c;
}

#ifdef ZVK_CRC32_CLMUL
// Carry-less multiplication folding (Intel's "Fast CRC Computation for
// Generic Polynomials Using PCLMULQDQ", reflected form, as zlib-ng and Linux
// use it): each 16-byte block folds the running 128-bit remainder forward by
// 128 bits, then 128 bits shrink to 32 by two folds and a Barrett reduction.
// The constants are x^k mod P for the fold distances, bit-reflected.
// n >= 16; gives the register inverted, as the CRC. A length that is not
// a multiple of 16 is met by zero bytes put in front: with the register's
// value moved into the message's first four bytes, the register starts at
// zero, and leading zeros leave it there.
inline __m128i load(const std::uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

__attribute__((target("pclmul,sse4.1"))) std::uint32_t crcClmul(std::uint32_t c, const std::uint8_t* p,
                                                                 std::size_t n) {
  const __m128i k3k4 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x0163cd6124);
  const __m128i poly = _mm_set_epi64x(0x01f7011641, 0x01db710641);  // u' (high), P' (low)
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  auto fold = [&](__m128i x, __m128i next) __attribute__((target("pclmul,sse4.1"))) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x00), _mm_clmulepi64_si128(x, k3k4, 0x11)), next);
  };
  __m128i x;
  const std::size_t odd = n % 16;
  if (odd == 0) {
    x = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    p += 16;
    n -= 16;
  } else {
    // Blocks of 16 - odd zeros and the first odd bytes, then the next 16
    // (n >= 16 + odd); the register goes into bytes 0-3, which reach into
    // the second block when odd < 4. kShift picks the bytes behind the zeros.
    alignas(16) static constexpr std::uint8_t kShift[32] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                             0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                                             0,    1,    2,    3,    4,    5,    6,    7,
                                                             8,    9,    10,   11,   12,   13,   14,   15};
    const __m128i first = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    const __m128i head = _mm_shuffle_epi8(first, load(kShift + odd));
    const std::uint32_t spill = odd < 4 ? c >> (8 * odd) : 0;
    x = fold(head, _mm_xor_si128(load(p + odd), _mm_cvtsi32_si128(static_cast<int>(spill))));
    p += 16 + odd;
    n -= 16 + odd;
  }
  // Each fold waits on the one before, so unrolling gains nothing; it only
  // adds a set-up that short frames pay for.
#pragma GCC unroll 1
  for (; n >= 16; p += 16, n -= 16) x = fold(x, load(p));
  // 128 to 64 bits (appending the 32 zero bits the reduction needs).
  x = _mm_xor_si128(_mm_clmulepi64_si128(x, k3k4, 0x10), _mm_srli_si128(x, 8));
  x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, mask32), k5, 0x00), _mm_srli_si128(x, 4));
  // Barrett reduction to 32 bits.
  __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x, mask32), poly, 0x10);
  t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), poly, 0x00);
  return ~static_cast<std::uint32_t>(_mm_extract_epi32(_mm_xor_si128(x, t), 1));
}

bool hasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}
#endif

}  // namespace

std::uint32_t crc32(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t n = bytes.size();
  std::uint32_t c = 0xFFFFFFFFu;
#ifdef ZVK_CRC32_CLMUL
  if (n >= 16 && hasClmul()) return crcClmul(c, p, n);
#endif
  return crcTables(c, p, n);
}

}  // namespace zvk::core::util
