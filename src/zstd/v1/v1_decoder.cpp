#include "zstd/v1/v1_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zstd/common/block_loop.h"
#include "zstd/common/frame_loop.h"
#include "zstd/common/xxh64.h"
#include "zstd/v2/v2_block.h"

namespace zvk::zstd::v1 {

namespace {

static_assert(v2::PaddedBlock::kTail >= v2::kCopyRoom && v2::PaddedBlock::kTail >= v2::PaddedInput::kTail);

// Geometric growth, so that appending block after block, or frame after
// frame, moves the output a bounded number of times.
void ensureCapacity(std::vector<std::uint8_t>& out, std::size_t n) {
  if (out.capacity() < n) out.reserve(std::max(n, 2 * out.capacity()));
}

// The most the blocks from pos can write, by their headers alone: raw and
// RLE blocks their size, compressed ones a block maximum; at most `cap`.
// Stops at the last block or where the headers stop making sense, which the
// block loop then reports.
std::uint64_t outputBound(Bytes data, std::size_t pos, std::size_t blockMax, std::uint64_t cap) {
  std::uint64_t bound = 0;
  // pos <= data.size(): the frame header ends inside data, and each step
  // below stays inside it.
  while (bound < cap && data.size() - pos >= 3) {
    const std::uint32_t h = readLe24(data, pos);
    const unsigned type = (h >> 1) & 3;
    if (type == 3) break;
    const std::size_t size = h >> 3;
    bound += type == 2 ? blockMax : size;
    const std::size_t payload = type == 1 ? 1 : size;
    if ((h & 1) || payload > data.size() - pos - 3) break;
    pos += 3 + payload;
  }
  return std::min(bound, cap);
}

// One frame's output: out[frameStart, frameStart + ctx.frameWritten). Past
// it, out may hold the room a compressed block asked for (zeroed by resize,
// then overwritten by later blocks or cut off), which is never output. Raw
// and RLE blocks go straight from the caller's bytes to out, over that room
// and then appended: written once, never zeroed first.
class FrameSink {
 public:
  FrameSink(std::uint64_t budget, std::vector<std::uint8_t>& out, v2::PaddedBlock& block,
            v2::SequenceScratch& scratch)
      : budget_(budget), out_(out), frameStart_(out.size()), block_(block), scratch_(scratch) {}

  // A full block, and the copies' room past it, so that every copy of the
  // block may run in whole words (the engine checks this room itself). Only
  // bytes past out's size are zeroed: room an earlier block left is reused.
  void reserveBlock(const FrameContext& ctx) {
    const std::size_t need = position(ctx) + ctx.header.blockMaximum() + v2::kCopyRoom;
    if (out_.size() < need) {
      ensureCapacity(out_, need);
      out_.resize(need);
    }
  }

  std::size_t compressed(FrameContext& ctx, Bytes data, std::size_t begin, std::size_t end) {
    constexpr std::size_t kLeadIn = v2::PaddedBlock::kLeadIn;
    // [begin, end) lies in data: the block loop checked it against the
    // input's end, and its size against the block maximum.
    const Bytes padded = block_.prepare(data.subspan(begin, end - begin));
    // reserveBlock left a block maximum (and the copies' room) past the
    // position: the engine's checks keep every write inside out_.size().
    v2::BlockOutput block{out_.data(),           out_.size(),
                          position(ctx),         frameStart_,
                          ctx.header.windowSize, ctx.dictionaryContent(),
                          ctx.header.blockMaximum()};
    // Index kLeadIn of the copy is data[begin]: errors carry data's positions.
    return v2::decodeCompressedBlock(ctx, padded, kLeadIn, kLeadIn + (end - begin), kLeadIn - begin, block, scratch_);
  }

  void afterCompressed(const FrameContext& ctx, std::size_t produced) {
    checkBudget(ctx, produced);
    hash(ctx, position(ctx), produced);
  }

  void fill(const FrameContext& ctx, std::uint8_t byte, std::size_t size) {
    checkBudget(ctx, size);
    const std::size_t at = position(ctx);
    const std::size_t over = overRoom(at, size);
    if (over > 0) std::memset(out_.data() + at, byte, over);  // [at, at + over) inside out_.size()
    out_.insert(out_.end(), size - over, byte);
    hash(ctx, at, size);
  }

  // source lies in the caller's data, with `size` bytes after it checked by
  // the block loop.
  void copy(const FrameContext& ctx, const std::uint8_t* source, std::size_t size) {
    checkBudget(ctx, size);
    const std::size_t at = position(ctx);
    const std::size_t over = overRoom(at, size);
    if (over > 0) std::memcpy(out_.data() + at, source, over);  // [at, at + over) inside out_.size()
    out_.insert(out_.end(), source + over, source + size);
    hash(ctx, at, size);
  }

