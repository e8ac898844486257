#include "zstd/v2/v2_sequences.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "zstd/common/sequence_codes.h"
#include "zstd/v2/cpu_features.h"
#include "zstd/v2/fast_bits.h"

namespace zvk::zstd::v2 {

namespace {

inline void copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Copies [src, src + length) in 16-byte steps; may write up to 31 bytes past
// dst + length and read as far past src + length. Overlap is fine when
// dst - src >= 16, since every step then reads bytes already in place. Most
// copies are short: one step first, then two a turn.
inline void wildCopy16(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  copy16(dst, src);
  if (length <= 16) return;
  std::uint8_t* const end = dst + length;
  dst += 16;
  src += 16;
  do {
    copy16(dst, src);
    copy16(dst + 16, src + 16);
    dst += 32;
    src += 32;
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

// Matches longer than this at distances under 16 store a pattern (below).
constexpr std::size_t kPatternCopyFrom = 32;

// A match with room for kCopyRoom extra bytes; the source lies in this
// frame's output, distance bytes back.
inline void copyMatchWild(std::uint8_t* op, std::size_t distance, std::size_t length) {
  const std::uint8_t* match = op - distance;
  if (distance >= 16) {
    wildCopy16(op, match, length);
    return;
  }
  // The first 8 bytes: a word when the distance allows, else one by one
  // (each reads a byte already in place, so the distance-byte pattern
  // repeats). After them, `period`, the smallest multiple of the distance
  // that is at least 8, lets whole words follow.
  static constexpr std::uint8_t kPeriod[8] = {0, 8, 8, 9, 8, 10, 12, 14};
  std::size_t period;
  if (distance >= 8) {
    std::memcpy(op, match, 8);
    period = distance;
  } else {
    for (std::size_t i = 0; i < 8; ++i) op[i] = match[i];
    period = kPeriod[distance];
  }
  if (length <= 8) return;
  if (length <= kPatternCopyFrom) {
    wildCopy8(op + 8, op + 8 - period, length - 8);
    return;
  }
  // Long: word by word, each word would be loaded from the stores just
  // made, a chain of store forwards at 8 bytes a link. Instead the first 16
  // bytes, loaded once, are stored over and over at `step`, the largest
  // multiple of the distance that fits in 16, and no store waits for a load.
  static constexpr std::uint8_t kStep[16] = {0, 16, 16, 15, 16, 15, 12, 14, 16, 9, 10, 11, 12, 13, 14, 15};
  std::memcpy(op + 8, op + 8 - period, 8);
  // A vector, not an array, so that it stays in a register.
  using Pattern = std::uint8_t __attribute__((vector_size(16)));
  Pattern pattern;
  std::memcpy(&pattern, op, 16);
  const std::size_t step = kStep[distance];
  std::uint8_t* const end = op + length;
  // Writes at most 31 bytes past the end, as the word copies may.
  for (std::uint8_t* p = op + step; p < end; p += 2 * step) {
    std::memcpy(p, &pattern, 16);
    std::memcpy(p + step, &pattern, 16);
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

// A match at op with every check: inside this frame's output and, once that
// is longer than the window, inside the window; or reaching back into the
// dictionary, which is not padded: exact, checked copies there, or whole
// words when the match and kCopyRoom bytes after it lie inside it. `wild`:
// the output has kCopyRoom bytes past the match. Returns the match's end.
__attribute__((always_inline)) inline std::uint8_t* copyMatchChecked(bool wild, std::uint8_t* op, std::uint64_t distance,
                                                                     std::size_t matchLength, std::uint64_t history,
                                                                     std::uint64_t window, Bytes dictionary) {
  if (distance <= std::min(history, window)) [[likely]] {
    if (wild) {
      copyMatchWild(op, static_cast<std::size_t>(distance), matchLength);
    } else {
      copyMatchExact(op, static_cast<std::size_t>(distance), matchLength);
    }
  } else if (history <= window) {
    if (distance > history + dictionary.size()) {
      fail(ZstdErrorCode::invalidSequence, "match offset exceeds the available history and dictionary");
    }
    const std::size_t back = static_cast<std::size_t>(distance - history);
    if (wild && back >= matchLength + kCopyRoom) {
      wildCopy16(op, dictionary.data() + (dictionary.size() - back), matchLength);
      return op + matchLength;
    }
    const std::size_t fromDict = back < matchLength ? back : matchLength;
    requireRange(dictionary.size(), dictionary.size() - back, fromDict);
    std::memcpy(op, dictionary.data() + (dictionary.size() - back), fromDict);
    // The rest starts at the frame's first byte: a plain forward copy.
    copyMatchExact(op + fromDict, static_cast<std::size_t>(distance), matchLength - fromDict);
  } else {
    fail(ZstdErrorCode::invalidSequence, "match offset exceeds the frame window");
  }
  return op + matchLength;
}

// The same out of line, for the hot loop's rare matches: it keeps the
// dictionary and the window out of the loop's registers.
__attribute__((noinline)) std::uint8_t* copyMatchBeyond(std::uint8_t* op, std::uint64_t distance,
                                                        std::size_t matchLength, std::uint64_t history,
                                                        std::uint64_t window, Bytes dictionary) {
  return copyMatchChecked(true, op, distance, matchLength, history, window, dictionary);
}

}  // namespace

void BlockOutput::writeLiterals(const std::uint8_t* source, std::size_t count) {
  // The block checks keep writePos + count within blockMax of room.
  std::memcpy(buffer + writePos, source, count);
  writePos += count;
  blockWritten += count;
}

namespace {

// Builds a table's entries in one pass from its counts: accuracy logs are at
// most 9 (literal and match lengths) and 8 (offsets), so the tables fit the
// scratch arrays; `codes` gives a symbol's value base and extra bits.
template <class Codes>
void resolveTable(const FseTable& table, SeqEntry* into, Codes codes) {
  table.dealCells([into, codes](std::uint32_t at, std::uint32_t symbol, unsigned bits, std::uint32_t baseline)
                      __attribute__((always_inline)) {
    auto [base, extra] = codes(symbol);
    // Cells and next-state bases are below 512: the distance fits.
    into[at] = {base, static_cast<std::uint8_t>(extra), static_cast<std::uint8_t>(bits),
                static_cast<std::int16_t>(static_cast<std::int32_t>(baseline) - static_cast<std::int32_t>(at))};
  });
}

struct Resolved {
  std::uint32_t base;
  unsigned extra;
};

}  // namespace

namespace {

// What the hot loop carries from sequence to sequence: the bit reader, the
// three states, the repeat offsets and the two copy positions.
struct LoopState {
  const std::uint8_t* at;  // the container's place in the padded copy
  std::uint64_t container;
  unsigned used;  // bits of the container consumed
  const SeqEntry *llState, *ofState, *mlState;  // each a cell of its table
  std::uint64_t rep1, rep2, rep3;
  std::uint8_t* op;
  const std::uint8_t* lit;
};

struct LoopBounds {
  const std::uint8_t* start;  // the stream's first byte
  const std::uint8_t* litEnd;
  std::uint8_t* blockEnd;
  std::uint8_t* frameBegin;
  // Where the history starts: the frame's start, or the dictionary content's
  // when a copy of it lies right before the frame's output.
  const std::uint8_t* historyBegin;
  std::uint64_t window;
  Bytes dictionary;
};

// Which single test shows a match inside this frame's output and inside the
// window, chosen once per block so the loop holds one bound, not two:
// `history` when the whole block lies within a window of the frame's start
// (the output is then the tighter bound), `window` when the block starts more
// than a window in (the window is), `both` for the block that crosses.
enum class Reach { history, window, both };

// The hot loop, for blocks whose copies may all use whole words, while
// another sequence follows and at least 16 bytes of the stream lie before
// the container; returns the sequences done. A turn starts with at most 64
// consumed bits, so the first reload moves back at most 8 bytes and leaves
// at most 7 consumed; offset and match-length bits (31 + 16) fit. When all
// value bits (at most 31) and the three state bits (9 + 9 + 8) fit as well,
// no second reload is needed; otherwise it again leaves at most 7, and
// literal-length and state bits (16 + 26) fit. Both loads stay at or after
// the stream's start, and every shift below 64. What it carries lives in
// locals and the bounds are read from `b`, so that the states, the reader
// and the repeat offsets can stay in registers.
//
// kNear: the loop for the stream's last 16 bytes, and for streams shorter
// than 24 bytes (blocks whose sequences take a bit or two each): a reload
// stops at the stream's start, and a sequence runs here only when all its
// bits lie in the container (at most 64 consumed after it, so no take
// reaches past the start); the loop stops at the first that does not, for
// the careful reader.
template <Reach kReach, bool kNear>
__attribute__((always_inline)) inline std::size_t hotLoop(LoopState& s, std::size_t count, const LoopBounds& b) {
  const std::uint8_t* at = s.at;
  std::uint64_t container = s.container;
  // Bits of the container not yet consumed, counted from its low end: a take
  // of k bits is one subtraction, one shift and one mask (bzhi with BMI2),
  // and a take of no bits gives 0 without a test.
  unsigned pos = 64 - s.used;
  const SeqEntry *llState = s.llState, *ofState = s.ofState, *mlState = s.mlState;
  std::uint64_t rep1 = s.rep1, rep2 = s.rep2, rep3 = s.rep3;
  std::uint8_t* op = s.op;
  const std::uint8_t* lit = s.lit;
  // The bounds are read from `b` at each use, not held: the copies' stores
  // could alias them, so they are loaded, not kept in registers the states
  // and the reader need more.
  const std::uint8_t* const& start = b.start;
  const std::uint8_t* const& litEnd = b.litEnd;
  std::uint8_t* const& blockEnd = b.blockEnd;
  std::uint8_t* const& frameBegin = b.frameBegin;
  const std::uint8_t* const& historyBegin = b.historyBegin;
  const std::uint64_t& window = b.window;

  auto reload = [&]() __attribute__((always_inline)) {
    std::size_t back = (64 - pos) >> 3;
    if constexpr (kNear) back = std::min(back, static_cast<std::size_t>(at - start));
    at -= back;
    pos += static_cast<unsigned>(8 * back);
    container = loadLe64Raw(at);  // at >= the stream's start (see above): inside the copy
  };
  // k from 0 to 31, pos at least k; pos & 63 only matters for k = 0 at
  // pos 64, where the mask gives 0 whatever the shift.
  auto take = [&](unsigned k) __attribute__((always_inline)) {
    pos -= k;
    return (container >> (pos & 63)) & ((std::uint64_t{1} << k) - 1);
  };
  std::size_t left = count;
  // 16 bytes past the start: two reloads of at most 8 bytes stay at or after it.
  while (left != 0 && (kNear || at >= start + 16)) {
    const SeqEntry llE = *llState, ofE = *ofState, mlE = *mlState;
    reload();
    if constexpr (kNear) {
      const unsigned bitsNeeded = ofE.extraBits + mlE.extraBits + llE.extraBits + llE.stateBits + mlE.stateBits +
                                  ofE.stateBits;
      if (bitsNeeded > pos) break;
    }
    std::uint64_t offsetValue = ofE.base + take(ofE.extraBits);
    std::size_t matchLength = mlE.base + static_cast<std::size_t>(take(mlE.extraBits));
    // Rarely needed: only when the value bits and the state bits (26) could
    // pass 57, which keeps this load off the state chain.
    if constexpr (!kNear) {
      if (ofE.extraBits + mlE.extraBits + llE.extraBits > 31) [[unlikely]] reload();
    }
    std::size_t literalLength = llE.base + static_cast<std::size_t>(take(llE.extraBits));
    // Next state: base + stateBits bits, inside the table by construction.
    llState += llE.nextDelta + static_cast<std::ptrdiff_t>(take(llE.stateBits));
    mlState += mlE.nextDelta + static_cast<std::ptrdiff_t>(take(mlE.stateBits));
    ofState += ofE.nextDelta + static_cast<std::ptrdiff_t>(take(ofE.stateBits));
    // Computed here, before the copies: left alone, the compiler sinks the
    // state reads below them and keeps every entry field alive across them.
    asm volatile("" : "+r"(llState), "+r"(mlState), "+r"(ofState), "+r"(offsetValue), "+r"(matchLength),
                 "+r"(literalLength));

    std::uint64_t distance;
    if (ofE.extraBits > 1) {  // offset value above 3: a new distance, at least 1
      distance = offsetValue - 3;
      rep3 = rep2;
      rep2 = rep1;
    } else {
      // A repeat: k is 0 to 3, chosen by selects rather than branches, which
      // the mix of repeat kinds in real data would mispredict.
      const std::uint64_t k = offsetValue - (literalLength != 0 ? 1 : 0);
      distance = k == 0 ? rep1 : k == 1 ? rep2 : k == 2 ? rep3 : rep1 - 1;
      if (distance == 0) fail(ZstdErrorCode::invalidSequence, "repeat offset resolved to a non-positive distance");
      rep3 = k >= 2 ? rep2 : rep3;
      rep2 = k >= 1 ? rep1 : rep2;
    }
    rep1 = distance;

    if (literalLength > static_cast<std::size_t>(litEnd - lit)) [[unlikely]] {
      fail(ZstdErrorCode::invalidSequence, "sequence consumes more literals than available");
    }
    if (literalLength + matchLength > static_cast<std::size_t>(blockEnd - op)) [[unlikely]] {
      fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
    }
    // From here op + literalLength + matchLength <= blockEnd, which leaves
    // kCopyRoom bytes in the buffer, and the literals have as many readable.
    wildCopy16(op, lit, literalLength);
    op += literalLength;
    lit += literalLength;
    bool near;
    if constexpr (kReach == Reach::history) {
      // Within a window of the frame's start, a match may reach as far as
      // the history goes, dictionary included.
      near = distance <= static_cast<std::uint64_t>(op - historyBegin);
    } else if constexpr (kReach == Reach::window) {
      near = distance <= window;
    } else {
      near = distance <= std::min(static_cast<std::uint64_t>(op - frameBegin), window);
    }
    if (near) [[likely]] {
      copyMatchWild(op, static_cast<std::size_t>(distance), matchLength);
      op += matchLength;
    } else {
      op = copyMatchBeyond(op, distance, matchLength, static_cast<std::uint64_t>(op - frameBegin), window, b.dictionary);
    }
    --left;
  }
  s = {at, container, 64 - pos, llState, ofState, mlState, rep1, rep2, rep3, op, lit};
  return count - left;
}

__attribute__((always_inline)) inline void executeSequencesBody(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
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
  const SeqEntry* llState = ll + bits.read(llTable.accuracyLog());
  const SeqEntry* ofState = of + bits.read(ofTable.accuracyLog());
  const SeqEntry* mlState = ml + bits.read(mlTable.accuracyLog());
  std::uint64_t rep1 = ctx.repeatOffsets[0], rep2 = ctx.repeatOffsets[1], rep3 = ctx.repeatOffsets[2];

  std::uint8_t* const buffer = out.buffer;
  std::uint8_t* op = buffer + out.writePos;
  std::uint8_t* const frameBegin = buffer + out.frameStart;
  std::uint8_t* const blockEnd = op + (out.blockMax - out.blockWritten);
  // Whole-word copies need kCopyRoom bytes past their end inside the buffer
  // (the output) and inside the literals' own buffer (input copy or scratch).
  std::uint8_t* const wildEnd = buffer + out.bufferSize - kCopyRoom;
  const std::uint8_t* lit = literals.bytes;
  const std::uint8_t* const litEnd = literals.bytes + literals.length;
  // Whether every copy of this block may use whole words: the block's end
  // leaves kCopyRoom bytes in the output buffer, and the literals' end leaves
  // kCopyRoom readable bytes in theirs (the input copy's tail or the scratch
  // slack). Both bounds hold for every copy of the block, since each copy
  // ends at or before them.
  const bool wild = blockEnd <= wildEnd && literals.readable >= literals.length + kCopyRoom;
  const std::uint64_t window = out.windowSize;

  // The distance of a sequence's offset value, updating the repeat offsets.
  auto resolveDistance = [&](const SeqEntry& ofE, std::uint64_t offsetValue, std::size_t literalLength)
                             __attribute__((always_inline)) {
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
    return distance;
  };

  // Checks and copies one sequence's literals and match at op.
  auto execute = [&](auto wildTag, std::size_t literalLength, std::size_t matchLength, std::uint64_t distance)
                     __attribute__((always_inline)) {
    constexpr bool kWild = decltype(wildTag)::value;
    if (literalLength > static_cast<std::size_t>(litEnd - lit)) {
      fail(ZstdErrorCode::invalidSequence, "sequence consumes more literals than available");
    }
    if (literalLength + matchLength > static_cast<std::size_t>(blockEnd - op)) {
      fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
    }
    // From here op + literalLength + matchLength <= blockEnd, inside the
    // buffer: the block started with room for a whole block maximum.

    if constexpr (kWild) {
      wildCopy16(op, lit, literalLength);
    } else {
      std::memcpy(op, lit, literalLength);
    }
    op += literalLength;
    lit += literalLength;

    op = copyMatchChecked(kWild, op, distance, matchLength, static_cast<std::uint64_t>(op - frameBegin), window,
                          out.dictionary);
  };

  std::size_t done = 0;
  if (wild && bits.bitsConsumed <= 64) {
    LoopState state{bits.base + bits.containerStart, bits.container, static_cast<unsigned>(bits.bitsConsumed),
                    llState, ofState, mlState, rep1, rep2, rep3, op, lit};
    const std::uint8_t* const historyBegin =
        out.dictionaryBefore ? frameBegin - out.dictionary.size() : frameBegin;  // inside the buffer: see BlockOutput
    const LoopBounds bounds{bits.base + bits.start, litEnd, blockEnd, frameBegin, historyBegin, window, out.dictionary};
    // The loops read the bounds from memory: held in registers, they pushed
    // the states and the reader onto the stack.
    asm volatile("" : : "r"(&bounds) : "memory");
    const std::size_t last = section.count - 1;
    auto loops = [&](auto reach) __attribute__((always_inline)) {
      constexpr Reach kReach = decltype(reach)::value;
      std::size_t n = hotLoop<kReach, false>(state, last, bounds);
      return n + hotLoop<kReach, true>(state, last - n, bounds);
    };
    if (static_cast<std::uint64_t>(blockEnd - frameBegin) <= window) {
      done = loops(std::integral_constant<Reach, Reach::history>{});
    } else if (static_cast<std::uint64_t>(op - frameBegin) > window) {
      done = loops(std::integral_constant<Reach, Reach::window>{});
    } else {
      done = loops(std::integral_constant<Reach, Reach::both>{});
    }
    bits.containerStart = static_cast<std::size_t>(state.at - bits.base);
    bits.container = state.container;
    bits.bitsConsumed = state.used;
    llState = state.llState;
    ofState = state.ofState;
    mlState = state.mlState;
    rep1 = state.rep1;
    rep2 = state.rep2;
    rep3 = state.rep3;
    op = state.op;
    lit = state.lit;
  }

  // The rest, with reads that refill and over-read exactly as the careful
  // reader does: near the stream's start, the last sequence, and blocks
  // without room for whole-word copies.
  auto run = [&](auto wildTag) __attribute__((always_inline)) {
    for (std::size_t i = done, n = section.count; i < n; ++i) {
      const SeqEntry llE = *llState, ofE = *ofState, mlE = *mlState;
      bits.reload();
      const std::uint64_t offsetValue = ofE.base + bits.read(ofE.extraBits);
      const std::size_t matchLength = mlE.base + static_cast<std::size_t>(bits.read(mlE.extraBits));
      bits.reload();
      const std::size_t literalLength = llE.base + static_cast<std::size_t>(bits.read(llE.extraBits));
      if (i + 1 < n) {
        bits.reload();
        llState += llE.nextDelta + static_cast<std::ptrdiff_t>(bits.read(llE.stateBits));
        mlState += mlE.nextDelta + static_cast<std::ptrdiff_t>(bits.read(mlE.stateBits));
        ofState += ofE.nextDelta + static_cast<std::ptrdiff_t>(bits.read(ofE.stateBits));
      }
      execute(wildTag, literalLength, matchLength, resolveDistance(ofE, offsetValue, literalLength));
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

#ifdef ZVK_ZSTD_BMI2
ZVK_ZSTD_TARGET_BMI2 void executeSequencesBmi2(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out, SequenceScratch& scratch) { executeSequencesBody(ctx, data, section, literals, out, scratch); }
#endif

void executeSequencesPlain(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out, SequenceScratch& scratch) { executeSequencesBody(ctx, data, section, literals, out, scratch); }

}  // namespace

void executeSequences(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out, SequenceScratch& scratch) {
#ifdef ZVK_ZSTD_BMI2
  if (hasBmi2()) return executeSequencesBmi2(ctx, data, section, literals, out, scratch);
#endif
  executeSequencesPlain(ctx, data, section, literals, out, scratch);
}

}  // namespace zvk::zstd::v2
