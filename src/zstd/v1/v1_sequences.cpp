/*
 * Turns a block's sequences into output bytes with checked copies. executeSequences decodes each
 * sequence from the backward bit stream, then has BlockOutput append its literals and copy its
 * match. Both writers advance writePos and blockWritten together, and neither grows the buffer, so
 * it must already have room. The FSE tables and repeat offsets come from the frame context, and
 * the updated offsets go back there.
 */
#include "zstd/v1/v1_sequences.h"

#include <cstring>

#include "zstd/common/bit_reader.h"
#include "zstd/common/sequence_codes.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd::v1 {

void BlockOutput::writeLiterals(const std::uint8_t* source, std::size_t count) {
  requireRange(buffer.size(), writePos, count);
  std::memcpy(buffer.data() + writePos, source, count);
  writePos += count;
  blockWritten += count;
}

void BlockOutput::copyMatch(std::uint64_t distance, std::size_t length) {
  requireRange(buffer.size(), writePos, length);
  const std::uint64_t hist = history();
  // The dictionary is reachable only while the frame's output still fits in the window. After
  // that, a distance is bounded by the window alone.
  if (windowSize >= hist) {
    if (distance > hist + dictionary.size()) {
      fail(ZstdErrorCode::invalidSequence, "match offset exceeds the available history and dictionary");
    }
    if (distance > hist) {
      // The match starts in the dictionary's tail and may run on into the output. With history 10,
      // distance 15 and length 8, back is 5: five bytes come from the dictionary, and the other
      // three from index 0 of the buffer, since writePos is then 15.
      std::size_t back = static_cast<std::size_t>(distance - hist);
      std::size_t n = back < length ? back : length;
      std::memcpy(buffer.data() + writePos, dictionary.data() + (dictionary.size() - back), n);
      writePos += n;
      blockWritten += n;
      length -= n;
      if (length == 0) return;
    }
  } else if (distance > windowSize) {
    fail(ZstdErrorCode::invalidSequence, "match offset exceeds the frame window");
  }
  // From here the source lies inside this frame's output.
  std::uint8_t* dst = buffer.data() + writePos;
  const std::uint8_t* src = dst - distance;
  if (distance >= length) {
    std::memcpy(dst, src, length);
  } else {
    // Source and destination overlap, so bytes go forward one at a time and reread what was just
    // written: distance 2 after "ab" with length 5 gives "ababa".
    for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
  }
  writePos += length;
  blockWritten += length;
}

