#include "zstd/v2/padded_input.h"

#include <algorithm>
#include <cstring>

#include "zstd/common/frame_header.h"

namespace zvk::zstd::v2 {

namespace {

constexpr std::size_t kInputScratchStart = 65536;

}  // namespace

void PaddedInput::prepare(Bytes data, std::span<const ByteRange> rawPayloads) {
  const std::size_t need = data.size() + kLeadIn + kTail;
  if (capacity_ < need) {
    std::size_t size = capacity_ == 0 ? kInputScratchStart : capacity_;
    while (size < need) size *= 2;
    // Not zeroed as a whole (a fresh decoder per answer paid for that each
    // call): every byte of [0, need) is written below before it is read.
    storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
    capacity_ = size;
    written_ = 0;
  }
  size_ = need;
  std::uint8_t* const copy = storage_.get();
  std::memset(copy, 0, kLeadIn);
  // Raw payloads are left out: the frame walk over the copy is the scan's, so
  // the block layer reads them only from data itself. What their place holds
  // is at most loaded past a stream's end, where the bits count as consumed,
  // or copied past a literal run, where later output overwrites it. Their
  // place keeps an earlier call's bytes where one wrote there and is zeroed
  // elsewhere, so no load meets a byte never written.
  std::size_t from = 0;
  for (const ByteRange& raw : rawPayloads) {
    std::memcpy(copy + kLeadIn + from, data.data() + from, raw.begin - from);
    const std::size_t gapBegin = std::max(kLeadIn + raw.begin, written_);
    if (gapBegin < kLeadIn + raw.end) std::memset(copy + gapBegin, 0, kLeadIn + raw.end - gapBegin);
    from = raw.end;
  }
  std::memcpy(copy + kLeadIn + from, data.data() + from, data.size() - from);
  std::memset(copy + kLeadIn + data.size(), 0, kTail);
  written_ = std::max(written_, need);
}

Bytes PaddedBlock::prepare(Bytes block) {
  constexpr std::size_t kSize = kLeadIn + kBlockSizeMax + kTail;
  requireRange(kBlockSizeMax, 0, block.size());
  if (!storage_) {
    // Not zeroed as a whole: the lead-in is zeroed here, and each call
    // writes the block and its tail before the engine reads them.
    storage_ = std::make_unique_for_overwrite<std::uint8_t[]>(kSize);
    std::memset(storage_.get(), 0, kLeadIn);
  }
  std::uint8_t* const copy = storage_.get();
  std::memcpy(copy + kLeadIn, block.data(), block.size());        // block.size() <= kBlockSizeMax, checked above
  std::memset(copy + kLeadIn + block.size(), 0, kTail);           // ends at most at kSize
  return Bytes(copy, kLeadIn + block.size() + kTail);
}

}  // namespace zvk::zstd::v2
