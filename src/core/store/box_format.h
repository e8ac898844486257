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

// Reads the frame at offset into `frame` when it is a text key with a text
// value or none (every frame appendTextFrame writes) and passes every check
// readFrameView makes: the quick read of an open. False for any other frame,
// good or bad, which readFrameView then reads or refuses.
struct TextFrameView {
  std::string_view key;
  std::optional<std::string_view> value;  // absent: delete frame
  std::uint32_t length = 0;
};
bool readTextFrame(std::span<const std::uint8_t> data, std::size_t offset, TextFrameView& frame);

bool validUtf8(std::string_view text);

}  // namespace zvk::core::box
