#include "zstd/common/fse_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "zstd/zstd_exception.h"

namespace zvk::zstd {

FseTable FseTable::readFrom(ForwardBitReader& reader, unsigned maxSymbol, unsigned maxAccuracyLog) {
  unsigned accuracyLog = reader.readBits(4) + 5;
  if (accuracyLog > maxAccuracyLog || accuracyLog > 15) {
    fail(ZstdErrorCode::invalidFseTable, "FSE accuracy log exceeds the format maximum");
  }
  std::array<std::int16_t, 256> counts{};
  const int tableSize = 1 << accuracyLog;
  int remaining = tableSize + 1;
  int threshold = tableSize;
  unsigned nbBits = accuracyLog + 1;
  unsigned symbol = 0;
  bool previousZero = false;
  while (symbol <= maxSymbol) {
    if (previousZero) {
      unsigned flag = reader.readBits(2);
      while (flag == 3) {
        symbol += 3;
        if (symbol > maxSymbol) fail(ZstdErrorCode::invalidFseTable, "zero run exceeds the FSE symbol range");
        flag = reader.readBits(2);
      }
      symbol += flag;
      if (symbol > maxSymbol) break;
    }
    int v = static_cast<int>(reader.readBits(nbBits));
    int low = v & (threshold - 1);
    int max = 2 * threshold - 1 - remaining;
    int value;
    if (low < max) {
      value = low;
      reader.unreadBit();
    } else {
      value = v & (2 * threshold - 1);
      if (value >= threshold) value -= max;
    }
    int count = value - 1;
    remaining -= std::abs(count);
    counts[symbol] = static_cast<std::int16_t>(count);
    previousZero = count == 0;
    ++symbol;
    if (remaining < threshold) {
      if (remaining < 2) break;
      threshold = static_cast<int>(std::bit_floor(static_cast<unsigned>(remaining)));
      nbBits = static_cast<unsigned>(std::countr_zero(static_cast<unsigned>(threshold))) + 1;
    }
  }
  if (remaining != 1) fail(ZstdErrorCode::invalidFseTable, "FSE distribution is incomplete");
  reader.alignToByte();
  unsigned used = symbol > maxSymbol + 1 ? maxSymbol + 1 : symbol;
  return fromCounts(std::span<const std::int16_t>(counts.data(), used), accuracyLog);
}

FseTable FseTable::fromCounts(std::span<const std::int16_t> counts, unsigned accuracyLog) {
  constexpr std::size_t kMaxSize = 512;  // accuracy log 9, the largest any table may have
  FseTable table;
  table.accuracyLog_ = accuracyLog;
  const std::uint32_t tableSize = 1u << accuracyLog;
  requireRange(kMaxSize, 0, tableSize);
  requireRange(256, 0, counts.size());
  table.entries_.resize(tableSize);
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
  std::uint32_t* const cells = table.entries_.data();
  for (std::uint32_t k = 0; k < quarter; ++k) {
    for (std::uint32_t q = 0; q < 4; ++q) {
      const std::uint32_t at = q * quarter + k;
      const std::uint32_t s = symbolAt[at];
      const std::uint32_t x = from[q][s]++;
      // x >= 1 for every symbol that owns a cell.
      const unsigned bits = accuracyLog - static_cast<unsigned>(31 - std::countl_zero(x));
      const std::uint32_t base = (x << bits) - tableSize;
      cells[at] = s | (bits << 8) | (base << 12);
    }
  }
  return table;
}

FseTable FseTable::rle(std::uint8_t symbol) {
  FseTable table;
  table.entries_.assign(1, symbol);
  return table;
}

namespace {

constexpr std::int16_t kLlDefault[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                         2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr std::int16_t kMlDefault[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr std::int16_t kOfDefault[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                         1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

}  // namespace

// Built once and never changed: safe to share between decoders and threads.
const FseTable& FseTable::llPredefined() {
  static const FseTable table = fromCounts(kLlDefault, 6);
  return table;
}

const FseTable& FseTable::offsetPredefined() {
  static const FseTable table = fromCounts(kOfDefault, 5);
  return table;
}

const FseTable& FseTable::mlPredefined() {
  static const FseTable table = fromCounts(kMlDefault, 6);
  return table;
}

}  // namespace zvk::zstd
