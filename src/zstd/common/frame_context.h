// The state one frame carries from block to block: its entropy tables, repeat
// offsets, output count and literals scratch.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "zstd/common/dictionary.h"
#include "zstd/common/frame_header.h"

namespace zvk::zstd {

class FrameContext {
 public:
  // Bytes kept readable past the end of the literals scratch, so the fast
  // path may copy literals in whole words.
  static constexpr std::size_t kScratchSlack = 32;

  // `scratch`, when given, is a buffer kept by the caller across frames.
  FrameContext(const FrameHeader& header, const ParsedDictionary* dictionary,
               std::vector<std::uint8_t>* scratch = nullptr);
  FrameContext(const FrameContext&) = delete;
  FrameContext& operator=(const FrameContext&) = delete;

  // At least n writable bytes (plus kScratchSlack); grows to max(n, 1024).
  std::uint8_t* literalsScratch(std::size_t n);
  std::size_t scratchSize() const { return scratch_->size(); }
  Bytes dictionaryContent() const { return dictionary ? dictionary->content : Bytes(); }

  // Table slots: the context points at the dictionary's, the predefined or its own.
  HuffmanTable& ownHuffman() { return ownHuffman_; }
  // Writing an own table marks it rewritten, for callers that cache what
  // they derive from a table (its address alone does not tell).
  FseTable& ownTable(int part) {
    rewritten[part] = true;
    return ownTables_[part];
  }

  FrameHeader header;
  const ParsedDictionary* dictionary;
  const HuffmanTable* huffmanTable = nullptr;
  // Pairs of huffmanTable, where the decoder keeps them; a new tree drops them.
  HuffmanPairTable* huffmanPairs = nullptr;
  std::array<const FseTable*, 3> tables = {nullptr, nullptr, nullptr};  // literal lengths, offsets, match lengths
  std::array<std::uint64_t, 3> repeatOffsets = {1, 4, 8};
  std::uint64_t frameWritten = 0;
  std::array<bool, 3> rewritten = {false, false, false};

 private:
  std::vector<std::uint8_t> ownScratch_;
  std::vector<std::uint8_t>* scratch_;
  HuffmanTable ownHuffman_;
  std::array<FseTable, 3> ownTables_;
};

}  // namespace zvk::zstd
