#include "zstd/common/fse_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "zstd/zstd_exception.h"

namespace zvk::zstd {

FseTable FseTable::readFrom(ForwardBitReader& reader, unsigned maxSymbol, unsigned maxAccuracyLog, Form form) {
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
  return fromCounts(std::span<const std::int16_t>(counts.data(), used), accuracyLog, form);
}

FseTable FseTable::fromCounts(std::span<const std::int16_t> counts, unsigned accuracyLog, Form form) {
  FseTable table;
  table.accuracyLog_ = accuracyLog;
  requireRange(512, 0, std::size_t{1} << accuracyLog);
  if (form != Form::cells) {
    requireRange(kMaxCountedSymbols, 0, counts.size());
    std::copy(counts.begin(), counts.end(), table.counts_.begin());
    table.countedSymbols_ = static_cast<std::uint8_t>(counts.size());
  }
  if (form != Form::counts) {
    table.entries_.resize(std::size_t{1} << accuracyLog);
    std::uint32_t* const cells = table.entries_.data();
    deal(counts, accuracyLog, [cells](std::uint32_t at, std::uint32_t s, unsigned bits, std::uint32_t base) {
      cells[at] = s | (bits << 8) | (base << 12);
    });
  }
  return table;
}

FseTable FseTable::rle(std::uint8_t symbol) {
  FseTable table;
  table.entries_.assign(1, symbol);
  table.rleSymbol_ = symbol;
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
  static const FseTable table = fromCounts(kLlDefault, 6, Form::both);
  return table;
}

const FseTable& FseTable::offsetPredefined() {
  static const FseTable table = fromCounts(kOfDefault, 5, Form::both);
  return table;
}

const FseTable& FseTable::mlPredefined() {
  static const FseTable table = fromCounts(kMlDefault, 6, Form::both);
  return table;
}

}  // namespace zvk::zstd
