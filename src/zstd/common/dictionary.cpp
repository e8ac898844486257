/*
 * Turns dictionary bytes into tables, repeat offsets and a content view. One forward reader passes
 * through the four tables in stored order, so each starts where the previous one stopped. Input
 * without the magic becomes content as a whole, with no tables.
 */
#include "zstd/common/dictionary.h"

#include "zstd/zstd_exception.h"

namespace zvk::zstd {

std::shared_ptr<const ParsedDictionary> ParsedDictionary::parse(SharedBytes bytes) {
  auto dict = std::make_shared<ParsedDictionary>();
  Bytes data(*bytes);
  // The view is taken before this move; it stays valid because the vector itself does not move.
  dict->owner = std::move(bytes);
  if (data.size() < 4 || readLe32(data, 0) != kMagic) {
    dict->content = data;
    return dict;
  }
  if (data.size() < 9) fail(ZstdErrorCode::invalidFrameHeader, "formatted dictionary is too small");
  dict->id = readLe32(data, 4);
  ForwardBitReader reader(data, 8, data.size());
  dict->huffmanTable = HuffmanTable::readFrom(reader);
  dict->offsetTable = FseTable::readFrom(reader, 31, 8, FseTable::Form::counts);
  dict->matchLengthTable = FseTable::readFrom(reader, 52, 9, FseTable::Form::counts);
  dict->literalLengthTable = FseTable::readFrom(reader, 35, 9, FseTable::Form::counts);
  std::size_t t = reader.position();
  if (data.size() - t < 12) fail(ZstdErrorCode::truncatedInput, "truncated dictionary entropy tables");
  std::array<std::uint32_t, 3> offsets = {readLe32(data, t), readLe32(data, t + 4), readLe32(data, t + 8)};
  dict->content = data.subspan(t + 12);
  // Each offset must reach back to a byte inside the content, so 1 up to its size is accepted.
  for (std::uint32_t offset : offsets) {
    if (offset == 0 || offset > dict->content.size()) {
      fail(ZstdErrorCode::invalidFrameHeader, "dictionary repeated offset is invalid");
    }
  }
  dict->repeatOffsets = offsets;
  return dict;
}

}  // namespace zvk::zstd
