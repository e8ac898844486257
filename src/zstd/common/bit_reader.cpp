/*
 * Reads bit fields from byte spans in both directions. Backward reads hold eight bytes in a 64-bit
 * container, count consumed bits from its top and move it towards the stream's start when it runs
 * short. The reader and its window share that step, each passing its own copy of the state.
 */
#include "zstd/common/bit_reader.h"

#include <algorithm>
#include <bit>

#include "zstd/zstd_exception.h"

namespace zvk::zstd {

namespace {

// Shared by readBits and the window: refill by whole consumed bytes, then
// read, giving zero bits once the stream's first byte has been passed.
template <class Load>
std::uint64_t refillAndRead(unsigned n, std::size_t start, std::uint64_t& container, std::size_t& containerStart,
                            std::int64_t& bitsConsumed, Load load) {
  // After a refill nothing may be consumed, and a zero-width read would then shift by 64, which is
  // undefined.
  if (n == 0) return 0;
  // With 50 bits consumed and 20 wanted, this steps back 6 bytes and leaves 2 consumed.
  if (64 - bitsConsumed < static_cast<std::int64_t>(n) && containerStart > start && bitsConsumed >= 8) {
    std::size_t d = std::min(static_cast<std::size_t>(bitsConsumed / 8), containerStart - start);
    containerStart -= d;
    bitsConsumed -= 8 * static_cast<std::int64_t>(d);
    container = load(containerStart);
  }
  std::uint64_t v;
  if (64 - bitsConsumed >= static_cast<std::int64_t>(n)) {
    v = (container >> (64 - bitsConsumed - n)) & lowMask(n);
  } else {
    // Reached only with the container at the stream's start. With 2 bits left and 5 wanted, those
    // 2 go on top of three zeros.
    unsigned avail = bitsConsumed >= 64 ? 0 : static_cast<unsigned>(64 - bitsConsumed);
    v = (container & lowMask(avail)) << (n - avail);
  }
  bitsConsumed += n;
  return v;
}

}  // namespace

std::uint32_t ForwardBitReader::readBits(unsigned n) {
  if ((bitOffset_ + n + 7) / 8 > end_ - start_) {
    fail(ZstdErrorCode::truncatedInput, "bit stream ended inside a field");
  }
  std::uint64_t v = 0;
  std::size_t first = start_ + bitOffset_ / 8;
  std::size_t last = start_ + (bitOffset_ + n + 7) / 8;  // exclusive
  for (std::size_t i = first, shift = 0; i < last; ++i, shift += 8) v |= std::uint64_t{data_[i]} << shift;
  v = (v >> (bitOffset_ % 8)) & lowMask(n);
  bitOffset_ += n;
  return static_cast<std::uint32_t>(v);
}

BackwardBitReader::BackwardBitReader(Bytes data, std::size_t start, std::size_t end)
    : data_(data), start_(start), end_(end) {
  if (start >= end) fail(ZstdErrorCode::truncatedInput, "empty backward bit stream");
  requireRange(data.size(), start, end - start);
  std::uint8_t last = data[end - 1];
  if (last == 0) fail(ZstdErrorCode::truncatedInput, "last back-reference bit stream byte is zero");
  containerStart_ = end - start >= 8 ? end - 8 : start;
  container_ = load(containerStart_);
  int h = 31 - std::countl_zero(std::uint32_t{last});
  // Counts the marker and the zeros above it as consumed: 12 bytes ending in 0x80 give 32 - 7 - 96
  // + 72 = 1. The single byte 0x01 gives 64, so bitPosition starts at 0.
  bitsConsumed_ = 8 * static_cast<std::int64_t>(containerStart_) - h - 8 * static_cast<std::int64_t>(end) + 72;
}

std::uint64_t BackwardBitReader::load(std::size_t index) const {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < 8 && index + i < end_; ++i) v |= std::uint64_t{data_[index + i]} << (8 * i);
  return v;
}

std::uint64_t BackwardBitReader::readBits(unsigned n) {
  return refillAndRead(n, start_, container_, containerStart_, bitsConsumed_,
                       [this](std::size_t i) { return load(i); });
}

// Advances the window's copy; the reader's own position stays behind until flush.
std::uint64_t BitWindow::slowReadBits(unsigned n) {
  return refillAndRead(n, reader_.start_, container_, containerStart_, bitsConsumed_,
                       [this](std::size_t i) { return reader_.load(i); });
}

}  // namespace zvk::zstd
