// A dictionary given to the decoder: formatted (magic, id, entropy tables,
// repeat offsets, content) or raw content with id 0.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zstd/common/byte_io.h"
#include "zstd/common/fse_table.h"
#include "zstd/common/huffman_table.h"

namespace zvk::zstd {

using SharedBytes = std::shared_ptr<const std::vector<std::uint8_t>>;

struct ParsedDictionary {
  std::uint32_t id = 0;
  SharedBytes owner;  // keeps `content` alive
  Bytes content;
  std::optional<HuffmanTable> huffmanTable;
  std::optional<FseTable> offsetTable;
  std::optional<FseTable> matchLengthTable;
  std::optional<FseTable> literalLengthTable;
  std::optional<std::array<std::uint32_t, 3>> repeatOffsets;

  static constexpr std::uint32_t kMagic = 0xEC30A437;

  // Reads every table through checked readers: dictionary bytes are not padded.
  static std::shared_ptr<const ParsedDictionary> parse(SharedBytes bytes);
};

}  // namespace zvk::zstd
