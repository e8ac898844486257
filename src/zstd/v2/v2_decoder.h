// The fast path: every frame decodes into one output buffer allocated once,
// from a copy of the input with zero padding around it, so that the block
// layer can load and store whole words without per-byte checks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zstd/common/dictionary.h"
#include "zstd/fast_scan.h"
#include "zstd/v2/padded_input.h"

namespace zvk::zstd::v2 {

struct SequenceScratch;

class V2ZstdDecoder {
 public:
  static constexpr std::size_t kLeadIn = PaddedInput::kLeadIn;
  static constexpr std::size_t kOutputSlack = 131072;

  explicit V2ZstdDecoder(SharedBytes dictionary);
  ~V2ZstdDecoder();

  // Decodes every frame of data into out[0, outSize) and returns the bytes
  // written. outSize must leave kOutputSlack bytes beyond the declared total.
  // rawPayloads: raw-block payloads found by fastOutputSize's walk over the
  // same data; they are copied once, from data straight to the output, so
  // data must then stay as it is while out is written.
  std::size_t decodeInto(Bytes data, std::uint8_t* out, std::size_t outSize, std::span<const ByteRange> rawPayloads = {});

  // An output buffer of at least `size` bytes kept by the decoder (contents
  // undefined), for callers that copy small outputs out of it.
  std::uint8_t* keptOutput(std::size_t size);

 private:
  const ParsedDictionary* dictionary();
  std::size_t decodeFrame(std::size_t start, std::size_t end, std::uint8_t* out, std::size_t outSize,
                          std::size_t outStart);

  SharedBytes dictionaryBytes_;
  std::shared_ptr<const ParsedDictionary> parsed_;
  PaddedInput input_;
  std::vector<std::uint8_t> literalsScratch_;
  HuffmanPairTable dictionaryPairs_;
  std::unique_ptr<SequenceScratch> sequenceScratch_;
  // The kept output, after keptRoom_ bytes that hold a copy of the content
  // of contentBefore_ once a frame has used it.
  std::unique_ptr<std::uint8_t[]> keptOutput_;
  std::size_t keptOutputSize_ = 0;
  std::size_t keptRoom_ = 0;
  const ParsedDictionary* contentBefore_ = nullptr;
  std::size_t cursor_ = 0;
  const std::uint8_t* original_ = nullptr;  // the caller's data of the current call
};

}  // namespace zvk::zstd::v2
