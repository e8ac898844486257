// The careful path: each frame decodes into a growable buffer of its own and
// every access is bounds-checked. It handles every input.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zstd/common/dictionary.h"

namespace zvk::zstd::v1 {

// Decodes every frame of data, at most `limit` bytes in all.
std::vector<std::uint8_t> decompressAll(Bytes data, const SharedBytes& dictionary, std::uint64_t limit);

}  // namespace zvk::zstd::v1
