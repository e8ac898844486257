#include "zstd/v2/v2_sequences.h"

#include <cstring>

#include "zstd/common/sequence_codes.h"
#include "zstd/v2/fast_bits.h"

namespace zvk::zstd::v2 {

namespace {

// Room every whole-word copy below asks for beyond its exact length: the
// copies round up to 16 bytes and the short-distance start writes 8.
constexpr std::size_t kWildRoom = 32;

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Copies [src, src + length) in 16-byte steps; may write up to 15 bytes past
// dst + length and read as far past src + length. Overlap is fine when
// dst - src >= 16, since every step then reads bytes already in place.
inline void wildCopy16(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  std::uint8_t* const end = dst + length;
  do {
    copy16(dst, src);
    dst += 16;
    src += 16;
  } while (dst < end);
}

// The same in 8-byte steps, for 8 <= dst - src < 16.
inline void wildCopy8(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  std::uint8_t* const end = dst + length;
  do {
    std::memcpy(dst, src, 8);
    dst += 8;
    src += 8;
  } while (dst < end);
}

// A match with room for kWildRoom extra bytes; the source lies in this
// frame's output, distance bytes back.
inline void copyMatchWild(std::uint8_t* op, std::size_t distance, std::size_t length) {
  const std::uint8_t* match = op - distance;
  if (distance >= 16) {
    wildCopy16(op, match, length);
  } else if (distance >= 8) {
    wildCopy8(op, match, length);
  } else {
    // The first 8 bytes repeat the distance-byte pattern; after them, a
    // multiple of the distance that is at least 8 lets whole words follow.
    for (std::size_t i = 0; i < 8; ++i) op[i] = match[i % distance];
    if (length > 8) {
      const std::size_t period = distance * ((8 + distance - 1) / distance);
      wildCopy8(op + 8, op + 8 - period, length - 8);
    }
  }
}

// Byte-exact copy for the end of the buffer, where whole words do not fit.
inline void copyMatchExact(std::uint8_t* op, std::size_t distance, std::size_t length) {
  const std::uint8_t* match = op - distance;
  if (distance >= length) {
    std::memcpy(op, match, length);
  } else {
    for (std::size_t i = 0; i < length; ++i) op[i] = match[i];
  }
}

}  // namespace

void BlockOutput::writeLiterals(const std::uint8_t* source, std::size_t count) {
  // The block checks keep writePos + count within blockMax of room.
  std::memcpy(buffer + writePos, source, count);
  writePos += count;
  blockWritten += count;
}

void executeSequences(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out) {
  const FseTable& llTable = *ctx.tables[literalLengthPart];
  const FseTable& ofTable = *ctx.tables[offsetPart];
  const FseTable& mlTable = *ctx.tables[matchLengthPart];
  const std::uint32_t* ll = llTable.entries().data();
  const std::uint32_t* of = ofTable.entries().data();
  const std::uint32_t* ml = mlTable.entries().data();
  FastBits bits(data.data(), section.streamStart, section.streamEnd);
  // States stay inside their tables: a state is accuracyLog bits, and every
  // next state is baseline + nbBits bits, below the table size by construction.
  std::uint32_t llState = static_cast<std::uint32_t>(bits.read(llTable.accuracyLog()));
  std::uint32_t ofState = static_cast<std::uint32_t>(bits.read(ofTable.accuracyLog()));
  std::uint32_t mlState = static_cast<std::uint32_t>(bits.read(mlTable.accuracyLog()));
  std::uint64_t rep1 = ctx.repeatOffsets[0], rep2 = ctx.repeatOffsets[1], rep3 = ctx.repeatOffsets[2];

  std::uint8_t* const buffer = out.buffer;
  const std::size_t bufferSize = out.bufferSize;
  std::size_t writePos = out.writePos;
  std::size_t blockWritten = out.blockWritten;
  const std::uint8_t* lit = literals.bytes;
  const std::uint8_t* const litEnd = literals.bytes + literals.length;
  const std::uint8_t* const litReadableEnd = literals.bytes + literals.readable;
  const std::uint64_t window = out.windowSize;
  const std::size_t frameStart = out.frameStart;
  const std::size_t blockMax = out.blockMax;

  for (std::size_t i = 0, n = section.count; i < n; ++i) {
    const std::uint32_t llCell = ll[llState], ofCell = of[ofState], mlCell = ml[mlState];
    const unsigned ofCode = FseTable::symbol(ofCell);
    const std::uint32_t llPacked = kLiteralLengthCodes[FseTable::symbol(llCell)];
    const std::uint32_t mlPacked = kMatchLengthCodes[FseTable::symbol(mlCell)];

    bits.reload();
    const std::uint64_t ofExtra = bits.read(ofCode);
    const std::size_t matchLength = codeBaseline(mlPacked) + static_cast<std::size_t>(bits.read(codeBits(mlPacked)));
    if (ofCode + codeBits(mlPacked) + codeBits(llPacked) > 56) bits.reload();
    const std::size_t literalLength = codeBaseline(llPacked) + static_cast<std::size_t>(bits.read(codeBits(llPacked)));
    const std::uint64_t offsetValue = (std::uint64_t{1} << ofCode) + ofExtra;  // ofCode <= 31

    std::uint64_t distance;
    if (offsetValue > 3) {
      distance = offsetValue - 3;
      rep3 = rep2;
      rep2 = rep1;
      rep1 = distance;
    } else {
      const std::uint64_t k = literalLength > 0 ? offsetValue - 1 : offsetValue;
      if (k == 0) {
        distance = rep1;
      } else {
        distance = k == 1 ? rep2 : k == 2 ? rep3 : rep1 - 1;
        if (k != 1) rep3 = rep2;
        rep2 = rep1;
        rep1 = distance;
      }
    }
    if (distance < 1) fail(ZstdErrorCode::invalidSequence, "repeat offset resolved to a non-positive distance");
    if (literalLength > static_cast<std::size_t>(litEnd - lit)) {
      fail(ZstdErrorCode::invalidSequence, "sequence consumes more literals than available");
    }
    if (blockWritten + literalLength + matchLength > blockMax) {
      fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
    }
    // From here writePos + literalLength + matchLength <= bufferSize: the
    // block started with room for a whole block maximum.

    std::uint8_t* op = buffer + writePos;
    const std::size_t roomAfter = bufferSize - writePos;
    if (roomAfter >= literalLength + kWildRoom && static_cast<std::size_t>(litReadableEnd - lit) >= literalLength + kWildRoom) {
      // Both sides have kWildRoom bytes past the copy inside their buffers.
      copy16(op, lit);
      if (literalLength > 16) wildCopy16(op + 16, lit + 16, literalLength - 16);
    } else {
      std::memcpy(op, lit, literalLength);
    }
    op += literalLength;
    lit += literalLength;
    writePos += literalLength;
    blockWritten += literalLength;

    const std::uint64_t history = writePos - frameStart;
    if (distance <= history && !(history > window && distance > window)) {
      if (bufferSize - writePos >= matchLength + kWildRoom) {
        copyMatchWild(op, static_cast<std::size_t>(distance), matchLength);
      } else {
        copyMatchExact(op, static_cast<std::size_t>(distance), matchLength);
      }
    } else if (history <= window) {
      // Reaches into the dictionary, which is not padded: exact, checked copies.
      if (distance > history + out.dictionary.size()) {
        fail(ZstdErrorCode::invalidSequence, "match offset exceeds the available history and dictionary");
      }
      const std::size_t back = static_cast<std::size_t>(distance - history);
      const std::size_t fromDict = back < matchLength ? back : matchLength;
      requireRange(out.dictionary.size(), out.dictionary.size() - back, fromDict);
      std::memcpy(op, out.dictionary.data() + (out.dictionary.size() - back), fromDict);
      // The rest starts at the frame's first byte: a plain forward copy.
      copyMatchExact(op + fromDict, static_cast<std::size_t>(distance), matchLength - fromDict);
    } else {
      fail(ZstdErrorCode::invalidSequence, "match offset exceeds the frame window");
    }
    writePos += matchLength;
    blockWritten += matchLength;

    if (i + 1 < n) {
      bits.reload();
      llState = FseTable::baseline(llCell) + static_cast<std::uint32_t>(bits.read(FseTable::nbBits(llCell)));
      mlState = FseTable::baseline(mlCell) + static_cast<std::uint32_t>(bits.read(FseTable::nbBits(mlCell)));
      ofState = FseTable::baseline(ofCell) + static_cast<std::uint32_t>(bits.read(FseTable::nbBits(ofCell)));
    }
  }
  ctx.repeatOffsets = {rep1, rep2, rep3};
  if (bits.bitPosition() != 0) fail(ZstdErrorCode::invalidSequence, "sequence bit stream was not consumed exactly");
  out.writePos = writePos;
  out.blockWritten = blockWritten;
  const std::size_t left = static_cast<std::size_t>(litEnd - lit);
  if (blockWritten + left > blockMax) fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
  out.writeLiterals(lit, left);
}

}  // namespace zvk::zstd::v2
