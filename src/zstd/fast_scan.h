// Reads only frame and block headers: the total declared output when every
// frame declares its content size and the block walk looks sound, else none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace zvk::zstd {

// Raises outputTooLarge as soon as the declared total passes `limit`.
std::optional<std::uint64_t> fastOutputSize(std::span<const std::uint8_t> data, std::uint64_t limit = 8388608);

}  // namespace zvk::zstd
