// Huffman decoding table of a literals section: read from a tree description
// and laid out so that the next tableLog bits index the cell directly.
#pragma once

#include <cstdint>
#include <vector>

#include "zstd/common/bit_reader.h"

namespace zvk::zstd {

class HuffmanTable {
 public:
  static constexpr unsigned kMaxTableLog = 11;

  // Cell: symbol << 8 | code length. The length in the low bits serves as a
  // shift count as it is (shifts take the count's low six bits).
  static std::uint8_t symbol(std::uint16_t cell) { return static_cast<std::uint8_t>(cell >> 8); }
  static unsigned length(std::uint16_t cell) { return cell & 0xFF; }

  // Reads a tree description at the reader's (byte-aligned) position and
  // leaves the reader on the byte after it.
  static HuffmanTable readFrom(ForwardBitReader& reader);
  // `count` explicit weights; the weight of symbol `count` is implied.
  static HuffmanTable fromWeights(const std::uint8_t* weights, unsigned count);

  const std::vector<std::uint16_t>& entries() const { return entries_; }
  unsigned tableLog() const { return tableLog_; }

 private:
  static unsigned readFseWeights(ForwardBitReader& reader, std::size_t size, std::uint8_t* weights);

  std::vector<std::uint16_t> entries_;
  unsigned tableLog_ = 0;
};

// Two symbols per lookup where both codes fit the next tableLog bits: a
// single stream's symbols each wait on the one before, so decoding pairs
// halves that chain. Kept by a decoder for a table that outlives its blocks
// (a dictionary's), and built only where it pays.
// Cell: code lengths' sum | first symbol << 8 | second << 16 | symbols << 24.
class HuffmanPairTable {
 public:
  // Starts over unless the cells come from `table`.
  void use(const HuffmanTable* table) {
    if (table != source_) {
      source_ = table;
      cells_.clear();
      uses_ = 0;
    }
  }
  // The cells for decoding `symbols` symbols, or null where building them
  // would cost more than they save: a build touches every cell, so it pays
  // for a table used before (a decoder made for one small answer never
  // builds) or for a section of at least four symbols a cell.
  const std::uint32_t* cellsFor(std::size_t symbols);

 private:
  const HuffmanTable* source_ = nullptr;
  std::vector<std::uint32_t> cells_;
  unsigned uses_ = 0;
};

}  // namespace zvk::zstd
