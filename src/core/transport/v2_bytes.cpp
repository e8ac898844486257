/*
 * Reads and writes big-endian fields over a byte buffer. V2Reader passes every read through need
 * before moving its position, and V2Writer checks a value or length before appending, so a refused
 * write leaves the buffer as it was. The integer methods on both sides share a private big helper
 * that handles the byte order. The hex helpers stand apart and report bad text as
 * std::invalid_argument.
 */
#include "core/transport/v2_bytes.h"

#include <stdexcept>

#include "core/crypto/digest.h"
#include "core/transport/utf8.h"

namespace zvk::core {

void V2Reader::need(std::int64_t count) const {
  // Comparing with remaining() avoids adding count to the position, which could overflow for a
  // huge count.
  if (count < 0 || static_cast<std::uint64_t>(count) > remaining()) {
    throw V2Error(V2ErrorCode::format, "数据被截断");
  }
}

std::uint64_t V2Reader::big(std::size_t width) {
  need(static_cast<std::int64_t>(width));
  std::uint64_t value = 0;
  // Each step shifts earlier bytes up, so 02 03 becomes 0x0203.
  for (std::size_t i = 0; i < width; ++i) value = (value << 8) | data_[position_ + i];
  position_ += width;
  return value;
}

std::uint8_t V2Reader::u8() { return static_cast<std::uint8_t>(big(1)); }
std::uint16_t V2Reader::u16() { return static_cast<std::uint16_t>(big(2)); }
std::uint32_t V2Reader::u32() { return static_cast<std::uint32_t>(big(4)); }

std::int64_t V2Reader::u64() {
  const auto value = big(8);
  // The top bit would not fit the signed result, so 7fffffffffffffff is the largest value
  // accepted.
  if (value >> 63) throw V2Error(V2ErrorCode::format, "u64 超出范围");
  return static_cast<std::int64_t>(value);
}

Bytes V2Reader::take(std::int64_t count) {
  need(count);
  Bytes out(data_.begin() + static_cast<std::ptrdiff_t>(position_),
            data_.begin() + static_cast<std::ptrdiff_t>(position_ + static_cast<std::size_t>(count)));
  position_ += static_cast<std::size_t>(count);
  return out;
}

Bytes V2Reader::bytes16() {
  need(2);
  const std::int64_t length = (data_[position_] << 8) | data_[position_ + 1];
  // The whole field is checked before the position moves. With 0005 and four bytes left, need(7)
  // fails against 6 and the length prefix stays unread.
  need(2 + length);
  position_ += 2;
  return take(length);
}

std::string V2Reader::str() {
  auto text = crypto::asText(bytes16());
  // The field is already consumed here, so after this error the position stands past the text.
  if (!isValidUtf8(text)) throw V2Error(V2ErrorCode::format, "字符串不是 UTF-8");
  return text;
}

void V2Reader::end() const {
  if (remaining() != 0) throw V2Error(V2ErrorCode::format, "多余尾字节 " + std::to_string(remaining()));
}

void V2Writer::range(std::int64_t value, std::int64_t maximum) {
  if (value < 0 || value > maximum) throw V2Error(V2ErrorCode::format, "整数越界：" + std::to_string(value));
}

void V2Writer::big(std::uint64_t value, std::size_t width) {
  // Counting down emits the high byte first: 0x0102 at width 2 gives 01, then 02. Testing before
  // the decrement stops the unsigned index at zero.
  for (std::size_t i = width; i-- > 0;) buffer_.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

void V2Writer::u8(std::int64_t value) {
  range(value, 0xFF);
  big(static_cast<std::uint64_t>(value), 1);
}

void V2Writer::u16(std::int64_t value) {
  range(value, 0xFFFF);
  big(static_cast<std::uint64_t>(value), 2);
}

void V2Writer::u32(std::int64_t value) {
  range(value, 0xFFFFFFFFLL);
  big(static_cast<std::uint64_t>(value), 4);
}

void V2Writer::u64(std::int64_t value) {
  // Only the lower bound needs a check, since a signed 64-bit value cannot exceed what
  // V2Reader::u64 accepts.
  if (value < 0) throw V2Error(V2ErrorCode::format, "u64 不能为负");
  big(static_cast<std::uint64_t>(value), 8);
}

void V2Writer::raw(ByteView bytes, std::optional<std::size_t> expectedLength) {
  if (expectedLength && bytes.size() != *expectedLength) {
    throw V2Error(V2ErrorCode::format,
                  "长度应为 " + std::to_string(*expectedLength) + "，实为 " + std::to_string(bytes.size()));
  }
  crypto::append(buffer_, bytes);
}

void V2Writer::bytes16(ByteView bytes) {
  // A length above 65535 would lose its high bits in the two-byte prefix and misplace every later
  // field.
  range(static_cast<std::int64_t>(bytes.size()), 0xFFFF);
  big(bytes.size(), 2);
  crypto::append(buffer_, bytes);
}

Bytes V2Writer::take() {
  Bytes out;
  // Swapping with an empty buffer guarantees the writer restarts at length zero.
  out.swap(buffer_);
  return out;
}

bool bytesEqual(ByteView a, ByteView b) { return crypto::constantTimeEqual(a, b); }

std::string toHex(ByteView bytes) { return crypto::toHex(bytes); }

Bytes fromHex(std::string_view text) {
  if (text.size() % 2 != 0) throw std::invalid_argument("hex 长度为奇数");
  const auto digit = [&](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    throw std::invalid_argument("hex 含非十六进制字符");
  };
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    // The shift binds tighter than the or, so "0A" becomes 0 << 4 | 10, which is 10.
    out.push_back(static_cast<std::uint8_t>(digit(text[i]) << 4 | digit(text[i + 1])));
  }
  return out;
}

}  // namespace zvk::core
