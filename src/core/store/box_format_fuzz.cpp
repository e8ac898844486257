// libFuzzer: a data file of any content is read frame by frame the way a box
// opens it: each frame is good, bad (nullopt) or wrong (BoxError), and a good
// frame never claims bytes beyond the file. The quick text read of an open
// takes a frame only when the full read gives the same text key and value.
// The UTF-8 check agrees with a plain byte-by-byte one on the whole input and
// on every suffix of its first 64 bytes (each start meets the wide steps
// and the last-step reads at another offset).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/store/box_format.h"

namespace {

// RFC 3629's table of well-formed sequences, one byte after another.
bool plainUtf8(const std::uint8_t* p, std::size_t n) {
  for (std::size_t i = 0; i < n;) {
    const unsigned c = p[i];
    std::size_t length;
    unsigned low = 0x80, high = 0xBF;  // the second byte's range
    if (c < 0x80) length = 1;
    else if (c >= 0xC2 && c <= 0xDF) length = 2;
    else if (c >= 0xE0 && c <= 0xEF) length = 3, low = c == 0xE0 ? 0xA0 : 0x80, high = c == 0xED ? 0x9F : 0xBF;
    else if (c >= 0xF0 && c <= 0xF4) length = 4, low = c == 0xF0 ? 0x90 : 0x80, high = c == 0xF4 ? 0x8F : 0xBF;
    else return false;
    if (n - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned b = p[i + k];
      if (k == 1 ? (b < low || b > high) : (b & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t start = 0; start <= size && start <= 64; ++start) {
    const std::string_view text(reinterpret_cast<const char*>(data) + start, size - start);
    if (zvk::core::box::validUtf8(text) != plainUtf8(data + start, size - start)) __builtin_trap();
  }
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
