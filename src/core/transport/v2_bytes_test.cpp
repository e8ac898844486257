/*
 * Exercises the byte codec, hex helpers, UTF-8 checks and payload joining with small literal
 * inputs. The reader and writer tests decode or produce known hex, then send each refused case
 * through expectFormat, which compares the exact message. Several cases also check position or
 * length after a failure, pinning down what a refused call leaves behind.
 */
#include "core/transport/v2_bytes.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/transport/payload.h"
#include "core/transport/utf8.h"
#include "core/util/json.h"

namespace zvk::core {
namespace {

// Requires a V2Error with this exact message. Returning normally records a failure without
// stopping the test, and other exception types are not caught here.
void expectFormat(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no error, expected " << message;
  } catch (const V2Error& e) {
    EXPECT_EQ(e.code(), V2ErrorCode::format);
    EXPECT_EQ(e.message(), message);
    EXPECT_EQ(std::string(e.what()), "V2Error(format): " + message);
  }
}

TEST(V2Reader, ReadsBigEndianFieldsAndRefusesWhatDoesNotFit) {
  // The literals are split by field: one, two, four and eight byte integers, then a length of 2
  // with "hi", then an empty field.
  V2Reader reader(fromHex("01" "0203" "04050607" "7fffffffffffffff" "0002" "6869" "0000"));
  EXPECT_EQ(reader.u8(), 1);
  EXPECT_EQ(reader.u16(), 0x0203);
  EXPECT_EQ(reader.u32(), 0x04050607u);
  EXPECT_EQ(reader.u64(), 9223372036854775807LL);
  EXPECT_EQ(reader.str(), "hi");
  EXPECT_EQ(reader.bytes16(), Bytes{});
  reader.end();
  expectFormat([&] { reader.u8(); }, "数据被截断");

  V2Reader top(fromHex("8000000000000000"));
  expectFormat([&] { top.u64(); }, "u64 超出范围");
  // The refused value was still consumed, unlike the short field below.
  EXPECT_EQ(top.remaining(), 0u);

  // The prefix promises five bytes but four follow.
  V2Reader shortField(fromHex("0005aabbccdd"));
  expectFormat([&] { shortField.bytes16(); }, "数据被截断");
  EXPECT_EQ(shortField.position(), 0u);
  expectFormat([&] { shortField.take(-1); }, "数据被截断");

  // C3 opens a two-byte sequence, but 28 is no continuation byte.
  V2Reader badText(fromHex("0002c328"));
  expectFormat([&] { badText.str(); }, "字符串不是 UTF-8");

  V2Reader trailing(Bytes(12, 0));
  trailing.take(10);
  expectFormat([&] { trailing.end(); }, "多余尾字节 2");
}

TEST(V2Writer, WritesBigEndianAndChecksRanges) {
  V2Writer writer;
  writer.u8(255);
  writer.u16(0x0102);
  writer.u32(0xFFFFFFFFLL);
  writer.u64(5);
  writer.bytes16(fromHex("abcd"));
  writer.raw(fromHex("ee"), 1);
  // 1 + 2 + 4 + 8 for the integers, 2 + 2 for the prefixed field and 1 raw byte make 20.
  EXPECT_EQ(writer.length(), 20u);
  EXPECT_EQ(toHex(writer.take()), "ff0102ffffffff00000000000000050002abcdee");
  EXPECT_EQ(writer.length(), 0u);

  expectFormat([&] { writer.u16(65536); }, "整数越界：65536");
  expectFormat([&] { writer.u8(-1); }, "整数越界：-1");
  expectFormat([&] { writer.u32(4294967296LL); }, "整数越界：4294967296");
  expectFormat([&] { writer.u64(-1); }, "u64 不能为负");
  expectFormat([&] { writer.raw(Bytes(15), 16); }, "长度应为 16，实为 15");
  expectFormat([&] { writer.bytes16(Bytes(65536)); }, "整数越界：65536");
  // Still zero after six refusals, so none of them wrote part of a field, not even the length
  // prefix of bytes16.
  EXPECT_EQ(writer.length(), 0u);
}

TEST(V2Hex, RoundTripsAndRefusesOddOrForeignText) {
  EXPECT_EQ(toHex(Bytes{0x00, 0x0A, 0xFF}), "000aff");
  EXPECT_EQ(fromHex("000AFF"), (Bytes{0x00, 0x0A, 0xFF}));
  EXPECT_EQ(fromHex(""), Bytes{});
  try {
    fromHex("abc");
    ADD_FAILURE();
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "hex 长度为奇数");
  }
  EXPECT_THROW(fromHex("zz"), std::invalid_argument);
  EXPECT_TRUE(bytesEqual(Bytes{}, Bytes{}));
  EXPECT_FALSE(bytesEqual(Bytes{1}, Bytes{1, 2}));
  EXPECT_FALSE(bytesEqual(Bytes{1, 2}, Bytes{1, 3}));
}

TEST(Utf8, ChecksStrictlyAndReplacesWhenAskedTo) {
  EXPECT_TRUE(isValidUtf8("abc 中文 \xF0\x9F\x98\x80"));
  // In order: an overlong form, a surrogate, a value above U+10FFFF, a truncated sequence and a
  // lone continuation byte.
  for (const char* bad : {"\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8", "\x80"}) {
    EXPECT_FALSE(isValidUtf8(bad)) << bad;
  }
  // The literal is split after \xFF because the hex escape would otherwise take in the b. FF gives
  // one replacement and the truncated pair gives two.
  EXPECT_EQ(decodeUtf8Lossy("a\xFF" "b\xE4\xB8"), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(decodeUtf8Lossy("中文"), "中文");
}

TEST(Payload, EscapesTildesSoNoValueCanForgeTheSeparator) {
  // The note contains the full separator twice, so without escaping the count below would exceed
  // three.
  Json params = {{"note", "a~!_*_!~POST~!_*_!~/user/order/pay"}, {"n", 1}};
  const auto payload = joinPayload("{\"h\":\"~\"}", "GET", "/user/app", params.dump());
  // Exactly three separators: the ones we put there.
  std::size_t count = 0;
  for (auto at = payload.find(kPayloadSeparator); at != std::string::npos;
       at = payload.find(kPayloadSeparator, at + 1)) {
    ++count;
  }
  EXPECT_EQ(count, 3u);
  // The body is the last field, so everything after the final separator must parse back to the
  // original parameters.
  const auto last = payload.rfind(kPayloadSeparator);
  EXPECT_EQ(Json::parse(payload.substr(last + kPayloadSeparator.size())), params);
  EXPECT_EQ(payload.substr(0, payload.find(kPayloadSeparator)), "{\"h\":\"\\u007e\"}");
  // The tilde follows an escaped backslash. Its replacement must start a new escape, so the parsed
  // value is still one backslash and a tilde.
  EXPECT_EQ(Json::parse(escapeTilde(R"({"a":"\\~"})"))["a"], "\\~");
}

}  // namespace
}  // namespace zvk::core
