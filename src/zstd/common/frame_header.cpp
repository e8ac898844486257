/*
 * Decodes a frame header in two stages: the descriptor byte fixes the length of every optional
 * field and one bounds check covers them all, then window, dictionary id and content size are read
 * in stream order.
 */
#include "zstd/common/frame_header.h"

#include <string>

#include "zstd/zstd_exception.h"

namespace zvk::zstd {

FrameHeader parseFrameHeader(Bytes data, std::size_t start, std::size_t end, std::size_t bias) {
  if (start >= end) fail(ZstdErrorCode::truncatedInput, "missing frame header descriptor");
  requireRange(data.size(), start, end - start);
  const std::size_t at = start - bias;
  std::uint8_t descriptor = data[start];
  if (descriptor & 0x08) failAt(ZstdErrorCode::reservedField, "frame header reserved bit is set", at);
  bool singleSegment = descriptor & 0x20;
  unsigned dictFlag = descriptor & 0x03;
  unsigned fcsFlag = descriptor >> 6;
  std::size_t windowBytes = singleSegment ? 0 : 1;
  std::size_t dictBytes = dictFlag == 3 ? 4 : dictFlag;
  // Flags 1, 2 and 3 give 2, 4 and 8 bytes; flag 0 gives one byte, but only in a single-segment
  // frame.
  std::size_t fcsBytes = fcsFlag == 0 ? (singleSegment ? 1 : 0) : (std::size_t{1} << fcsFlag);
  std::size_t total = 1 + windowBytes + dictBytes + fcsBytes;
  if (end - start < total) failAt(ZstdErrorCode::truncatedInput, "truncated frame header", at);

  FrameHeader header;
  std::size_t pos = start + 1;
  if (!singleSegment) {
    std::uint8_t wd = data[pos++];
    unsigned exponent = wd >> 3;
    unsigned mantissa = wd & 7;
    // For wd = 0x0A, exponent 1 and mantissa 2 give 2048 + 2 * 256 = 2560 bytes.
    std::uint64_t base = std::uint64_t{1} << (10 + exponent);
    header.windowSize = base + (base / 8) * mantissa;
  }
  if (dictBytes > 0) header.dictionaryId = readLe(data, pos, static_cast<unsigned>(dictBytes));
  pos += dictBytes;
  if (fcsBytes == 8) {
    std::uint32_t low = readLe32(data, pos);
    std::uint32_t high = readLe32(data, pos + 4);
    // This keeps the size below 2^53, so the signed field cannot turn negative and pass for
    // undeclared.
    if (high > 0x1FFFFF) failAt(ZstdErrorCode::outputTooLarge, "frame content size is not representable on all platforms", at);
    header.contentSize = static_cast<std::int64_t>((std::uint64_t{high} << 32) | low);
  } else if (fcsBytes > 0) {
    header.contentSize = readLe(data, pos, static_cast<unsigned>(fcsBytes));
    // The two-byte form stores the size minus 256, so a stored 0 means 256.
    if (fcsBytes == 2) header.contentSize += 256;
  }
  pos += fcsBytes;
  // A single-segment frame has at least one size byte, so contentSize is no longer -1 here.
  if (singleSegment) header.windowSize = static_cast<std::uint64_t>(header.contentSize);
  if (header.windowSize > kMaxWindowSize) {
    throw ZstdException(ZstdErrorCode::windowTooLarge, "frame window " + std::to_string(header.windowSize) +
                                                          " exceeds maxWindowSize " + std::to_string(kMaxWindowSize),
                        at);
  }
  header.hasChecksum = descriptor & 0x04;
  header.headerEnd = pos;
  return header;
}

}  // namespace zvk::zstd
