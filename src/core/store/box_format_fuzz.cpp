// libFuzzer: a data file of any content is read frame by frame the way a box
// opens it: each frame is good, bad (nullopt) or wrong (BoxError), and a good
// frame never claims bytes beyond the file. The quick text read of an open
// takes a frame only when the full read gives the same text key and value.
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/store/box_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  std::size_t offset = 0;
  while (offset < size) {
    zvk::core::box::TextFrameView quick;
    const bool taken = zvk::core::box::readTextFrame(file, offset, quick);
    try {
      const auto frame = zvk::core::box::readFrame(file, offset);
      if (!frame) {
        if (taken) __builtin_trap();
        break;
      }
      if (taken) {
        const auto* key = std::get_if<std::string>(&frame->key);
        if (!key || *key != quick.key || frame->length != quick.length || frame->value.has_value() != quick.value.has_value() ||
            (quick.value && *frame->value != *quick.value)) {
          __builtin_trap();
        }
      }
      if (frame->length == 0 || frame->length > size - offset) __builtin_trap();
      offset += frame->length;
    } catch (const zvk::core::box::BoxError&) {
      if (taken) __builtin_trap();
      break;
    }
  }
  return 0;
}
