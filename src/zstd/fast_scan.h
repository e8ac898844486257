// Reads only frame and block headers: the total declared output when every
// frame declares its content size and the block walk looks sound, else none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zvk::zstd {

struct ByteRange {
  std::size_t begin;
  std::size_t end;
};

// Raises outputTooLarge as soon as the declared total passes `limit`.
// rawPayloads, when given, receives the payloads of the larger raw blocks
// the walk passed, in order (only meaningful when a total is returned).
std::optional<std::uint64_t> fastOutputSize(std::span<const std::uint8_t> data, std::uint64_t limit = 8388608,
                                            std::vector<ByteRange>* rawPayloads = nullptr);

}  // namespace zvk::zstd
