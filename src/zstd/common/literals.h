// The literals section of a compressed block: header parsing and every
// check. The Huffman stream loop is the caller's (the block engine's).
#pragma once

#include <cstddef>
#include <cstdint>

#include "zstd/common/frame_context.h"

namespace zvk::zstd {

struct HuffmanStreams {
  int count = 1;  // 1 or 4
  std::size_t begin[4] = {};
  std::size_t end[4] = {};
  std::size_t symbols[4] = {};
};

// Decodes every stream into dst (one after another in dst, in stream order).
// `pairs`, when given, come from `table`.
using HuffmanStreamDecoder = void (*)(const HuffmanTable& table, HuffmanPairTable* pairs, Bytes data,
                                      const HuffmanStreams& streams, std::uint8_t* dst);

struct BlockLiterals {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  std::size_t readable = 0;  // bytes from `bytes` that lie inside their buffer (>= length)
};

struct LiteralsResult {
  BlockLiterals literals;
  std::size_t end = 0;  // index of the first byte after the section
};

LiteralsResult decodeLiterals(FrameContext& ctx, Bytes data, std::size_t start, std::size_t blockEnd,
                              HuffmanStreamDecoder decodeStreams);

}  // namespace zvk::zstd
