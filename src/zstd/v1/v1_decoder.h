// The general path: each frame decodes straight into the caller's vector,
// grown as it goes, so it handles every input, including frames that do not
// declare their content size. Its compressed blocks run on the fast path's
// block engine (v2/v2_block.h), each from a padded copy of the block alone.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zstd/common/dictionary.h"
#include "zstd/v2/padded_input.h"

namespace zvk::zstd::v2 {
struct SequenceScratch;
}

namespace zvk::zstd::v1 {

// Keeps, from call to call, what does not depend on the input: the parsed
// dictionary with its Huffman pairs, the resolved sequence tables and
// scratch of at most a block each.
class GeneralDecoder {
 public:
  explicit GeneralDecoder(SharedBytes dictionary);
  ~GeneralDecoder();

  // Decodes every frame of data, at most `limit` bytes in all, into `out`
  // (its storage reused). On failure `out` holds an unspecified prefix.
  void decompressAll(Bytes data, std::uint64_t limit, std::vector<std::uint8_t>& out);

 private:
  const ParsedDictionary* dictionary();
  std::size_t decodeFrame(Bytes data, std::size_t start, std::uint64_t budget, std::vector<std::uint8_t>& out);

  SharedBytes dictionaryBytes_;
  std::shared_ptr<const ParsedDictionary> parsed_;
  v2::PaddedBlock block_;
  std::vector<std::uint8_t> literalsScratch_;
  HuffmanPairTable dictionaryPairs_;
  std::unique_ptr<v2::SequenceScratch> sequenceScratch_;
};

}  // namespace zvk::zstd::v1
