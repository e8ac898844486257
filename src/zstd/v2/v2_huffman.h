// Huffman literal streams on the fast path: four symbols per container check,
// and the four streams of a section decoded side by side.
#pragma once

#include "zstd/common/literals.h"

namespace zvk::zstd::v2 {

// `data` must be the padded input copy (see fast_bits.h).
void decodeStreamsFast(const HuffmanTable& table, HuffmanPairTable* pairs, Bytes data, const HuffmanStreams& streams,
                       std::uint8_t* dst);

}  // namespace zvk::zstd::v2
