#include "zstd/v1/v1_decoder.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "zstd/common/block_loop.h"
#include "zstd/common/frame_loop.h"
#include "zstd/common/literals.h"
#include "zstd/common/xxh64.h"
#include "zstd/v1/v1_sequences.h"

namespace zvk::zstd::v1 {

namespace {

constexpr std::size_t kFirstReservation = 4194304;

// The frame's output buffer: its size is the capacity, `written` the output.
class FrameSink {
 public:
  explicit FrameSink(std::uint64_t budget) : budget_(budget) {}

  void ensureCapacity(std::size_t n) {
    if (buffer.size() >= n && !buffer.empty()) return;
    std::size_t capacity = buffer.empty() ? 64 : buffer.size();
    while (capacity < n) capacity *= 2;
    buffer.resize(capacity);
  }

  void reserveBlock(const FrameContext& ctx) { ensureCapacity(written() + ctx.header.blockMaximum()); }

  std::size_t compressed(FrameContext& ctx, Bytes data, std::size_t begin, std::size_t end) {
    LiteralsResult lit = decodeLiterals(ctx, data, begin, end, &decodeStreamsChecked);
    if (lit.end >= end) fail(ZstdErrorCode::invalidSequence, "compressed block has no sequences section");
    SequencesSection section = readSequencesSection(ctx, data, lit.end, end, 0);
    BlockOutput out{buffer, written(), ctx.header.windowSize, ctx.dictionaryContent(), ctx.header.blockMaximum()};
    if (section.count == 0) {
      out.writeLiterals(lit.literals.bytes, lit.literals.length);
    } else {
      executeSequences(ctx, data, section, lit.literals, out);
    }
    written_ += out.blockWritten;
    return out.blockWritten;
  }

  void afterCompressed(const FrameContext&, std::size_t produced) { checkBudget(written_ - produced, produced); }

  void fill(const FrameContext&, std::uint8_t byte, std::size_t size) {
    checkBudget(written_, size);
    ensureCapacity(written_ + size);
    std::memset(buffer.data() + written_, byte, size);
    written_ += size;
  }

  void copy(const FrameContext&, const std::uint8_t* source, std::size_t size) {
    checkBudget(written_, size);
    ensureCapacity(written_ + size);
    std::memcpy(buffer.data() + written_, source, size);
    written_ += size;
  }

  std::size_t written() const { return written_; }

  std::vector<std::uint8_t> buffer;

 private:
  void checkBudget(std::size_t before, std::size_t size) const {
    if (before + size > budget_) {
      throw ZstdException(ZstdErrorCode::outputTooLarge,
                          "decompressed output exceeds maxOutputSize (" + std::to_string(budget_) + " bytes)");
    }
  }

  std::uint64_t budget_;
  std::size_t written_ = 0;
};

struct DecodedFrame {
  std::vector<std::uint8_t> bytes;
  std::size_t end;
};

DecodedFrame decodeFrame(Bytes data, std::size_t start, const ParsedDictionary* dictionary, std::uint64_t budget) {
  const FrameHeader header = parseFrameHeader(data, start, data.size());
  checkDictionary(header, dictionary, header.headerEnd);
  FrameContext ctx(header, dictionary);
  FrameSink sink(budget);
  if (header.contentSize >= 0) {
    std::uint64_t first = std::min<std::uint64_t>({static_cast<std::uint64_t>(header.contentSize), kFirstReservation, budget});
    if (first > 0) sink.ensureCapacity(static_cast<std::size_t>(first));
  }
  std::size_t pos = decodeBlocks(ctx, data, header.headerEnd, data.size(), 0, sink);
  const std::size_t size = sink.written();
  pos = finishFrame(ctx, data, pos, data.size(), 0, [&] {
    Xxh64 hash;
    hash.update(sink.buffer.data(), size);
    return hash.digest().low;
  });
  std::vector<std::uint8_t> bytes;
  if (sink.buffer.size() > 4096 && sink.buffer.size() / 4 > size) {
    bytes.assign(sink.buffer.begin(), sink.buffer.begin() + static_cast<std::ptrdiff_t>(size));
  } else {
    bytes = std::move(sink.buffer);
    bytes.resize(size);
  }
  return {std::move(bytes), pos};
}

}  // namespace

std::vector<std::uint8_t> decompressAll(Bytes data, const SharedBytes& dictionary, std::uint64_t limit) {
  if (data.empty()) fail(ZstdErrorCode::truncatedInput, "empty zstd input");
  std::shared_ptr<const ParsedDictionary> parsed;
  if (dictionary && !dictionary->empty()) parsed = ParsedDictionary::parse(dictionary);
  std::vector<std::vector<std::uint8_t>> frames;
  std::uint64_t produced = 0;
  walkFrames(data, 0, data.size(), 0, [&](std::size_t start) {
    DecodedFrame frame = decodeFrame(data, start, parsed.get(), limit - produced);
    produced += frame.bytes.size();
    frames.push_back(std::move(frame.bytes));
    return frame.end;
  });
  if (frames.empty()) return {};
  if (frames.size() == 1) return std::move(frames.front());
  std::vector<std::uint8_t> all;
  all.reserve(static_cast<std::size_t>(produced));
  for (const auto& frame : frames) all.insert(all.end(), frame.begin(), frame.end());
  return all;
}

}  // namespace zvk::zstd::v1
