// Sequence execution on the fast path: whole-word copies wherever the output
// buffer and the literals have room for them.
#pragma once

#include <cstdint>

#include "zstd/common/literals.h"
#include "zstd/common/sequences_section.h"

namespace zvk::zstd::v2 {

// Room the whole-word copies ask for beyond a copy's exact end: the 16-byte
// copies write up to 31 bytes past it, the 8-byte ones 7. A block whose end
// leaves this much in the buffer runs every copy in whole words; one
// without it takes the byte-exact copies.
inline constexpr std::size_t kCopyRoom = 32;

// One compressed block's output inside the call's single output buffer.
struct BlockOutput {
  std::uint8_t* buffer;
  std::size_t bufferSize;
  std::size_t writePos;    // absolute index in buffer
  std::size_t frameStart;  // where this frame's output begins
  std::uint64_t windowSize;
  Bytes dictionary;
  std::size_t blockMax;
  // A copy of the dictionary content lies in the buffer right before the
  // frame's start, so matches into it are copies within the buffer.
  bool dictionaryBefore = false;
  std::size_t blockWritten = 0;

  void writeLiterals(const std::uint8_t* source, std::size_t count);
};

// A sequence table cell with its code already resolved: the value's base
// and extra bits, and the next state's bits and base. The base is kept as the
// distance from this cell to it, so that a state can be a pointer to its
// cell and its update needs no register for the table's address.
struct SeqEntry {
  std::uint32_t base;
  std::uint8_t extraBits;
  std::uint8_t stateBits;
  std::int16_t nextDelta;
};

// The resolved tables, kept by the decoder across blocks, frames and calls:
// a table is resolved again only when the context uses another table or
// has rewritten its own.
struct SequenceScratch {
  SeqEntry literalLengths[512];
  SeqEntry offsets[256];
  SeqEntry matchLengths[512];
  const FseTable* resolvedFrom[3] = {nullptr, nullptr, nullptr};
};

// `data` must be the padded input copy (see fast_bits.h).
void executeSequences(FrameContext& ctx, Bytes data, const SequencesSection& section, const BlockLiterals& literals,
                      BlockOutput& out, SequenceScratch& scratch);

}  // namespace zvk::zstd::v2
