// The padded copies the block engine decodes from: the caller's bytes with
// kLeadIn zero bytes before them and kTail after, so that the block layer can
// load whole words near either end without per-byte checks. The fast path
// copies its whole input (PaddedInput); the general path copies only each
// compressed block (PaddedBlock) and reads the rest from the caller's bytes.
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

// One compressed block with the same lead-in. Every load the engine makes
// for a block lies inside the block's bytes or within 16 bytes past their end
// (the streams and raw literals of a block lie inside it), so this copy
// proves the same bounds as the whole input's.
class PaddedBlock {
 public:
  static constexpr std::size_t kLeadIn = PaddedInput::kLeadIn;
  // Longer than the input copy's: raw literals are read in place, and their
  // whole-word copies ask for the copies' room (kCopyRoom) past them, which
  // in the whole input copy the blocks after them give.
  static constexpr std::size_t kTail = 32;

  // block holds at most kBlockSizeMax bytes; returns lead-in, block, tail,
  // the block at index kLeadIn. Valid until the next call; the storage is
  // allocated once and kept.
  Bytes prepare(Bytes block);

 private:
  std::unique_ptr<std::uint8_t[]> storage_;
};

}  // namespace zvk::zstd::v2
