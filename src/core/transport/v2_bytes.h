// The transport's byte codec: big-endian unsigned integers and fields with a
// 16-bit length in front. Every failure is a V2Error with code format.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/crypto/bytes.h"
#include "core/transport/v2_error.h"

namespace zvk::core {

using crypto::Bytes;
using crypto::ByteView;

// A forward reader over its own copy of the bytes. A read that fails its
// length check leaves the position unchanged.
class V2Reader {
 public:
  explicit V2Reader(ByteView data) : data_(data.begin(), data.end()) {}
  explicit V2Reader(Bytes data) : data_(std::move(data)) {}

  std::uint8_t u8();
  std::uint16_t u16();
  std::uint32_t u32();
  // Values with the top bit set are refused (consumed all the same).
  std::int64_t u64();
  Bytes take(std::int64_t count);
  Bytes bytes16();
  std::string str();
  // Succeeds only when every byte has been read.
  void end() const;

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return data_.size() - position_; }

 private:
  void need(std::int64_t count) const;
  std::uint64_t big(std::size_t width);

  Bytes data_;
  std::size_t position_ = 0;
};

class V2Writer {
 public:
  void u8(std::int64_t value);
  void u16(std::int64_t value);
  void u32(std::int64_t value);
  void u64(std::int64_t value);
  void raw(ByteView bytes, std::optional<std::size_t> expectedLength = std::nullopt);
  void bytes16(ByteView bytes);

  std::size_t length() const { return buffer_.size(); }
  // The written bytes; the writer is left empty.
  Bytes take();

 private:
  static void range(std::int64_t value, std::int64_t maximum);
  void big(std::uint64_t value, std::size_t width);

  Bytes buffer_;
};

// Constant-time comparison; different lengths answer false without looking at the bytes.
bool bytesEqual(ByteView a, ByteView b);
std::string toHex(ByteView bytes);
// Throws std::invalid_argument ("hex 长度为奇数") on an odd length and on a
// pair that is not hexadecimal.
Bytes fromHex(std::string_view text);

}  // namespace zvk::core
