/*
 * Turns a literals section into a pointer, a length and the number of readable bytes behind that
 * pointer. Raw literals are served in place from the input, while RLE and Huffman literals are
 * written to the context's scratch buffer. A Huffman section that brings its own table leaves it
 * in the frame context, where a later treeless section picks it up. The stream loop is passed in
 * by the caller and runs only after the sizes, the table and the stream bounds have been checked.
 */
#include "zstd/common/literals.h"

#include <algorithm>
#include <cstring>

#include "zstd/zstd_exception.h"

namespace zvk::zstd {

LiteralsResult decodeLiterals(FrameContext& ctx, Bytes data, std::size_t start, std::size_t blockEnd,
                              HuffmanStreamDecoder decodeStreams) {
  requireRange(data.size(), start, blockEnd - start);
  const std::size_t avail = blockEnd - start;
  const std::size_t blockMax = ctx.header.blockMaximum();
  const std::uint8_t b = data[start];
  const unsigned type = b & 3;
  const unsigned sizeFormat = (b >> 2) & 3;
  LiteralsResult result;

  if (type <= 1) {
    std::size_t headerSize;
    std::size_t size;
    // With the low format bit clear, the high one already belongs to the size, so formats 0 and 2
    // read alike. For example b = 0x28 has type 0 and format 2, and its size is 0x28 >> 3 = 5.
    if (sizeFormat == 0 || sizeFormat == 2) {
      headerSize = 1;
      size = b >> 3;
    } else if (sizeFormat == 1) {
      if (avail < 2) fail(ZstdErrorCode::truncatedInput, "truncated literals header");
      headerSize = 2;
      size = readLe16(data, start) >> 4;
    } else {
      if (avail < 3) fail(ZstdErrorCode::truncatedInput, "truncated literals header");
      headerSize = 3;
      size = readLe24(data, start) >> 4;
    }
    if (size > blockMax) fail(ZstdErrorCode::invalidLiterals, "literal size exceeds the block maximum size");
    if (type == 1) {
      if (avail < headerSize + 1) fail(ZstdErrorCode::truncatedInput, "truncated RLE literals");
      std::uint8_t* dst = ctx.literalsScratch(size);
      std::memset(dst, data[start + headerSize], size);
      result.literals = {dst, size, ctx.scratchSize()};
      result.end = start + headerSize + 1;
    } else {
      if (avail < headerSize + size) fail(ZstdErrorCode::truncatedInput, "truncated raw literals");
      std::size_t pos = start + headerSize;
      // The readable count runs to the end of `data`, not of the block, so a copy may read past
      // the literals without leaving the input.
      result.literals = {data.data() + pos, size, data.size() - pos};
      result.end = pos + size;
    }
    return result;
  }

  // Four bits of type and format precede two equal size fields of 10, 14 or 18 bits, which makes
  // 24, 32 or 40 bits in all.
  const std::size_t headerSize = sizeFormat <= 1 ? 3 : sizeFormat == 2 ? 4 : 5;
  // The load below takes four bytes even for a 3-byte header. Asking for four rejects nothing
  // valid, since at least one payload byte must follow such a header.
  if (avail < std::max<std::size_t>(headerSize, 4)) fail(ZstdErrorCode::truncatedInput, "truncated literals header");
  const std::uint32_t v = readLe32(data, start);
  const bool fourStreams = sizeFormat != 0;
  std::size_t regenerated;
  std::size_t compressed;
  if (sizeFormat <= 1) {
    regenerated = (v >> 4) & 0x3FF;
    compressed = (v >> 14) & 0x3FF;
  } else if (sizeFormat == 2) {
    regenerated = (v >> 4) & 0x3FFF;
    compressed = v >> 18;
  } else {
    // A 5-byte header is inside the block: avail >= headerSize was checked.
    regenerated = (v >> 4) & 0x3FFFF;
    // The top ten bits of v are the low part of an 18-bit size and the fifth byte is the high
    // part: 5 in v and a fifth byte of 2 give 5 + 2048 = 2053.
    compressed = (v >> 22) + 1024 * std::size_t{data[start + 4]};
  }
  if (regenerated > blockMax) fail(ZstdErrorCode::invalidLiterals, "literal size exceeds the block maximum size");
  // Keeps the fourth stream's symbol count from wrapping below zero: 5 literals would give
  // segments of 2, and 5 - 3 * 2 is negative. From 6 on, three segments always fit.
  if (fourStreams && regenerated < 6) fail(ZstdErrorCode::invalidLiterals, "not enough literals for the 4-streams mode");
  if (compressed < 1 || headerSize + compressed > avail) {
    fail(ZstdErrorCode::invalidLiterals, "compressed literals size is invalid");
  }
  const std::size_t section = start + headerSize;
  result.end = section + compressed;

  std::size_t tableBytes = 0;
  if (type == 2) {
    ForwardBitReader reader(data, section, section + compressed);
    ctx.ownHuffman() = HuffmanTable::readFrom(reader);
    ctx.huffmanTable = &ctx.ownHuffman();
    // The pair cells belong to the table that was current until now, so they must not be used with
    // the new one.
    ctx.huffmanPairs = nullptr;
    tableBytes = reader.position() - section;
  } else if (!ctx.huffmanTable) {
    fail(ZstdErrorCode::invalidLiterals, "treeless literals block without a previous Huffman table");
  }
  const std::size_t payload = compressed - tableBytes;
  if (payload < 1) fail(ZstdErrorCode::truncatedInput, "compressed literals payload is empty");
  std::uint8_t* dst = ctx.literalsScratch(regenerated);
  const std::size_t payloadStart = section + tableBytes;

  HuffmanStreams streams;
  if (fourStreams) {
    if (payload < 10) fail(ZstdErrorCode::invalidLiterals, "compressed literals block is too small for 4 streams");
    std::size_t s1 = readLe16(data, payloadStart);
    std::size_t s2 = readLe16(data, payloadStart + 2);
    std::size_t s3 = readLe16(data, payloadStart + 4);
    // The 6-byte jump table gives three sizes and the fourth stream takes what is left. The >=
    // makes sure that this is at least one byte.
    if (s1 + s2 + s3 + 6 >= payload) fail(ZstdErrorCode::invalidLiterals, "invalid Huffman jump table");
    // Rounded up, so the last stream takes the shortfall: 10 literals split into 3, 3, 3 and 1.
    std::size_t seg = (regenerated + 3) >> 2;
    streams.count = 4;
    std::size_t sizes[3] = {s1, s2, s3};
    std::size_t pos = payloadStart + 6;
    for (int i = 0; i < 3; ++i) {
      streams.begin[i] = pos;
      pos += sizes[i];
      streams.end[i] = pos;
      streams.symbols[i] = seg;
    }
    streams.begin[3] = pos;
    streams.end[3] = payloadStart + payload;
    streams.symbols[3] = regenerated - 3 * seg;
  } else {
    streams.begin[0] = payloadStart;
    streams.end[0] = payloadStart + payload;
    streams.symbols[0] = regenerated;
  }
  decodeStreams(*ctx.huffmanTable, ctx.huffmanPairs, data, streams, dst);
  result.literals = {dst, regenerated, ctx.scratchSize()};
  return result;
}

}  // namespace zvk::zstd
