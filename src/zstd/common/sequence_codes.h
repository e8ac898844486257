// Baselines and extra-bit counts of the literal-length and match-length
// codes, packed as (extra bits << 17) | baseline.
#pragma once

#include <cstdint>

namespace zvk::zstd {

// Seventeen bits hold every baseline in the tables below, the largest being 65539. A baseline of
// 2^17 or more would spill into the bit count. For example lengthCode(1, 18) is 131072 + 18 =
// 131090.
inline constexpr std::uint32_t lengthCode(std::uint32_t bits, std::uint32_t baseline) { return bits << 17 | baseline; }
inline constexpr std::uint32_t codeBaseline(std::uint32_t packed) { return packed & 0x1FFFF; }
// Nothing is packed above the bit count, so the shift needs no mask.
inline constexpr unsigned codeBits(std::uint32_t packed) { return packed >> 17; }

// Indexed by literal-length code. Codes 0 to 15 are the length itself; after that each baseline is
// the one before plus 2^bits, so the ranges neither overlap nor leave gaps. Code 24 covers 48 to
// 63 with 4 extra bits, and code 25 starts at 64.
inline constexpr std::uint32_t kLiteralLengthCodes[36] = {
    lengthCode(0, 0),     lengthCode(0, 1),     lengthCode(0, 2),      lengthCode(0, 3),      lengthCode(0, 4),
    lengthCode(0, 5),     lengthCode(0, 6),     lengthCode(0, 7),      lengthCode(0, 8),      lengthCode(0, 9),
    lengthCode(0, 10),    lengthCode(0, 11),    lengthCode(0, 12),     lengthCode(0, 13),     lengthCode(0, 14),
    lengthCode(0, 15),    lengthCode(1, 16),    lengthCode(1, 18),     lengthCode(1, 20),     lengthCode(1, 22),
    lengthCode(2, 24),    lengthCode(2, 28),    lengthCode(3, 32),     lengthCode(3, 40),     lengthCode(4, 48),
    lengthCode(6, 64),    lengthCode(7, 128),   lengthCode(8, 256),    lengthCode(9, 512),    lengthCode(10, 1024),
    lengthCode(11, 2048), lengthCode(12, 4096), lengthCode(13, 8192),  lengthCode(14, 16384), lengthCode(15, 32768),
    lengthCode(16, 65536)};

// Indexed by match-length code and built the same way, but starting at 3, the shortest match. A
// length of 100 is code 42 (baseline 99, 5 extra bits) with an extra value of 1. The last index,
// 52, is also the symbol limit that the sequences section sets when it reads this table.
inline constexpr std::uint32_t kMatchLengthCodes[53] = {
    lengthCode(0, 3),      lengthCode(0, 4),      lengthCode(0, 5),      lengthCode(0, 6),     lengthCode(0, 7),
    lengthCode(0, 8),      lengthCode(0, 9),      lengthCode(0, 10),     lengthCode(0, 11),    lengthCode(0, 12),
    lengthCode(0, 13),     lengthCode(0, 14),     lengthCode(0, 15),     lengthCode(0, 16),    lengthCode(0, 17),
    lengthCode(0, 18),     lengthCode(0, 19),     lengthCode(0, 20),     lengthCode(0, 21),    lengthCode(0, 22),
    lengthCode(0, 23),     lengthCode(0, 24),     lengthCode(0, 25),     lengthCode(0, 26),    lengthCode(0, 27),
    lengthCode(0, 28),     lengthCode(0, 29),     lengthCode(0, 30),     lengthCode(0, 31),    lengthCode(0, 32),
    lengthCode(0, 33),     lengthCode(0, 34),     lengthCode(1, 35),     lengthCode(1, 37),    lengthCode(1, 39),
    lengthCode(1, 41),     lengthCode(2, 43),     lengthCode(2, 47),     lengthCode(3, 51),    lengthCode(3, 59),
    lengthCode(4, 67),     lengthCode(4, 83),     lengthCode(5, 99),     lengthCode(7, 131),   lengthCode(8, 259),
    lengthCode(9, 515),    lengthCode(10, 1027),  lengthCode(11, 2051),  lengthCode(12, 4099), lengthCode(13, 8195),
    lengthCode(14, 16387), lengthCode(15, 32771), lengthCode(16, 65539)};

}  // namespace zvk::zstd
