// CRC-32 (IEEE 802.3, reflected, as zlib and the box files use it).
#pragma once

#include <cstdint>
#include <span>

namespace zvk::core::util {

// Table-driven, eight bytes a step: box frames are short, where zlib's
// braided loop pays most of its set-up.
std::uint32_t crc32(std::span<const std::uint8_t> bytes);

}  // namespace zvk::core::util
