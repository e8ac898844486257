// One compressed block on the block engine both paths share: Huffman
// literals, the sequences section and the sequences' execution, reading the
// padded input copy and writing whole words into an output with room for them.
#pragma once

#include <cstddef>

#include "zstd/v2/v2_sequences.h"

namespace zvk::zstd::v2 {

// Decodes the block [begin, end) of `input`, a padded copy (PaddedInput or
// PaddedBlock), at out.writePos. Offsets in errors are positions in `input`
// minus `bias` (modulo 2^64): the caller's coordinates. The output must hold
// a full block maximum from there; with kCopyRoom bytes more, every copy
// runs in whole words. Returns the bytes the block produced.
std::size_t decodeCompressedBlock(FrameContext& ctx, Bytes input, std::size_t begin, std::size_t end,
                                  std::size_t bias, BlockOutput& out, SequenceScratch& scratch);

}  // namespace zvk::zstd::v2
