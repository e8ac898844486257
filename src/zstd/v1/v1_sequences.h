// Sequence execution of the careful path: every write and read is checked.
#pragma once

#include <cstdint>
#include <vector>

#include "zstd/common/literals.h"
#include "zstd/common/sequences_section.h"

namespace zvk::zstd::v1 {

// The output of one compressed block, written into the frame's own buffer.
struct BlockOutput {
  std::vector<std::uint8_t>& buffer;  // the frame's output so far, from index 0
  std::size_t writePos;
  std::uint64_t windowSize;
  Bytes dictionary;
  std::size_t blockMax;
  std::size_t blockWritten = 0;

  std::uint64_t history() const { return writePos; }
  void writeLiterals(const std::uint8_t* source, std::size_t count);
  void copyMatch(std::uint64_t distance, std::size_t length);
};

// Executes the section's sequences and appends the literals left over.
void executeSequences(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out);

}  // namespace zvk::zstd::v1
