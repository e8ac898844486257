#include "zstd/common/huffman_table.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "zstd/common/fse_table.h"
#include "zstd/zstd_exception.h"

namespace zvk::zstd {

HuffmanTable HuffmanTable::readFrom(ForwardBitReader& reader) {
  std::array<std::uint8_t, 256> weights{};
  unsigned header = reader.readBits(8);
  unsigned count;
  if (header < 128) {
    count = readFseWeights(reader, header, weights.data());
  } else {
    count = header - 127;
    std::size_t bytes = (count + 1) / 2;
    std::size_t pos = reader.position();
    if (bytes > reader.end() - pos) fail(ZstdErrorCode::truncatedInput, "truncated direct Huffman weights");
    Bytes data = reader.data();
    for (unsigned i = 0; i < count; ++i) {
      std::uint8_t byte = data[pos + i / 2];
      weights[i] = (i % 2 == 0) ? byte >> 4 : byte & 0xF;
    }
    reader.skipBytes(bytes);
  }
  return fromWeights(weights.data(), count);
}

unsigned HuffmanTable::readFseWeights(ForwardBitReader& reader, std::size_t size, std::uint8_t* weights) {
  if (size == 0) fail(ZstdErrorCode::invalidHuffmanTree, "empty FSE-compressed Huffman weights");
  std::size_t pos = reader.position();
  if (size > reader.end() - pos) fail(ZstdErrorCode::truncatedInput, "truncated FSE-compressed Huffman weights");
  reader.skipBytes(size);
  ForwardBitReader inner(reader.data(), pos, pos + size);
  FseTable table = FseTable::readFrom(inner, 255, 6);
  std::size_t streamStart = inner.position();
  if (streamStart >= pos + size) {
    fail(ZstdErrorCode::truncatedInput, "missing FSE-compressed Huffman weight payload");
  }
  BackwardBitReader bits(reader.data(), streamStart, pos + size);
  const unsigned log = table.accuracyLog();
  if (bits.bitPosition() < 2 * static_cast<std::int64_t>(log)) {
    fail(ZstdErrorCode::invalidHuffmanTree, "truncated initial Huffman weight states");
  }
  const auto& cells = table.entries();
  // The window's inline reads: this loop runs for every table of every block.
  BitWindow window(bits);
  std::uint32_t states[2] = {static_cast<std::uint32_t>(window.readBits(log)),
                             static_cast<std::uint32_t>(window.readBits(log))};
  unsigned n = 0;
  // Rounds of eight weights a refill while the refill finds 57 fresh bits
  // and eight more weights fit: a state's next bits are at most 6 (the log),
  // so a round reads at most 48 of them and never reaches the end test below.
  while (n + 8 <= 255 && window.refillFull()) {
    for (int k = 0; k < 8; ++k) {
      const std::uint32_t cell = cells[states[k & 1]];
      weights[n++] = static_cast<std::uint8_t>(FseTable::symbol(cell));
      states[k & 1] = FseTable::baseline(cell) + static_cast<std::uint32_t>(window.readFresh(FseTable::nbBits(cell)));
    }
  }
  auto emit = [&](std::uint32_t state) {
    if (n >= 255) fail(ZstdErrorCode::invalidHuffmanTree, "too many Huffman weights");
    weights[n++] = static_cast<std::uint8_t>(FseTable::symbol(cells[state]));
  };
  for (int which = 0;; which ^= 1) {
    std::uint32_t cell = cells[states[which]];
    emit(states[which]);
    states[which] = FseTable::baseline(cell) + static_cast<std::uint32_t>(window.readBits(FseTable::nbBits(cell)));
    if (window.bitPosition() < 0) {
      emit(states[which ^ 1]);
      break;
    }
  }
  return n;
}

HuffmanTable HuffmanTable::fromWeights(const std::uint8_t* weights, unsigned count) {
  // One pass over the weights for the checks and the symbols per weight, one
  // to bucket the symbols, and each cell written once: a table per block of
  // a small-block frame made building it the block's largest cost. Both
  // passes walk the symbols as four quarters side by side, each with counts
  // of its own: one set of counts made every count wait on the store of the
  // one before whenever neighbours share a weight, as most do.
  constexpr unsigned kQuarter = 64;
  constexpr unsigned kOutOfRange = kMaxTableLog + 1;  // the counts' slot for any larger weight
  std::array<std::uint8_t, 4 * kQuarter> padded{};  // weight 0 past `count`: no symbol
  requireRange(padded.size(), 0, count);
  std::memcpy(padded.data(), weights, count);
  std::array<std::array<std::uint16_t, kMaxTableLog + 2>, 4> quarterCounts{};
  for (unsigned i = 0; i < kQuarter; ++i) {
    for (unsigned q = 0; q < 4; ++q) {
      ++quarterCounts[q][std::min<unsigned>(padded[q * kQuarter + i], kOutOfRange)];
    }
  }
  std::array<std::uint16_t, kMaxTableLog + 2> ofWeight{};
  for (unsigned w = 0; w <= kOutOfRange; ++w) {
    for (unsigned q = 0; q < 4; ++q) ofWeight[w] = static_cast<std::uint16_t>(ofWeight[w] + quarterCounts[q][w]);
  }
  if (ofWeight[kOutOfRange] != 0) fail(ZstdErrorCode::invalidHuffmanTree, "Huffman weight out of range");
  std::uint32_t total = 0;
  for (unsigned w = 1; w <= kMaxTableLog; ++w) total += std::uint32_t{ofWeight[w]} << (w - 1);
  if (total == 0) fail(ZstdErrorCode::invalidHuffmanTree, "Huffman tree has no symbols");
  unsigned tableLog = static_cast<unsigned>(32 - std::countl_zero(total));
  if (tableLog > kMaxTableLog) fail(ZstdErrorCode::invalidHuffmanTree, "Huffman tree is deeper than the format maximum");
  std::uint32_t rest = (1u << tableLog) - total;
  if (!std::has_single_bit(rest)) {
    fail(ZstdErrorCode::invalidHuffmanTree, "Huffman weights do not complete a power of two");
  }
  const unsigned implied = static_cast<unsigned>(std::countr_zero(rest)) + 1;  // at most tableLog
  // Weight 1 is the longest code, tableLog bits; the implied symbol counts.
  const unsigned longest = ofWeight[1] + (implied == 1 ? 1u : 0u);
  if (longest < 2 || longest % 2 != 0) fail(ZstdErrorCode::invalidHuffmanTree, "invalid Huffman rank statistics");

  HuffmanTable table;
  table.tableLog_ = tableLog;
  table.entries_.resize(std::size_t{1} << tableLog);
  // Cells go by code length, longest (lowest weight) first, and by symbol
  // within a length: each quarter's symbols of a weight follow the earlier
  // quarters' ones, and the implied symbol (the last) ends its weight's run.
  std::array<std::array<std::uint16_t, kMaxTableLog + 2>, 4> next{};
  std::uint16_t symbols = 0;
  for (unsigned w = 1; w <= tableLog; ++w) {
    for (unsigned q = 0; q < 4; ++q) {
      next[q][w] = symbols;
      symbols = static_cast<std::uint16_t>(symbols + quarterCounts[q][w]);
    }
    if (w == implied) ++symbols;
  }
  std::array<std::uint8_t, 256> byWeight;
  for (unsigned i = 0; i < kQuarter; ++i) {
    for (unsigned q = 0; q < 4; ++q) {
      const unsigned s = q * kQuarter + i;
      const unsigned w = padded[s];
      if (w != 0) byWeight[next[q][w]++] = static_cast<std::uint8_t>(s);
    }
  }
  byWeight[next[3][implied]] = static_cast<std::uint8_t>(count);
  std::uint16_t* cells = table.entries_.data();
  std::size_t at = 0;
  // The weights sum to exactly 2^tableLog cells, so every run stays inside.
  for (unsigned i = 0, w = 1; i < symbols; ++i) {
    const unsigned s = byWeight[i];
    const unsigned weight = s < count ? padded[s] : implied;
    while (weight != w) ++w;
    const std::uint16_t value = static_cast<std::uint16_t>(s << 8 | (tableLog + 1 - w));
    const std::size_t span = std::size_t{1} << (w - 1);
    if (span >= 4) {
      // Four cells a store.
      const std::uint64_t four = value * std::uint64_t{0x0001000100010001};
      for (std::size_t k = 0; k < span; k += 4) std::memcpy(cells + at + k, &four, 8);
    } else {
      cells[at] = value;
      cells[at + span - 1] = value;
    }
    at += span;
  }
  return table;
}

const std::uint32_t* HuffmanPairTable::cellsFor(std::size_t symbols) {
  if (!source_) return nullptr;
  if (cells_.empty() && uses_++ == 0 && symbols < (std::size_t{4} << source_->tableLog())) return nullptr;
  if (cells_.empty()) {
    const unsigned log = source_->tableLog();
    const std::uint16_t* one = source_->entries().data();
    const std::size_t size = std::size_t{1} << log;
    const std::size_t mask = size - 1;
    cells_.resize(size);
    for (std::size_t i = 0; i < size; ++i) {
      const unsigned first = one[i];
      const unsigned length = HuffmanTable::length(static_cast<std::uint16_t>(first));
      // The bits after the first code, with zeros below them: a second code
      // that fits in them is read from those bits alone.
      const unsigned second = one[(i << length) & mask];
      const unsigned secondLength = HuffmanTable::length(static_cast<std::uint16_t>(second));
      cells_[i] = secondLength <= log - length
                      ? (length + secondLength) | (first & 0xFF00) | (second & 0xFF00) << 8 | 2u << 24
                      : length | (first & 0xFF00) | 1u << 24;
    }
  }
  return cells_.data();
}

}  // namespace zvk::zstd
