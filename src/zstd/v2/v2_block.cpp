/*
 * Decodes a block in stream order: the literals come first, and where they end is where the
 * sequences section begins. Both results then go to the output together.
 */
#include "zstd/v2/v2_block.h"

#include "zstd/v2/v2_huffman.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd::v2 {

std::size_t decodeCompressedBlock(FrameContext& ctx, Bytes input, std::size_t begin, std::size_t end,
                                  std::size_t bias, BlockOutput& out, SequenceScratch& scratch) {
  LiteralsResult lit = decodeLiterals(ctx, input, begin, end, &decodeStreamsFast);
  if (lit.end >= end) fail(ZstdErrorCode::invalidSequence, "compressed block has no sequences section");
  SequencesSection section = readSequencesSection(ctx, input, lit.end, end, bias);
  // With no sequences, the literals alone are the block's whole output.
  if (section.count == 0) {
    out.writeLiterals(lit.literals.bytes, lit.literals.length);
  } else {
    executeSequences(ctx, input, section, lit.literals, out, scratch);
  }
  return out.blockWritten;
}

}  // namespace zvk::zstd::v2
