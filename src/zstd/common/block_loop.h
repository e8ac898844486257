// The blocks of one frame. Checks, their order and messages are shared; the
// Sink (one per path) owns the output: room, budget, copies, compressed blocks.
#pragma once

#include <cstddef>

#include "zstd/common/frame_context.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd {

// Sink:
//   reserveBlock(ctx)                  before a compressed block's size-2 check
//   compressed(ctx, data, begin, end)  -> bytes the block produced
//   afterCompressed(ctx, produced)
//   fill(ctx, byte, size), copy(ctx, ptr, size)   raw and RLE blocks, with their own checks
// Returns the position right after the last block.
template <class Sink>
std::size_t decodeBlocks(FrameContext& ctx, Bytes data, std::size_t pos, std::size_t end, std::size_t bias,
                         Sink& sink) {
  const std::size_t blockMax = ctx.header.blockMaximum();
  for (;;) {
    if (pos > end || end - pos < 3) failAt(ZstdErrorCode::truncatedInput, "truncated block header", pos - bias);
    const std::uint32_t h = readLe24(data, pos);
    const bool last = h & 1;
    const unsigned type = (h >> 1) & 3;
    const std::size_t size = h >> 3;
    const std::size_t content = pos + 3;
    const std::size_t left = end - content;
    std::size_t produced = size;
    if (type >= 2) {
      if (type == 3) failAt(ZstdErrorCode::invalidBlockHeader, "reserved block type", pos - bias);
      if (size > blockMax) {
        failAt(ZstdErrorCode::invalidBlockHeader, "compressed block is larger than the block maximum size", pos - bias);
      }
      if (size > left) failAt(ZstdErrorCode::truncatedInput, "truncated compressed block", content - bias);
      sink.reserveBlock(ctx);
      if (size < 2) fail(ZstdErrorCode::invalidBlockHeader, "compressed block is too small");
      produced = sink.compressed(ctx, data, content, content + size);
      sink.afterCompressed(ctx, produced);
      pos = content + size;
    } else if (type == 1) {
      if (size > kBlockSizeMax) failAt(ZstdErrorCode::invalidBlockHeader, "RLE block is too large", pos - bias);
      if (left < 1) failAt(ZstdErrorCode::truncatedInput, "truncated RLE block", content - bias);
      sink.fill(ctx, data[content], size);
      pos = content + 1;
    } else {
      if (size > kBlockSizeMax) failAt(ZstdErrorCode::invalidBlockHeader, "raw block is too large", pos - bias);
      if (size > left) failAt(ZstdErrorCode::truncatedInput, "truncated raw block", content - bias);
      sink.copy(ctx, data.data() + content, size);
      pos = content + size;
    }
    ctx.frameWritten += produced;
    if (ctx.header.contentSize >= 0 && ctx.frameWritten > static_cast<std::uint64_t>(ctx.header.contentSize)) {
      failAt(ZstdErrorCode::invalidFrameHeader, "frame produces more than its declared content size", pos - bias);
    }
    if (last) return pos;
  }
}

}  // namespace zvk::zstd
