// FSE decoding tables: read from a table description, built from normalised
// counts, single-symbol (RLE), or one of the three predefined sequence tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "zstd/common/bit_reader.h"

namespace zvk::zstd {

class FseTable {
 public:
  // Cell: bits 0-7 symbol, 8-11 bits to read for the next state, 12-31 baseline.
  static std::uint32_t symbol(std::uint32_t cell) { return cell & 0xFF; }
  static unsigned nbBits(std::uint32_t cell) { return (cell >> 8) & 0xF; }
  static std::uint32_t baseline(std::uint32_t cell) { return cell >> 12; }

  static FseTable readFrom(ForwardBitReader& reader, unsigned maxSymbol, unsigned maxAccuracyLog);
  // counts: normalised counts in symbol order, -1 for a probability below 1.
  static FseTable fromCounts(std::span<const std::int16_t> counts, unsigned accuracyLog);
  static FseTable rle(std::uint8_t symbol);

  static const FseTable& llPredefined();
  static const FseTable& offsetPredefined();
  static const FseTable& mlPredefined();

  const std::vector<std::uint32_t>& entries() const { return entries_; }
  unsigned accuracyLog() const { return accuracyLog_; }

 private:
  std::vector<std::uint32_t> entries_;
  unsigned accuracyLog_ = 0;
};

}  // namespace zvk::zstd
