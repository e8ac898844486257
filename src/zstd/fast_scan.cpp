/*
 * Walks frame and block headers and adds up the declared content sizes without decoding a block.
 * Whatever is cut short, malformed or undeclared gives an empty result rather than an error, so
 * the caller learns only that no total is known. The one exception it raises itself is for a total
 * above the limit.
 */
#include "zstd/fast_scan.h"

#include <string>

#include "zstd/common/frame_header.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd {

namespace {

// Smaller raw payloads are not worth a gap in the fast path's input copy.
constexpr std::size_t kRawPayloadWorthSkipping = 256;

}  // namespace

std::optional<std::uint64_t> fastOutputSize(std::span<const std::uint8_t> data, std::uint64_t limit,
                                            std::vector<ByteRange>* rawPayloads) {
  if (rawPayloads) rawPayloads->clear();
  if (data.empty()) return std::nullopt;
  const std::size_t end = data.size();
  std::size_t pos = 0;
  std::uint64_t total = 0;
  while (pos < end) {
    if (end - pos < 4) return std::nullopt;
    const std::uint32_t magic = readLe32(data, pos);
    if (isSkippableMagic(magic)) {
      if (end - pos < 8) return std::nullopt;
      const std::uint32_t size = readLe32(data, pos + 4);
      // Subtracting from the bytes left, known to be at least 8 here, avoids the overflow that pos
      // + 8 + size could run into.
      if (size > end - pos - 8) return std::nullopt;
      pos += 8 + static_cast<std::size_t>(size);
      continue;
    }
    if (magic != kFrameMagic) return std::nullopt;
    FrameHeader header;
    try {
      header = parseFrameHeader(data, pos + 4, end);
    } catch (const ZstdException&) {
      return std::nullopt;
    }
    // A negative size means that the header declares none.
    if (header.contentSize < 0) return std::nullopt;
    total += static_cast<std::uint64_t>(header.contentSize);
    if (total > limit) {
      throw ZstdException(ZstdErrorCode::outputTooLarge,
                          "decompressed size " + std::to_string(total) + " exceeds maxOutputSize " + std::to_string(limit));
    }
    pos = header.headerEnd;
    for (;;) {
      if (end - pos < 3) return std::nullopt;
      const std::uint32_t h = readLe24(data, pos);
      const unsigned type = (h >> 1) & 3;
      if (type == 3) return std::nullopt;
      // An RLE block's size field is its output length while its payload is one byte: a header
      // value of 802 is type 1 with length 100, and the walk skips 1 byte.
      const std::size_t payload = type == 1 ? 1 : h >> 3;
      if (payload > kBlockSizeMax || payload > end - pos - 3) return std::nullopt;
      if (rawPayloads && type == 0 && payload >= kRawPayloadWorthSkipping) rawPayloads->push_back({pos + 3, pos + 3 + payload});
      pos += 3 + payload;
      // Bit 0 marks the frame's last block.
      if (h & 1) break;
    }
    if (header.hasChecksum) {
      if (end - pos < 4) return std::nullopt;
      pos += 4;
    }
  }
  return total;
}

}  // namespace zvk::zstd
