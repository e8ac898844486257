// Frame-level steps both paths share: the walk over zstd and skippable
// frames, the dictionary match and the checks after a frame's last block.
#pragma once

#include <cstddef>
#include <string>

#include "zstd/common/dictionary.h"
#include "zstd/common/frame_context.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd {

// Calls decodeFrame(position after the magic) -> position after the frame,
// for every zstd frame of data[pos, end); skips skippable frames.
template <class DecodeFrame>
void walkFrames(Bytes data, std::size_t pos, std::size_t end, std::size_t bias, DecodeFrame decodeFrame) {
  requireRange(data.size(), pos, end - pos);
  while (pos < end) {
    if (end - pos < 4) failAt(ZstdErrorCode::truncatedInput, "truncated frame magic", pos - bias);
    const std::uint32_t magic = readLe32(data, pos);
    if (magic == kFrameMagic) {
      pos = decodeFrame(pos + 4);
      continue;
    }
    if (!isSkippableMagic(magic)) failAt(ZstdErrorCode::invalidMagic, "not a zstd frame magic", pos - bias);
    if (end - pos < 8) failAt(ZstdErrorCode::truncatedInput, "truncated skippable frame header", pos - bias);
    const std::uint32_t size = readLe32(data, pos + 4);
    if (size > end - pos - 8) failAt(ZstdErrorCode::truncatedInput, "truncated skippable frame payload", pos + 8 - bias);
    pos += 8 + static_cast<std::size_t>(size);
  }
}

inline void checkDictionary(const FrameHeader& header, const ParsedDictionary* dictionary, std::size_t offset) {
  if (header.dictionaryId == 0) return;
  if (!dictionary) {
    throw ZstdException(ZstdErrorCode::dictionaryRequired,
                        "frame requires dictionary " + std::to_string(header.dictionaryId), offset);
  }
  if (dictionary->id != header.dictionaryId) {
    throw ZstdException(ZstdErrorCode::dictionaryMismatch,
                        "frame dictionary " + std::to_string(header.dictionaryId) +
                            " does not match the provided dictionary " + std::to_string(dictionary->id),
                        offset);
  }
}

// After the last block at pos: the checksum (checksumLow32() is asked only
// when the frame has one) and the content-size check. Returns the frame's end.
template <class ChecksumLow32>
std::size_t finishFrame(const FrameContext& ctx, Bytes data, std::size_t pos, std::size_t end, std::size_t bias,
                        ChecksumLow32 checksumLow32) {
  if (ctx.header.hasChecksum) {
    if (end - pos < 4) failAt(ZstdErrorCode::truncatedInput, "truncated frame checksum", pos - bias);
    if (readLe32(data, pos) != checksumLow32()) {
      failAt(ZstdErrorCode::checksumMismatch, "frame content checksum mismatch", pos - bias);
    }
    pos += 4;
  }
  if (ctx.header.contentSize >= 0 && static_cast<std::uint64_t>(ctx.header.contentSize) != ctx.frameWritten) {
    failAt(ZstdErrorCode::truncatedInput, "frame ended before its declared content size", pos - bias);
  }
  return pos;
}

}  // namespace zvk::zstd
