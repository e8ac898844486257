// FSE decoding tables: read from a table description, built from normalised
// counts, single-symbol (RLE), or one of the three predefined sequence tables.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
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

  // What a table keeps: its cells (the Huffman weights' tables), its
  // normalised counts (sequence tables, at most kMaxCountedSymbols symbols,
  // from which the block engine deals entries of its own form), or both
  // (the predefined tables).
  enum class Form { cells, counts, both };
  static constexpr std::size_t kMaxCountedSymbols = 53;

  static FseTable readFrom(ForwardBitReader& reader, unsigned maxSymbol, unsigned maxAccuracyLog,
                           Form form = Form::cells);
  // counts: normalised counts in symbol order, -1 for a probability below 1.
  static FseTable fromCounts(std::span<const std::int16_t> counts, unsigned accuracyLog, Form form = Form::cells);
  static FseTable rle(std::uint8_t symbol);

  static const FseTable& llPredefined();
  static const FseTable& offsetPredefined();
  static const FseTable& mlPredefined();

  // Empty when the table keeps only its counts.
  const std::vector<std::uint32_t>& entries() const { return entries_; }
  unsigned accuracyLog() const { return accuracyLog_; }

  // Calls emit(cell, symbol, nbBits, baseline) once for every cell, in one
  // pass from the counts (for a table that keeps them, and for RLE tables).
  template <class Emit>
  void dealCells(Emit&& emit) const {
    if (accuracyLog_ == 0) {
      emit(std::uint32_t{0}, std::uint32_t{rleSymbol_}, 0u, std::uint32_t{0});
      return;
    }
    deal(std::span<const std::int16_t>(counts_.data(), countedSymbols_), accuracyLog_, emit);
  }

  // Deals the cells of a description as dealCells does; every size it relies
  // on is checked.
  template <class Emit>
  static void deal(std::span<const std::int16_t> counts, unsigned accuracyLog, Emit&& emit);

 private:
  std::vector<std::uint32_t> entries_;
  unsigned accuracyLog_ = 0;
  std::uint8_t rleSymbol_ = 0;
  std::uint8_t countedSymbols_ = 0;
  std::array<std::int16_t, kMaxCountedSymbols> counts_{};
};

template <class Emit>
void FseTable::deal(std::span<const std::int16_t> counts, unsigned accuracyLog, Emit&& emit) {
  constexpr std::size_t kMaxSize = 512;  // accuracy log 9, the largest any table may have
  const std::uint32_t tableSize = 1u << accuracyLog;
  requireRange(kMaxSize, 0, tableSize);
  requireRange(256, 0, counts.size());
  // Each cell's symbol, and one slot past them where skipped positions go.
  std::array<std::uint8_t, kMaxSize + 1> symbolAt;
  std::array<std::uint32_t, 256> next{};
  std::int64_t high = static_cast<std::int64_t>(tableSize) - 1;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] == -1) {
      symbolAt[static_cast<std::size_t>(high--)] = static_cast<std::uint8_t>(s);
      next[s] = 1;
    }
  }
  // The symbols in order, each as often as its count, eight a store, then
  // dealt to the positions the step visits, skipping the low-probability
  // cells: each position is a product rather than the end of a chain of
  // steps, and a symbol's end is no loop exit to mispredict.
  std::array<std::uint8_t, kMaxSize + 8> spread{};
  std::size_t filled = 0;
  for (std::size_t s = 0; s < counts.size(); ++s) {
    if (counts[s] <= 0) continue;
    const std::size_t count = static_cast<std::size_t>(counts[s]);
    requireRange(static_cast<std::size_t>(high + 1), filled, count);
    next[s] = static_cast<std::uint32_t>(count);
    const std::uint64_t eight = s * std::uint64_t{0x0101010101010101};
    for (std::size_t i = 0; i < count; i += 8) std::memcpy(spread.data() + filled + i, &eight, 8);
    filled += count;
  }
  const std::uint32_t mask = tableSize - 1;
  const std::uint32_t step = (tableSize >> 1) + (tableSize >> 3) + 3;
  for (std::uint32_t i = 0, j = 0; i < tableSize; ++i) {
    const std::uint32_t position = (i * step) & mask;
    const bool kept = position <= high;
    symbolAt[kept ? position : tableSize] = spread[j];
    j += kept ? 1 : 0;
  }
  // A symbol's cells take the next states count, count + 1, ... in cell
  // order. The table's four quarters go side by side, each from the states
  // the quarters before it leave: one counter per symbol made a cell wait on
  // the store of the one before whenever the two shared a symbol.
  const std::size_t symbols = counts.size();
  const std::uint32_t quarter = tableSize / 4;  // tables have at least 32 cells
  std::array<std::array<std::uint32_t, 256>, 4> from;
  for (auto& q : from) std::fill_n(q.begin(), symbols, 0u);
  for (std::uint32_t k = 0; k < quarter; ++k) {
    ++from[1][symbolAt[k]];
    ++from[2][symbolAt[quarter + k]];
    ++from[3][symbolAt[2 * quarter + k]];
  }
  for (std::size_t s = 0; s < symbols; ++s) {
    from[0][s] = next[s];
    for (int q = 1; q < 4; ++q) from[q][s] += from[q - 1][s];
  }
  for (std::uint32_t k = 0; k < quarter; ++k) {
    for (std::uint32_t q = 0; q < 4; ++q) {
      const std::uint32_t at = q * quarter + k;
      const std::uint32_t s = symbolAt[at];
      const std::uint32_t x = from[q][s]++;
      // x >= 1 for every symbol that owns a cell.
      const unsigned bits = accuracyLog - static_cast<unsigned>(31 - std::countl_zero(x));
      emit(at, s, bits, (x << bits) - tableSize);
    }
  }
}

}  // namespace zvk::zstd
