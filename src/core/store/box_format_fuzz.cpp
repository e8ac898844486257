// libFuzzer: a data file of any content is read frame by frame the way a box
// opens it: each frame is good, bad (nullopt) or wrong (BoxError), and a good
// frame never claims bytes beyond the file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/store/box_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  std::size_t offset = 0;
  while (offset < size) {
    try {
      const auto frame = zvk::core::box::readFrame(file, offset);
      if (!frame) break;
      if (frame->length == 0 || frame->length > size - offset) __builtin_trap();
      offset += frame->length;
    } catch (const zvk::core::box::BoxError&) {
      break;
    }
  }
  return 0;
}
