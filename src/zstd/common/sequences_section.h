// The header of a sequences section: the count, the compression modes and the
// three tables, which it stores in the frame context before any sequence runs.
#pragma once

#include <cstddef>

#include "zstd/common/frame_context.h"

namespace zvk::zstd {

enum SeqPart { literalLengthPart = 0, offsetPart = 1, matchLengthPart = 2 };

struct SequencesSection {
  std::size_t count = 0;
  std::size_t streamStart = 0;  // the backward bit stream [streamStart, streamEnd)
  std::size_t streamEnd = 0;
};

// Offsets in errors are positions in `data` minus `bias`. The tables a block
// describes keep only their counts: the block engine deals its own entries
// from them.
SequencesSection readSequencesSection(FrameContext& ctx, Bytes data, std::size_t start, std::size_t blockEnd,
                                      std::size_t bias);

}  // namespace zvk::zstd