void executeSequences(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out) {
  const std::uint32_t* ll = ctx.tables[literalLengthPart]->entries().data();
  const std::uint32_t* of = ctx.tables[offsetPart]->entries().data();
  const std::uint32_t* ml = ctx.tables[matchLengthPart]->entries().data();
  BackwardBitReader reader(data, section.streamStart, section.streamEnd);
  BitWindow bits(reader);
  // The initial states are stored in this order, literal length, offset, match length, which
  // differs from the order of the later updates.
  std::uint32_t llState = static_cast<std::uint32_t>(bits.readBits(ctx.tables[literalLengthPart]->accuracyLog()));
  std::uint32_t ofState = static_cast<std::uint32_t>(bits.readBits(ctx.tables[offsetPart]->accuracyLog()));
  std::uint32_t mlState = static_cast<std::uint32_t>(bits.readBits(ctx.tables[matchLengthPart]->accuracyLog()));
  std::uint64_t rep1 = ctx.repeatOffsets[0], rep2 = ctx.repeatOffsets[1], rep3 = ctx.repeatOffsets[2];
  std::size_t litPos = 0;

  for (std::size_t i = 0; i < section.count; ++i) {
    // States index inside their tables: each next state is baseline + nbBits bits < table size.
    const std::uint32_t llCell = ll[llState], ofCell = of[ofState], mlCell = ml[mlState];
    const unsigned ofCode = FseTable::symbol(ofCell);
    const std::uint32_t llPacked = kLiteralLengthCodes[FseTable::symbol(llCell)];
    const std::uint32_t mlPacked = kMatchLengthCodes[FseTable::symbol(mlCell)];
    const unsigned ofBits = ofCode, mlBits = codeBits(mlPacked), llBits = codeBits(llPacked);
    std::uint64_t ofExtra, mlExtra, llExtra;
    if (ofBits + mlBits + llBits <= 24) {
      // One read replaces three; the field read first lands highest. With 3 offset, 2 match and 1
      // literal bits, the offset takes bits 5 to 3, the match 2 to 1 and the literal bit 0.
      std::uint64_t v = bits.readBits(ofBits + mlBits + llBits);
      llExtra = v & lowMask(llBits);
      mlExtra = (v >> llBits) & lowMask(mlBits);
      ofExtra = v >> (llBits + mlBits);
    } else {
      ofExtra = bits.readBits(ofBits);
      mlExtra = bits.readBits(mlBits);
      llExtra = bits.readBits(llBits);
    }
    // Code 5 with extra 7 gives 39, hence distance 36; values 1 to 3 select a repeat offset
    // instead.
    const std::uint64_t offsetValue = (std::uint64_t{1} << ofCode) + ofExtra;
    const std::size_t matchLength = codeBaseline(mlPacked) + static_cast<std::size_t>(mlExtra);
    const std::size_t literalLength = codeBaseline(llPacked) + static_cast<std::size_t>(llExtra);

    std::uint64_t distance;
    if (offsetValue > 3) {
      distance = offsetValue - 3;
      rep3 = rep2;
      rep2 = rep1;
      rep1 = distance;
    } else {
      // Without literals the choice shifts by one: value 1 means rep2 rather than rep1, and value
      // 3 means rep1 - 1.
      std::uint64_t k = literalLength > 0 ? offsetValue - 1 : offsetValue;
      if (k == 0) {
        distance = rep1;
      } else if (k == 1) {
        distance = rep2;
        rep2 = rep1;
        rep1 = distance;
      } else if (k == 2) {
        distance = rep3;
        rep3 = rep2;
        rep2 = rep1;
        rep1 = distance;
      } else {
        distance = rep1 - 1;
        rep3 = rep2;
        rep2 = rep1;
        rep1 = distance;
      }
    }
    if (distance < 1) fail(ZstdErrorCode::invalidSequence, "repeat offset resolved to a non-positive distance");
    // litPos never passes literals.length, so the subtraction cannot wrap.
    if (literalLength > literals.length - litPos) {
      fail(ZstdErrorCode::invalidSequence, "sequence consumes more literals than available");
    }
    if (out.blockWritten + literalLength + matchLength > out.blockMax) {
      fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
    }
    out.writeLiterals(literals.bytes + litPos, literalLength);
    litPos += literalLength;
    out.copyMatch(distance, matchLength);

    // The last sequence is followed by no state bits; reading some would break the exact-end check
    // below.
    if (i + 1 < section.count) {
      const unsigned llNb = FseTable::nbBits(llCell), mlNb = FseTable::nbBits(mlCell), ofNb = FseTable::nbBits(ofCell);
      std::uint64_t llNext, mlNext, ofNext;
      if (llNb + mlNb + ofNb <= 24) {
        // Here the literal length bits come first and so sit highest, with the offset bits lowest.
        std::uint64_t v = bits.readBits(llNb + mlNb + ofNb);
        ofNext = v & lowMask(ofNb);
        mlNext = (v >> ofNb) & lowMask(mlNb);
        llNext = v >> (ofNb + mlNb);
      } else {
        llNext = bits.readBits(llNb);
        mlNext = bits.readBits(mlNb);
        ofNext = bits.readBits(ofNb);
      }
      llState = FseTable::baseline(llCell) + static_cast<std::uint32_t>(llNext);
      mlState = FseTable::baseline(mlCell) + static_cast<std::uint32_t>(mlNext);
      ofState = FseTable::baseline(ofCell) + static_cast<std::uint32_t>(ofNext);
    }
  }
  bits.flush();
  ctx.repeatOffsets = {rep1, rep2, rep3};
  if (reader.bitPosition() != 0) fail(ZstdErrorCode::invalidSequence, "sequence bit stream was not consumed exactly");
  // Literals that no sequence claimed end the block, under the same size limit.
  const std::size_t left = literals.length - litPos;
  if (out.blockWritten + left > out.blockMax) {
    fail(ZstdErrorCode::invalidSequence, "block output exceeds the block maximum size");
  }
  out.writeLiterals(literals.bytes + litPos, left);
}

}  // namespace zvk::zstd::v1
