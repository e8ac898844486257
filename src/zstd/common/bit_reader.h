// Bounds-checked bit readers: forward (least significant bit first) for
// headers and table descriptions, backward for FSE and Huffman streams.
#pragma once

#include <cstddef>
#include <cstdint>

#include "zstd/common/byte_io.h"

namespace zvk::zstd {

class ForwardBitReader {
 public:
  ForwardBitReader(Bytes data, std::size_t start, std::size_t end) : data_(data), start_(start), end_(end) {
    requireRange(data.size(), start, end >= start ? end - start : 0);
  }

  // n from 0 to 32.
  std::uint32_t readBits(unsigned n);
  // Gives back the last bit read (the FSE count fields read one bit too many).
  void unreadBit() { --bitOffset_; }
  std::size_t position() const { return start_ + bitOffset_ / 8; }
  void alignToByte() { bitOffset_ = (bitOffset_ + 7) & ~std::size_t{7}; }
  void skipBytes(std::size_t n) { bitOffset_ += 8 * n; }
  std::size_t end() const { return end_; }
  Bytes data() const { return data_; }

 private:
  Bytes data_;
  std::size_t start_;
  std::size_t end_;
  std::size_t bitOffset_ = 0;
};

// Reads a stream from its last byte towards `start`, most significant bit
// first. Bytes at or past `end` read as zero; reads past the stream's start
// give zero bits and a negative bitPosition, which the decoders check.
class BackwardBitReader {
 public:
  BackwardBitReader(Bytes data, std::size_t start, std::size_t end);

  // n from 0 to 32.
  std::uint64_t readBits(unsigned n);
  // Bits not yet read; 0 when the stream was used up exactly, negative after an over-read.
  std::int64_t bitPosition() const {
    return 8 * static_cast<std::int64_t>(containerStart_ - start_) + 64 - bitsConsumed_;
  }

 private:
  friend class BitWindow;
  std::uint64_t load(std::size_t index) const;

  Bytes data_;
  std::size_t start_;
  std::size_t end_;
  std::size_t containerStart_ = 0;
  std::uint64_t container_ = 0;
  std::int64_t bitsConsumed_ = 0;
};

// A working copy of a backward reader's moving state for hot loops.
class BitWindow {
 public:
  explicit BitWindow(BackwardBitReader& reader)
      : reader_(reader),
        container_(reader.container_),
        containerStart_(reader.containerStart_),
        bitsConsumed_(reader.bitsConsumed_) {}

  std::uint64_t readBits(unsigned n) {
    if (64 - bitsConsumed_ >= static_cast<std::int64_t>(n)) {
      if (n == 0) return 0;
      std::uint64_t v = (container_ >> (64 - bitsConsumed_ - n)) & lowMask(n);
      bitsConsumed_ += n;
      return v;
    }
    return slowReadBits(n);
  }
  std::uint64_t slowReadBits(unsigned n);

  // Moves the container back by its whole consumed bytes; true when that
  // leaves at most 7 consumed, so 57 bits can be read with readFresh. False,
  // and nothing moved, near the stream's start.
  bool refillFull() {
    const std::size_t back = static_cast<std::size_t>(bitsConsumed_ >> 3);
    if (bitsConsumed_ > 64 || containerStart_ - reader_.start_ < back) return false;
    containerStart_ -= back;
    bitsConsumed_ &= 7;
    // Moved back from the stream's end, the container has 8 bytes inside it
    // unless the stream is shorter.
    container_ = containerStart_ + 8 <= reader_.end_ ? loadLe64Raw(reader_.data_.data() + containerStart_)
                                                     : reader_.load(containerStart_);
    return true;
  }
  // n from 0 to 63, with at least n bits left in the container since the
  // last refillFull.
  std::uint64_t readFresh(unsigned n) {
    const std::uint64_t v = ((container_ << bitsConsumed_) >> 1) >> (63 - n);
    bitsConsumed_ += n;
    return v;
  }
  std::int64_t bitPosition() const {
    return 8 * static_cast<std::int64_t>(containerStart_ - reader_.start_) + 64 - bitsConsumed_;
  }
  void flush() {
    reader_.container_ = container_;
    reader_.containerStart_ = containerStart_;
    reader_.bitsConsumed_ = bitsConsumed_;
  }

 private:
  BackwardBitReader& reader_;
  std::uint64_t container_;
  std::size_t containerStart_;
  std::int64_t bitsConsumed_;
};

}  // namespace zvk::zstd
