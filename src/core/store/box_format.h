// The box data file: a plain concatenation of frames, each
//   u32 length (whole frame) | key | [value] | u32 CRC-32 of everything before it
// little-endian. Key: 0x00 + u32 (integer key) or 0x01 + u8 count + UTF-8 bytes.
// A frame without a value deletes its key.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/util/crc32.h"
#include "core/util/json.h"

namespace zvk::core::box {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::string_view kDataExtension = ".hive";
inline constexpr std::size_t kMinFrameLength = 8;
// The kind bytes of a text key and a text value.
inline constexpr std::uint8_t kTextKey = 1;
inline constexpr std::uint8_t kTextValue = 4;

namespace frame_bytes {
inline std::uint32_t getU32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
}  // namespace frame_bytes

// An error of the box format. Frame errors (a bad checksum, a torn frame, a
// frame whose content does not parse) mean the data file is corrupt from
// goodLength on; other errors (a value type this reader does not know) do not.
class BoxError : public std::runtime_error {
 public:
  BoxError(const std::string& message, bool frameError, std::uint64_t goodLength = 0)
      : std::runtime_error(message), frameError_(frameError), goodLength_(goodLength) {}
  bool frameError() const { return frameError_; }
  // Bytes of whole, good frames before the bad one.
  std::uint64_t goodLength() const { return goodLength_; }

 private:
  bool frameError_;
  std::uint64_t goodLength_;
};

using util::crc32;

using Key = std::variant<std::uint32_t, std::string>;

// One frame read from a data file.
struct Frame {
  Key key;
  std::optional<Json> value;  // absent: delete frame
  std::uint32_t length = 0;
};

// A frame read in place: a text key and a text value are views into the data,
// so opening a box copies nothing per frame. Monostate value: delete frame.
struct FrameView {
  std::variant<std::uint32_t, std::string_view> key;
  std::variant<std::monostate, std::string_view, Json> value;
  std::uint32_t length = 0;
};

// Appends the frame of a text key and a text value (value absent: delete).
// Throws std::invalid_argument for a key of 256 bytes or more and for a key or
// value that is not UTF-8.
void appendTextFrame(Bytes& out, std::string_view key, const std::optional<std::string_view>& value);

// Reads the frame at offset. Gives nullopt for a bad frame (torn, too short, or
// failing its checksum); throws BoxError for a frame whose content is wrong.
std::optional<Frame> readFrame(std::span<const std::uint8_t> data, std::size_t offset);
// The same, in place; the views live as long as data.
std::optional<FrameView> readFrameView(std::span<const std::uint8_t> data, std::size_t offset);

bool validUtf8(std::string_view text);

// Reads the frame at offset into `frame` when it is a text key with a text
// value or none (every frame appendTextFrame writes) and passes every check
// readFrameView makes: the quick read of an open. False for any other frame,
// good or bad, which readFrameView then reads or refuses.
struct TextFrameView {
  std::string_view key;
  std::optional<std::string_view> value;  // absent: delete frame
  std::uint32_t length = 0;
};
// Inline, as an open runs it for every frame.
[[gnu::always_inline]] inline bool readTextFrame(std::span<const std::uint8_t> data, std::size_t offset,
                                                 TextFrameView& result) {
  const std::size_t left = data.size() - offset;
  if (left < 4) return false;
  const std::uint8_t* const frame = data.data() + offset;
  const std::uint32_t length = frame_bytes::getU32(frame);
  if (length < kMinFrameLength || length - 4 > left - 4) return false;
  // Key and value lie in [4, end); their lengths are checked against it
  // before any of their bytes are read.
  const std::size_t end = length - 4;
  if (frame[4] != kTextKey || end < 6) return false;
  const std::size_t keyLength = frame[5];
  if (keyLength > end - 6) return false;
  const std::size_t valueAt = 6 + keyLength + 5;
  const bool hasValue = 6 + keyLength < end;
  std::uint32_t valueLength = 0;
  if (hasValue) {
    if (frame[6 + keyLength] != kTextValue || end - (6 + keyLength) < 5) return false;
    valueLength = frame_bytes::getU32(frame + 6 + keyLength + 1);
    if (valueLength > end - valueAt) return false;
  }
  if (crc32({frame, end}) != frame_bytes::getU32(frame + end)) return false;
  const std::string_view key(reinterpret_cast<const char*>(frame + 6), keyLength);
  const std::string_view value(reinterpret_cast<const char*>(frame + valueAt), valueLength);
  // Between key and value lie the value's kind byte and length. When all
  // five are ASCII (a value under 128 bytes, or one of a length without a
  // byte of 128 or more), one check from the key's start to the value's end
  // gives the same answer as two: an ASCII byte neither continues a
  // character nor completes one cut short before it.
  bool text;
  if (!hasValue) text = validUtf8(key);
  else if ((valueLength & 0x80808080u) == 0) text = validUtf8(std::string_view(key.data(), valueAt + valueLength - 6));
  else text = validUtf8(key) && validUtf8(value);
  if (!text) return false;
  // Written only here: a frame refused leaves `result` as it was.
  result.length = length;
  result.key = key;
  if (hasValue) result.value = value;
  else result.value.reset();
  return true;
}

}  // namespace zvk::core::box
