#include "zstd/v2/v2_sequences.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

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

namespace {

// Resolves every cell of a table: accuracy logs are at most 9 (literal and
// match lengths) and 8 (offsets), so the tables fit the scratch arrays.
template <class Resolve>
void resolveTable(const FseTable& table, SeqEntry* into, Resolve resolve) {
  const auto& cells = table.entries();
  for (std::size_t k = 0; k < cells.size(); ++k) {
    const std::uint32_t cell = cells[k];
    auto [base, extra] = resolve(FseTable::symbol(cell));
    into[k] = {base, static_cast<std::uint8_t>(extra), static_cast<std::uint8_t>(FseTable::nbBits(cell)),
               static_cast<std::uint16_t>(FseTable::baseline(cell))};
  }
}

struct Resolved {
  std::uint32_t base;
  unsigned extra;
};

}  // namespace

void executeSequences(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out, SequenceScratch& scratch) {
  const FseTable& llTable = *ctx.tables[literalLengthPart];
  const FseTable& ofTable = *ctx.tables[offsetPart];
  const FseTable& mlTable = *ctx.tables[matchLengthPart];
  // Dictionary and predefined tables never change and keep their address
  // while the decoder lives; the context's own tables say when rewritten.
  auto stale = [&](int part, const FseTable& table) {
    const bool again = scratch.resolvedFrom[part] != &table || ctx.rewritten[part];
    scratch.resolvedFrom[part] = &table;
    ctx.rewritten[part] = false;
    return again;
  };
  if (stale(literalLengthPart, llTable)) {
    resolveTable(llTable, scratch.literalLengths, [](std::uint32_t s) {
      return Resolved{codeBaseline(kLiteralLengthCodes[s]), codeBits(kLiteralLengthCodes[s])};
    });
  }
  if (stale(matchLengthPart, mlTable)) {
    resolveTable(mlTable, scratch.matchLengths, [](std::uint32_t s) {
      return Resolved{codeBaseline(kMatchLengthCodes[s]), codeBits(kMatchLengthCodes[s])};
    });
  }
  if (stale(offsetPart, ofTable)) {
    // Offset code c (at most 31): value 2^c plus c extra bits.
    resolveTable(ofTable, scratch.offsets, [](std::uint32_t c) { return Resolved{std::uint32_t{1} << c, c}; });
  }
  const SeqEntry* const ll = scratch.literalLengths;
  const SeqEntry* const of = scratch.offsets;
  const SeqEntry* const ml = scratch.matchLengths;

  FastBits bits(data.data(), section.streamStart, section.streamEnd);
  // States stay inside their tables: a state is accuracyLog bits, and every
  // next state is its base + stateBits bits, below the table size by construction.
  std::uint32_t llState = static_cast<std::uint32_t>(bits.read(llTable.accuracyLog()));
  std::uint32_t ofState = static_cast<std::uint32_t>(bits.read(ofTable.accuracyLog()));
  std::uint32_t mlState = static_cast<std::uint32_t>(bits.read(mlTable.accuracyLog()));
  std::uint64_t rep1 = ctx.repeatOffsets[0], rep2 = ctx.repeatOffsets[1], rep3 = ctx.repeatOffsets[2];

  std::uint8_t* const buffer = out.buffer;
  std::uint8_t* op = buffer + out.writePos;
  std::uint8_t* const frameBegin = buffer + out.frameStart;
  std::uint8_t* const blockEnd = op + (out.blockMax - out.blockWritten);
  // Whole-word copies need kWildRoom bytes past their end inside the buffer
  // (the output) and inside the literals' own buffer (input copy or scratch).
  std::uint8_t* const wildEnd = buffer + out.bufferSize - kWildRoom;
  const std::uint8_t* lit = literals.bytes;
  const std::uint8_t* const litEnd = literals.bytes + literals.length;
  // Whether every copy of this block may use whole words: the block's end
  // leaves kWildRoom bytes in the output buffer, and the literals' end leaves
  // kWildRoom readable bytes in theirs (the input copy's tail or the scratch
  // slack). Both bounds hold for every copy of the block, since each copy
  // ends at or before them.
  const bool wild = blockEnd <= wildEnd && literals.readable >= literals.length + kWildRoom;
  const std::uint64_t window = out.windowSize;

  // The loop twice over, with and without whole-word copies, so that the
  // choice is made once per block.
  auto run = [&](auto wildTag) __attribute__((always_inline)) {
    constexpr bool kWild = decltype(wildTag)::value;
    for (std::size_t i = 0, n = section.count; i < n; ++i) {
      const SeqEntry llE = ll[llState], ofE = of[ofState], mlE = ml[mlState];
      std::uint64_t ofExtra, mlExtra, llExtra;
      if (i + 1 < n && bits.containerStart >= bits.start + 16) {
        // Each reload leaves at most 7 consumed bits here (at least 16 bytes
        // remain before the stream's start, and a reload moves at most 8), so
        // each half below fits the container: offset and match-length bits
        // (31 + 16), then literal-length and the three state bits (16 + 9 + 9 + 8).
        // No refill or over-read can happen inside, and every shift stays below 64.
        auto take = [&bits](unsigned k) {
          const std::uint64_t v = ((bits.container << bits.bitsConsumed) >> 1) >> (63 - k);
          bits.bitsConsumed += k;
          return v;
        };
        bits.reloadFar();
        ofExtra = take(ofE.extraBits);
        // Short lengths carry no extra bits: skip the read.
        mlExtra = mlE.extraBits ? take(mlE.extraBits) : 0;
        bits.reloadFar();
        llExtra = llE.extraBits ? take(llE.extraBits) : 0;
        // Separate reads keep a mask lookup off the state chain.
        llState = llE.nextBase + static_cast<std::uint32_t>(take(llE.stateBits));
        mlState = mlE.nextBase + static_cast<std::uint32_t>(take(mlE.stateBits));
        ofState = ofE.nextBase + static_cast<std::uint32_t>(take(ofE.stateBits));
      } else {
        // Near the stream's start, and for the last sequence: reads that refill
        // and over-read exactly as the careful reader does.
        bits.reload();
        ofExtra = bits.read(ofE.extraBits);
        mlExtra = bits.read(mlE.extraBits);
        bits.reload();
        llExtra = bits.read(llE.extraBits);
        if (i + 1 < n) {
          bits.reload();
          llState = llE.nextBase + static_cast<std::uint32_t>(bits.read(llE.stateBits));
          mlState = mlE.nextBase + static_cast<std::uint32_t>(bits.read(mlE.stateBits));
          ofState = ofE.nextBase + static_cast<std::uint32_t>(bits.read(ofE.stateBits));
        }
      }
      const std::size_t matchLength = mlE.base + static_cast<std::size_t>(mlExtra);
      const std::size_t literalLength = llE.base + static_cast<std::size_t>(llExtra);
      const std::uint64_t offsetValue = ofE.base + ofExtra;

      std::uint64_t distance;
      if (ofE.extraBits > 1) {  // offset value above 3: a new distance, at least 1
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
        if (distance < 1) fail(ZstdErrorCode::invalidSequence, "repeat offset resolved to a non-positive distance");
      }
      if (literalLength > static_cast<std::size_t>(litEnd - lit)) {
        fail(ZstdErrorCode::invalidSequence, "sequence consumes more literals than available");
      }
      if (literalLength + matchLength > static_cast<std::size_t>(blockEnd - op)) {
        fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
      }
      // From here op + literalLength + matchLength <= blockEnd, inside the
      // buffer: the block started with room for a whole block maximum.

      if constexpr (kWild) {
        copy16(op, lit);
        if (literalLength > 16) wildCopy16(op + 16, lit + 16, literalLength - 16);
      } else {
        std::memcpy(op, lit, literalLength);
      }
      op += literalLength;
      lit += literalLength;

      const std::uint64_t history = static_cast<std::uint64_t>(op - frameBegin);
      // Inside this frame's output and, once it is longer than the window, inside the window.
      if (distance <= std::min(history, window)) {
        if constexpr (kWild) {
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
      op += matchLength;
    }
  };
  if (wild) {
    run(std::true_type{});
  } else {
    run(std::false_type{});
  }
  ctx.repeatOffsets = {rep1, rep2, rep3};
  if (bits.bitPosition() != 0) fail(ZstdErrorCode::invalidSequence, "sequence bit stream was not consumed exactly");
  out.blockWritten += static_cast<std::size_t>(op - (buffer + out.writePos));
  out.writePos = static_cast<std::size_t>(op - buffer);
  const std::size_t left = static_cast<std::size_t>(litEnd - lit);
  if (out.blockWritten + left > out.blockMax) {
    fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
  }
  out.writeLiterals(lit, left);
}

}  // namespace zvk::zstd::v2
