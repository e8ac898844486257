// The general path: each frame decodes into a growable buffer of its own, so
// it handles every input, including frames that do not declare their content
// size. Its blocks run on the fast path's block engine (v2/v2_block.h).
#pragma once

#include <cstdint>
#include <vector>

#include "zstd/common/dictionary.h"

namespace zvk::zstd::v1 {

// Decodes every frame of data, at most `limit` bytes in all, into `out`
// (its storage reused). On failure `out` holds an unspecified prefix.
void decompressAll(Bytes data, const SharedBytes& dictionary, std::uint64_t limit, std::vector<std::uint8_t>& out);

}  // namespace zvk::zstd::v1
