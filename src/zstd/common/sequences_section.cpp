/*
 * Parses the head of a sequences section: a count of one to three bytes, a byte of modes, then the
 * table descriptions; what remains is the bit stream. One forward reader passes through the three
 * parts in a fixed order, because each description starts where the one before ended. The chosen
 * tables go into the frame context, where repeat mode in a later block finds them. A section
 * without sequences returns before it touches them.
 */
#include "zstd/common/sequences_section.h"

#include "zstd/zstd_exception.h"

namespace zvk::zstd {

namespace {

struct PartLimits {
  unsigned maxSymbol;
  unsigned maxAccuracyLog;
  const FseTable& (*predefined)();
};

// Indexed by SeqPart, so the rows must keep that enum's order. The limits 35 and 52 are the last
// indexes of the literal-length and match-length code arrays.
constexpr PartLimits kParts[3] = {
    {35, 9, &FseTable::llPredefined},
    {31, 8, &FseTable::offsetPredefined},
    {52, 9, &FseTable::mlPredefined},
};

// Modes 1 and 2 overwrite the context's own table for this part and return its address. Mode 0
// leaves that storage alone, and mode 3 hands back whatever pointer the last section with
// sequences stored.
const FseTable* readSequenceTable(FrameContext& ctx, ForwardBitReader& reader, int part, unsigned mode) {
  const PartLimits& limits = kParts[part];
  switch (mode) {
    case 0: return &limits.predefined();
    case 1: {
      unsigned symbol = reader.readBits(8);
      if (symbol > limits.maxSymbol) fail(ZstdErrorCode::invalidFseTable, "RLE sequence symbol out of range");
      ctx.ownTable(part) = FseTable::rle(static_cast<std::uint8_t>(symbol));
      return &ctx.ownTable(part);
    }
    case 2:
      ctx.ownTable(part) = FseTable::readFrom(reader, limits.maxSymbol, limits.maxAccuracyLog, FseTable::Form::counts);
      return &ctx.ownTable(part);
    default:
      if (!ctx.tables[part]) fail(ZstdErrorCode::invalidFseTable, "repeat mode without a previous sequence table");
      return ctx.tables[part];
  }
}

}  // namespace

SequencesSection readSequencesSection(FrameContext& ctx, Bytes data, std::size_t start, std::size_t blockEnd,
                                      std::size_t bias) {
  requireRange(data.size(), start, blockEnd - start);
  SequencesSection section;
  std::size_t pos = start;
  const std::size_t avail = blockEnd - start;
  std::uint8_t b0 = data[pos];
  if (b0 < 128) {
    section.count = b0;
    pos += 1;
  } else if (b0 == 255) {
    if (avail < 3) fail(ZstdErrorCode::truncatedInput, "truncated sequences count");
    // The three count forms join without a gap: two bytes reach at most (126 << 8) + 255 = 32511,
    // and this form starts at 0x7F00 = 32512.
    section.count = data[pos + 1] + (std::size_t{data[pos + 2]} << 8) + 0x7F00;
    pos += 3;
  } else {
    if (avail < 2) fail(ZstdErrorCode::truncatedInput, "truncated sequences count");
    // For example the bytes 129 and 5 give (1 << 8) + 5 = 261.
    section.count = ((std::size_t{b0} - 128) << 8) + data[pos + 1];
    pos += 2;
  }
  if (section.count == 0) {
    if (pos != blockEnd) fail(ZstdErrorCode::invalidSequence, "extraneous data present in the sequences section");
    return section;
  }
  // Each sequence copies a match of at least 3 bytes, so a higher count could not fit in a block.
  if (section.count * 3 > ctx.header.blockMaximum()) {
    fail(ZstdErrorCode::invalidSequence, "too many sequences for the block size");
  }
  if (pos >= blockEnd) fail(ZstdErrorCode::truncatedInput, "missing sequence compression modes");
  std::uint8_t modes = data[pos];
  if (modes & 3) failAt(ZstdErrorCode::reservedField, "sequence compression modes reserved bits are set", pos - bias);
  ForwardBitReader reader(data, pos + 1, blockEnd);
  // Read all three before storing any: a later failure ends the call anyway.
  const FseTable* ll = readSequenceTable(ctx, reader, literalLengthPart, modes >> 6);
  const FseTable* of = readSequenceTable(ctx, reader, offsetPart, (modes >> 4) & 3);
  const FseTable* ml = readSequenceTable(ctx, reader, matchLengthPart, (modes >> 2) & 3);
  ctx.tables = {ll, of, ml};
  section.streamStart = reader.position();
  section.streamEnd = blockEnd;
  // The tables may not use up the section: at least one byte must be left for the bit stream.
  if (section.streamStart >= blockEnd) fail(ZstdErrorCode::truncatedInput, "missing sequence bit stream");
  return section;
}

}  // namespace zvk::zstd
