/*
 * Seeds a frame's decoding state from an optional dictionary and hands out a literals buffer kept
 * between calls.
 */
#include "zstd/common/frame_context.h"

#include <algorithm>

namespace zvk::zstd {

FrameContext::FrameContext(const FrameHeader& frameHeader, const ParsedDictionary* dict,
                           std::vector<std::uint8_t>* scratch)
    : header(frameHeader), dictionary(dict), scratch_(scratch ? scratch : &ownScratch_) {
  // These pointers alias the dictionary's tables, so it must outlive the context.
  if (dict && dict->huffmanTable) {
    huffmanTable = &*dict->huffmanTable;
    tables = {&*dict->literalLengthTable, &*dict->offsetTable, &*dict->matchLengthTable};
    const auto& r = *dict->repeatOffsets;
    repeatOffsets = {r[0], r[1], r[2]};
  }
}

std::uint8_t* FrameContext::literalsScratch(std::size_t n) {
  // Growing drops the old contents and may move the buffer; n = 100 gives 1056 bytes.
  if (scratch_->size() < n + kScratchSlack) scratch_->assign(std::max<std::size_t>(n, 1024) + kScratchSlack, 0);
  return scratch_->data();
}

}  // namespace zvk::zstd
