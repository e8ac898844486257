// The padded input copy both paths decode from: the caller's bytes with
// kLeadIn zero bytes before them and kTail after, so that the block layer can
// load whole words near either end without per-byte checks.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "zstd/common/byte_io.h"
#include "zstd/fast_scan.h"

namespace zvk::zstd::v2 {

class PaddedInput {
 public:
  static constexpr std::size_t kLeadIn = 8;
  static constexpr std::size_t kTail = 16;

  // Copies data behind the lead-in. rawPayloads (ranges of data, in order)
  // are left out of the copy: whoever decodes must copy those blocks from
  // data itself. The storage only grows and is kept for the next call.
  void prepare(Bytes data, std::span<const ByteRange> rawPayloads = {});

  // This call's copy: lead-in, data, tail.
  Bytes bytes() const { return Bytes(storage_.get(), size_); }
  // Where data's first byte lies in the copy.
  const std::uint8_t* dataStart() const { return storage_.get() + kLeadIn; }

 private:
  // [0, size_) is this call's copy, and [0, written_) has been written by some call.
  std::unique_ptr<std::uint8_t[]> storage_;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
  std::size_t written_ = 0;
};

}  // namespace zvk::zstd::v2
