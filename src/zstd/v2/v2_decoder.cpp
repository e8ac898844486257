#include "zstd/v2/v2_decoder.h"

#include <algorithm>
#include <cstring>

#include "zstd/common/block_loop.h"
#include "zstd/common/frame_loop.h"
#include "zstd/common/xxh64.h"
#include "zstd/v2/v2_block.h"

namespace zvk::zstd::v2 {

namespace {

class FrameSink {
 public:
  FrameSink(std::uint8_t* out, std::size_t outSize, std::size_t frameStart, bool dictionaryBefore,
            SequenceScratch& scratch, const std::uint8_t* paddedData, const std::uint8_t* original)
      : out_(out),
        outSize_(outSize),
        frameStart_(frameStart),
        dictionaryBefore_(dictionaryBefore),
        sequenceScratch_(scratch),
        paddedData_(paddedData),
        original_(original) {}

  void reserveBlock(const FrameContext& ctx) {
    if (room(ctx) < ctx.header.blockMaximum()) {
      fail(ZstdErrorCode::outputTooLarge, "output buffer is too small for a full block");
    }
  }

  std::size_t compressed(FrameContext& ctx, Bytes input, std::size_t begin, std::size_t end) {
    BlockOutput block{out_,
                      outSize_,
                      frameStart_ + static_cast<std::size_t>(ctx.frameWritten),
                      frameStart_,
                      ctx.header.windowSize,
                      ctx.dictionaryContent(),
                      ctx.header.blockMaximum(),
                      dictionaryBefore_};
    return decodeCompressedBlock(ctx, input, begin, end, PaddedInput::kLeadIn, block, sequenceScratch_);
  }

  void afterCompressed(const FrameContext& ctx, std::size_t produced) {
    checkRoom(ctx, produced);
    hash(ctx, produced);
  }

  void fill(const FrameContext& ctx, std::uint8_t byte, std::size_t size) {
    checkRoom(ctx, size);
    std::memset(out_ + frameStart_ + ctx.frameWritten, byte, size);
    hash(ctx, size);
  }

  // From the caller's bytes: the padded copy may have left this payload out.
  // source lies in the padded copy's data part, with `size` bytes after it
  // checked by the block loop, so the same range exists in the caller's data.
  void copy(const FrameContext& ctx, const std::uint8_t* source, std::size_t size) {
    checkRoom(ctx, size);
    std::memcpy(out_ + frameStart_ + ctx.frameWritten, original_ + (source - paddedData_), size);
    hash(ctx, size);
  }

  // The frame checksum, block by block while the block's output is in cache.
  std::uint32_t checksumLow32() const { return checksum_.digest().low; }

 private:
  std::size_t room(const FrameContext& ctx) const {
    return outSize_ - frameStart_ - static_cast<std::size_t>(ctx.frameWritten);
  }
  void hash(const FrameContext& ctx, std::size_t size) {
    if (ctx.header.hasChecksum) checksum_.update(out_ + frameStart_ + ctx.frameWritten, size);
  }
  void checkRoom(const FrameContext& ctx, std::size_t size) const {
    if (size > room(ctx)) fail(ZstdErrorCode::outputTooLarge, "decompressed output exceeds the output buffer");
  }

  std::uint8_t* out_;
  std::size_t outSize_;
  std::size_t frameStart_;
  bool dictionaryBefore_;
  SequenceScratch& sequenceScratch_;
  const std::uint8_t* paddedData_;  // index 0 of the caller's data inside the padded copy
  const std::uint8_t* original_;
  Xxh64 checksum_;
};

}  // namespace

V2ZstdDecoder::V2ZstdDecoder(SharedBytes dictionary) : sequenceScratch_(std::make_unique<SequenceScratch>()) {
  if (dictionary && !dictionary->empty()) dictionaryBytes_ = std::move(dictionary);
}

V2ZstdDecoder::~V2ZstdDecoder() = default;

std::uint8_t* V2ZstdDecoder::keptOutput(std::size_t size) {
  if (keptOutputSize_ < size) {
    // Room for the dictionary content before the output (see decodeFrame).
    keptRoom_ = dictionaryBytes_ ? dictionaryBytes_->size() : 0;
    // Never read before written: the block layer reads only output it has
    // produced, and the room only once the content is copied there.
    keptOutput_ = std::make_unique_for_overwrite<std::uint8_t[]>(keptRoom_ + size);
    keptOutputSize_ = size;
    contentBefore_ = nullptr;
  }
  return keptOutput_.get() + keptRoom_;
}

const ParsedDictionary* V2ZstdDecoder::dictionary() {
  if (!dictionaryBytes_) return nullptr;
  // A failed parse throws before anything is kept, so the next call tries again.
  if (!parsed_) parsed_ = ParsedDictionary::parse(dictionaryBytes_);
  return parsed_.get();
}

std::size_t V2ZstdDecoder::decodeInto(Bytes data, std::uint8_t* out, std::size_t outSize,
                                      std::span<const ByteRange> rawPayloads) {
  if (data.empty()) return 0;
  input_.prepare(data, rawPayloads);
  // Raw blocks come from the caller's bytes only when some were left out.
  original_ = rawPayloads.empty() ? input_.dataStart() : data.data();
  std::size_t written = 0;
  const std::size_t end = kLeadIn + data.size();
  walkFrames(input_.bytes(), kLeadIn, end, kLeadIn, [&](std::size_t start) {
    written += decodeFrame(start, end, out, outSize, written);
    return cursor_;
  });
  return written;
}

std::size_t V2ZstdDecoder::decodeFrame(std::size_t start, std::size_t end, std::uint8_t* out, std::size_t outSize,
                                       std::size_t outStart) {
  const Bytes input = input_.bytes();
  const FrameHeader header = parseFrameHeader(input, start, end, kLeadIn);
  const ParsedDictionary* dict = dictionary();
  checkDictionary(header, dict, start - kLeadIn);
  // A frame decoded at the start of the kept output finds the dictionary
  // content right before it, copied once per buffer: the room holds the
  // whole dictionary, of which the content is the tail, and the decoder
  // never writes below its output.
  const bool dictionaryBefore = dict && outStart == 0 && keptOutput_ && out == keptOutput_.get() + keptRoom_ &&
                                dict->content.size() <= keptRoom_;
  if (dictionaryBefore && contentBefore_ != dict) {
    std::memcpy(out - dict->content.size(), dict->content.data(), dict->content.size());
    contentBefore_ = dict;
  }
  FrameContext ctx(header, dict, &literalsScratch_);
  if (dict && dict->huffmanTable) {
    // Built on first use and kept with the parsed dictionary's table.
    dictionaryPairs_.use(&*dict->huffmanTable);
    ctx.huffmanPairs = &dictionaryPairs_;
  }
  FrameSink sink(out, outSize, outStart, dictionaryBefore, *sequenceScratch_, input_.dataStart(), original_);
  std::size_t pos = decodeBlocks(ctx, input, header.headerEnd, end, kLeadIn, sink);
  const std::size_t size = static_cast<std::size_t>(ctx.frameWritten);
  cursor_ = finishFrame(ctx, input, pos, end, kLeadIn, [&] { return sink.checksumLow32(); });
  return size;
}

}  // namespace zvk::zstd::v2
