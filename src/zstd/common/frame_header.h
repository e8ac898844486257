// The header of one Zstandard frame.
#pragma once

#include <cstdint>

#include "zstd/common/byte_io.h"

namespace zvk::zstd {

inline constexpr std::uint32_t kFrameMagic = 0xFD2FB528;
inline constexpr std::uint32_t kSkippableMagicFirst = 0x184D2A50;
inline constexpr std::uint32_t kSkippableMagicLast = 0x184D2A5F;
inline constexpr std::uint64_t kMaxWindowSize = 67108864;
inline constexpr std::uint64_t kMaxOutputSize = 8388608;
inline constexpr std::size_t kBlockSizeMax = 131072;

inline bool isSkippableMagic(std::uint32_t magic) {
  return magic >= kSkippableMagicFirst && magic <= kSkippableMagicLast;
}

struct FrameHeader {
  std::uint64_t windowSize = 0;
  std::int64_t contentSize = -1;  // -1: not declared
  std::uint32_t dictionaryId = 0;
  bool hasChecksum = false;
  std::size_t headerEnd = 0;

  std::size_t blockMaximum() const {
    return windowSize < kBlockSizeMax ? static_cast<std::size_t>(windowSize) : kBlockSizeMax;
  }
};

// Parses the header whose descriptor byte is data[start]; `end` bounds it.
// Offsets in errors are positions in `data` minus `bias`.
FrameHeader parseFrameHeader(Bytes data, std::size_t start, std::size_t end, std::size_t bias = 0);

}  // namespace zvk::zstd
