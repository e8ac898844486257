// One compressed block on the block engine both paths share: Huffman
// literals, the sequences section and the sequences' execution, reading the
// padded input copy and writing whole words into an output with room for them.
#pragma once

#include <cstddef>

#include "zstd/v2/v2_sequences.h"

namespace zvk::zstd::v2 {

// Decodes the block [begin, end) of `input`, the padded copy (positions in
// it, errors in the caller's coordinates), at out.writePos. The output must
// hold a full block maximum from there; with kCopyRoom bytes more, every copy
// runs in whole words. Returns the bytes the block produced.
std::size_t decodeCompressedBlock(FrameContext& ctx, Bytes input, std::size_t begin, std::size_t end,
                                  BlockOutput& out, SequenceScratch& scratch);

}  // namespace zvk::zstd::v2
