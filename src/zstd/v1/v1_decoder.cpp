#include "zstd/v1/v1_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "zstd/common/block_loop.h"
#include "zstd/common/frame_loop.h"
#include "zstd/common/xxh64.h"
#include "zstd/v2/padded_input.h"
#include "zstd/v2/v2_block.h"

namespace zvk::zstd::v1 {

namespace {

constexpr std::size_t kFirstReservation = 4194304;
constexpr std::size_t kLeadIn = v2::PaddedInput::kLeadIn;

// Storage that grows without zeroing: realloc keeps the bytes written so
// far, and for large blocks may move whole pages rather than copy bytes.
// Nothing reads a byte of it before writing it: the block engine reads only
// this frame's output before its write position.
class GrowableBuffer {
 public:
  std::uint8_t* data() const { return data_.get(); }
  std::size_t capacity() const { return capacity_; }

  void grow(std::size_t capacity) {
    void* moved = std::realloc(data_.get(), capacity);
    if (!moved) throw std::bad_alloc();
    (void)data_.release();  // realloc has taken it over
    data_.reset(static_cast<std::uint8_t*>(moved));
    capacity_ = capacity;
  }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t capacity_ = 0;
};

// One frame's output, from index 0 of the buffer.
class FrameSink {
 public:
  FrameSink(std::uint64_t budget, GrowableBuffer& buffer, v2::SequenceScratch& scratch)
      : budget_(budget), buffer_(buffer), scratch_(scratch) {}

  // Doubling from 64 (or the capacity the buffer has) until n bytes fit.
  void ensureCapacity(std::size_t n) {
    if (buffer_.capacity() >= n && buffer_.capacity() != 0) return;
    std::size_t capacity = buffer_.capacity() == 0 ? 64 : buffer_.capacity();
    while (capacity < n) capacity *= 2;
    buffer_.grow(capacity);
  }

  // A full block, and the copies' room past it, so that every copy of the
  // block may run in whole words (the engine checks this room itself).
  void reserveBlock(const FrameContext& ctx) { ensureCapacity(written_ + ctx.header.blockMaximum() + v2::kCopyRoom); }

  std::size_t compressed(FrameContext& ctx, Bytes input, std::size_t begin, std::size_t end) {
    // reserveBlock left a block maximum (and the copies' room) past written_:
    // the engine's checks keep every write inside buffer_.capacity().
    v2::BlockOutput out{buffer_.data(),
                        buffer_.capacity(),
                        written_,
                        0,
                        ctx.header.windowSize,
                        ctx.dictionaryContent(),
                        ctx.header.blockMaximum()};
    const std::size_t produced = v2::decodeCompressedBlock(ctx, input, begin, end, out, scratch_);
    written_ += produced;
    return produced;
  }

  void afterCompressed(const FrameContext& ctx, std::size_t produced) {
    checkBudget(written_ - produced, produced);
    hash(ctx, written_ - produced, produced);
  }

  void fill(const FrameContext& ctx, std::uint8_t byte, std::size_t size) {
    checkBudget(written_, size);
    ensureCapacity(written_ + size);
    std::memset(buffer_.data() + written_, byte, size);  // inside the capacity just ensured
    hash(ctx, written_, size);
    written_ += size;
  }

  // source lies in the padded copy, which holds every block of the input,
  // with `size` bytes after it checked by the block loop.
  void copy(const FrameContext& ctx, const std::uint8_t* source, std::size_t size) {
    checkBudget(written_, size);
    ensureCapacity(written_ + size);
    std::memcpy(buffer_.data() + written_, source, size);  // inside the capacity just ensured
    hash(ctx, written_, size);
    written_ += size;
  }

  std::size_t written() const { return written_; }
  std::uint32_t checksumLow32() const { return checksum_.digest().low; }

 private:
  void checkBudget(std::size_t before, std::size_t size) const {
    if (before + size > budget_) {
      throw ZstdException(ZstdErrorCode::outputTooLarge,
                          "decompressed output exceeds maxOutputSize (" + std::to_string(budget_) + " bytes)");
    }
  }
  // Block by block, while the block's output is in cache; [at, at + size)
  // was just written.
  void hash(const FrameContext& ctx, std::size_t at, std::size_t size) {
    if (ctx.header.hasChecksum) checksum_.update(buffer_.data() + at, size);
  }

  std::uint64_t budget_;
  GrowableBuffer& buffer_;
  v2::SequenceScratch& scratch_;
  std::size_t written_ = 0;
  Xxh64 checksum_;
};

struct DecodedFrame {
  std::size_t size;
  std::size_t end;  // in the padded copy
};

DecodedFrame decodeFrame(Bytes input, std::size_t start, std::size_t end, const ParsedDictionary* dictionary,
                         std::uint64_t budget, GrowableBuffer& buffer, v2::SequenceScratch& scratch) {
  const FrameHeader header = parseFrameHeader(input, start, end, kLeadIn);
  checkDictionary(header, dictionary, header.headerEnd - kLeadIn);
  FrameContext ctx(header, dictionary);
  FrameSink sink(budget, buffer, scratch);
  if (header.contentSize >= 0) {
    std::uint64_t first = std::min<std::uint64_t>({static_cast<std::uint64_t>(header.contentSize), kFirstReservation, budget});
    if (first > 0) sink.ensureCapacity(static_cast<std::size_t>(first));
  }
  std::size_t pos = decodeBlocks(ctx, input, header.headerEnd, end, kLeadIn, sink);
  pos = finishFrame(ctx, input, pos, end, kLeadIn, [&] { return sink.checksumLow32(); });
  return {sink.written(), pos};
}

}  // namespace

void decompressAll(Bytes data, const SharedBytes& dictionary, std::uint64_t limit, std::vector<std::uint8_t>& out) {
  if (data.empty()) fail(ZstdErrorCode::truncatedInput, "empty zstd input");
  std::shared_ptr<const ParsedDictionary> parsed;
  if (dictionary && !dictionary->empty()) parsed = ParsedDictionary::parse(dictionary);
  v2::PaddedInput input;
  input.prepare(data);
  // Per call: the resolved tables it caches are keyed by table address, and
  // the dictionary parsed above lives only as long as the call.
  const auto scratch = std::make_unique<v2::SequenceScratch>();
  GrowableBuffer buffer;
  out.clear();
  std::uint64_t produced = 0;
  const std::size_t end = kLeadIn + data.size();
  walkFrames(input.bytes(), kLeadIn, end, kLeadIn, [&](std::size_t start) {
    const DecodedFrame frame = decodeFrame(input.bytes(), start, end, parsed.get(), limit - produced, buffer, *scratch);
    // The frame's buffer is reused by the next one; its output is copied out
    // (no zeroing, and out holds exactly the output when it had no storage).
    out.insert(out.end(), buffer.data(), buffer.data() + frame.size);  // frame.size bytes written, within the capacity
    produced += frame.size;
    return frame.end;
  });
}

}  // namespace zvk::zstd::v1