  // After the last block: out holds exactly the output so far.
  void finish(const FrameContext& ctx) { out_.resize(position(ctx)); }

  std::uint32_t checksumLow32() const { return checksum_.digest().low; }

 private:
  std::size_t position(const FrameContext& ctx) const {
    return frameStart_ + static_cast<std::size_t>(ctx.frameWritten);
  }
  // Of `size` bytes written at `at`, how many go over room an earlier block
  // left in out (already sized, so nothing is zeroed again); the rest are
  // appended. Every block's output lies inside out, so at <= out_.size().
  // With none over room, out may have no storage yet (data() null).
  std::size_t overRoom(std::size_t at, std::size_t size) {
    ensureCapacity(out_, at + size);
    return std::min(size, out_.size() - at);
  }
  void checkBudget(const FrameContext& ctx, std::size_t size) const {
    if (ctx.frameWritten + size > budget_) {
      throw ZstdException(ZstdErrorCode::outputTooLarge,
                          "decompressed output exceeds maxOutputSize (" + std::to_string(budget_) + " bytes)");
    }
  }
  // Block by block, while the block's output is in cache; out[at, at + size)
  // was just written.
  void hash(const FrameContext& ctx, std::size_t at, std::size_t size) {
    if (ctx.header.hasChecksum) checksum_.update(out_.data() + at, size);
  }
  std::uint64_t budget_;
  std::vector<std::uint8_t>& out_;
  std::size_t frameStart_;
  v2::PaddedBlock& block_;
  v2::SequenceScratch& scratch_;
  Xxh64 checksum_;
};

}  // namespace

GeneralDecoder::GeneralDecoder(SharedBytes dictionary) : sequenceScratch_(std::make_unique<v2::SequenceScratch>()) {
  if (dictionary && !dictionary->empty()) dictionaryBytes_ = std::move(dictionary);
}

GeneralDecoder::~GeneralDecoder() = default;

const ParsedDictionary* GeneralDecoder::dictionary() {
  if (!dictionaryBytes_) return nullptr;
  // A failed parse throws before anything is kept, so the next call tries again.
  if (!parsed_) parsed_ = ParsedDictionary::parse(dictionaryBytes_);
  return parsed_.get();
}

void GeneralDecoder::decompressAll(Bytes data, std::uint64_t limit, std::vector<std::uint8_t>& out) {
  if (data.empty()) fail(ZstdErrorCode::truncatedInput, "empty zstd input");
  // Before any frame: a fault in the dictionary is reported first.
  (void)dictionary();
  out.clear();
  std::uint64_t produced = 0;
  walkFrames(data, 0, data.size(), 0, [&](std::size_t start) {
    const std::size_t frameStart = out.size();
    const std::size_t end = decodeFrame(data, start, limit - produced, out);
    produced += out.size() - frameStart;
    return end;
  });
}

std::size_t GeneralDecoder::decodeFrame(Bytes data, std::size_t start, std::uint64_t budget,
                                        std::vector<std::uint8_t>& out) {
  const std::size_t end = data.size();
  const FrameHeader header = parseFrameHeader(data, start, end);
  const ParsedDictionary* dict = dictionary();
  checkDictionary(header, dict, header.headerEnd);
  FrameContext ctx(header, dict, &literalsScratch_);
  if (dict && dict->huffmanTable) {
    // Built on first use and kept with the parsed dictionary's table.
    dictionaryPairs_.use(&*dict->huffmanTable);
    ctx.huffmanPairs = &dictionaryPairs_;
  }
  // Once to the declared size or, without one, to what the block headers
  // allow (within the budget either way, as headers may lie), and a block's
  // room: the output then grows without being moved.
  const std::uint64_t first = header.contentSize >= 0
                                  ? std::min<std::uint64_t>(static_cast<std::uint64_t>(header.contentSize), budget)
                                  : outputBound(data, header.headerEnd, header.blockMaximum(), budget);
  if (first > 0) ensureCapacity(out, out.size() + static_cast<std::size_t>(first) + header.blockMaximum() + v2::kCopyRoom);
  FrameSink sink(budget, out, block_, *sequenceScratch_);
  const std::size_t pos = decodeBlocks(ctx, data, header.headerEnd, end, 0, sink);
  sink.finish(ctx);
  return finishFrame(ctx, data, pos, end, 0, [&] { return sink.checksumLow32(); });
}

}  // namespace zvk::zstd::v1
