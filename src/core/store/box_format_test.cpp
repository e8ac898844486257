#include "core/store/box_format.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace zvk::core::box {
namespace {

Bytes textFrame(std::string_view key, std::optional<std::string_view> value) {
  Bytes out;
  appendTextFrame(out, key, value);
  return out;
}

// Wraps key-and-value bytes into a frame with a correct length and checksum.
Bytes rawFrame(const Bytes& body) {
  Bytes frame;
  const auto length = static_cast<std::uint32_t>(body.size() + 8);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  frame.insert(frame.end(), body.begin(), body.end());
  const auto crc = crc32(frame);
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
  return frame;
}

TEST(BoxFormat, OneTextPairIsTheSeventeenByteFrame) {
  const Bytes expected = {0x11, 0x00, 0x00, 0x00, 0x01, 0x01, 0x6B, 0x04, 0x01,
                          0x00, 0x00, 0x00, 0x76, 0xB0, 0x8A, 0x12, 0x2B};
  EXPECT_EQ(textFrame("k", "v"), expected);
  auto frame = readFrame(expected, 0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(std::get<std::string>(frame->key), "k");
  EXPECT_EQ(*frame->value, "v");
  EXPECT_EQ(frame->length, 17u);
}

TEST(BoxFormat, DeleteFrameHasNoValue) {
  auto bytes = textFrame("键", std::nullopt);
  EXPECT_EQ(bytes.size(), 4u + 2 + 3 + 4);
  auto frame = readFrame(bytes, 0);
  ASSERT_TRUE(frame);
  EXPECT_FALSE(frame->value);
}

TEST(BoxFormat, BadFramesAreReportedNotThrown) {
  auto good = textFrame("k", "v");
  auto flipped = good;
  flipped[12] ^= 0x01;
  Bytes seven = rawFrame({0x01, 0x00});  // L = 10 with a good checksum; then force L = 7
  seven[0] = 7;
  struct Case {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"three bytes", {0x11, 0x00, 0x00}},
      {"torn", Bytes(good.begin(), good.end() - 1)},
      {"checksum", flipped},
      {"length seven", seven},
  };
  for (const auto& c : cases) EXPECT_FALSE(readFrame(c.bytes, 0)) << c.name;
}

TEST(BoxFormat, FrameContentErrorsAreFrameErrorsButUnknownTypesAreNot) {
  auto frameError = [](const Bytes& body) {
    try {
      readFrame(rawFrame(body), 0);
    } catch (const BoxError& e) {
      return std::optional<bool>(e.frameError());
    }
    return std::optional<bool>();
  };
  EXPECT_EQ(frameError({0x02, 0x00}), true);                          // key kind 2
  EXPECT_EQ(frameError({0x01, 0x05, 'a'}), true);                     // key runs past the frame
  EXPECT_EQ(frameError({0x01, 0x01, 'k', 0x04, 0x09, 0, 0, 0}), true);  // value runs past
  EXPECT_EQ(frameError({0x01, 0x01, 0xFF}), true);                    // malformed UTF-8
  EXPECT_EQ(frameError({0x01, 0x01, 'k', 0x0C}), false);              // type 12: not read here
}

TEST(BoxFormat, OlderValueKindsDecode) {
  auto value = [](const Bytes& data) {
    Bytes body = {0x01, 0x01, 'k'};
    body.insert(body.end(), data.begin(), data.end());
    return *readFrame(rawFrame(body), 0)->value;
  };
  const Bytes two = {0, 0, 0, 0, 0, 0, 0, 0x40};  // 2.0 little-endian
  const Bytes twoPointNine = {0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0x07, 0x40};
  EXPECT_TRUE(value({0x00}).is_null());
  EXPECT_EQ(value([&] { Bytes b = {0x01}; b.insert(b.end(), twoPointNine.begin(), twoPointNine.end()); return b; }()), 2);
  EXPECT_EQ(value([&] { Bytes b = {0x02}; b.insert(b.end(), two.begin(), two.end()); return b; }()), 2.0);
  EXPECT_EQ(value({0x03, 0x02}), true);
  EXPECT_EQ(value({0x05, 2, 0, 0, 0, 7, 9}), Json::array({7, 9}));
  EXPECT_EQ(value({0x09, 1, 0, 0, 0, 1, 0, 0, 0, 'x'}), Json::array({"x"}));
  // map {"a": [true]} and map {1: null}: keys of other kinds become text
  EXPECT_EQ(value({0x0B, 1, 0, 0, 0, 0x04, 1, 0, 0, 0, 'a', 0x0A, 1, 0, 0, 0, 0x03, 1}), Json({{"a", {true}}}));
  EXPECT_EQ(value({0x0B, 1, 0, 0, 0, 0x03, 1, 0x00}), Json({{"true", nullptr}}));
}

TEST(BoxFormat, FramesTheReaderWouldRefuseAreNotWritten) {
  Bytes out;
  EXPECT_THROW(appendTextFrame(out, std::string(256, 'a'), "v"), std::invalid_argument);
  EXPECT_THROW(appendTextFrame(out, "k", std::string_view("\xFF\xFE")), std::invalid_argument);
  EXPECT_THROW(appendTextFrame(out, "\xE4\xBD", std::nullopt), std::invalid_argument);
  EXPECT_TRUE(out.empty());
  EXPECT_NO_THROW(appendTextFrame(out, std::string(255, 'a'), "v"));
}

TEST(BoxFormat, Utf8Validation) {
  EXPECT_TRUE(validUtf8("你好, Zevkaro"));
  EXPECT_FALSE(validUtf8("\xC0\xAF"));          // overlong
  EXPECT_FALSE(validUtf8("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(validUtf8("\xE4\xBD"));          // cut short
  // Across the eight-byte words and the overlapping last word.
  EXPECT_TRUE(validUtf8(R"({"node_id":12345,"name":"节点 12345"})"));
  EXPECT_TRUE(validUtf8("abcdefg节"));
  EXPECT_TRUE(validUtf8("abcdefgh\xF0\x9F\x98\x80xyz"));
  EXPECT_FALSE(validUtf8("abcdefghijklm\xE4\xBD"));
  EXPECT_FALSE(validUtf8("abcdefghijklmno\x80"));
  EXPECT_FALSE(validUtf8("abc节defghij\xF4\x90\x80\x80"));  // past U+10FFFF
  // Characters with four bytes left are read as one word, texts of 16 bytes
  // and more 16 at a time: the same answers alone, across a 16-byte step and
  // at its end.
  for (const auto& [text, valid] : std::initializer_list<std::pair<std::string_view, bool>>{
           {"\xE0\xA0\x80" "abc", true},   {"\xE0\x9F\xBF" "abc", false},  // U+0800, overlong below it
           {"\xED\x9F\xBF" "abc", true},   {"\xED\xA0\x80" "abc", false},  // below the surrogates, the first
           {"\xEF\xBF\xBF" "abc", true},   {"\xC2\x80" "abc", true},        // U+FFFF, U+0080
           {"\xC1\xBF" "abc", false},       {"\xC2\xC0" "abc", false},      // overlong pair, bad continuation
           {"\xF0\x90\x80\x80" "a", true}, {"\xF0\x8F\xBF\xBF" "a", false},  // U+10000, overlong below it
           {"\xF4\x8F\xBF\xBF" "a", true}, {"\xF4\x90\x80\x80" "a", false},  // U+10FFFF, past it
           {"\xF5\x80\x80\x80" "a", false}, {"\xE4\xBD\xA0\x80", false},  // no such lead, a stray continuation
           {"\x80" "abcd", false},           {"\xE4\xBD" "xab", false}}) {
    for (const std::string_view ahead : {"", "abcdefghijklmn", "abcdefghijklmnop"}) {
      EXPECT_EQ(validUtf8(std::string(ahead) + std::string(text)), valid) << ahead << text;
      EXPECT_EQ(validUtf8(std::string(ahead) + std::string(text) + "qrstuvwxyz0123456"), valid) << ahead << text;
    }
  }
}

// The quick read of an open takes exactly the text frames readFrameView reads,
// with the same key, value and length, and leaves every other frame to it.
TEST(BoxFormat, QuickTextReadAgreesWithTheFullRead) {
  auto flipped = textFrame("k", "v");
  flipped[12] ^= 0x01;
  const Bytes frames[] = {
      textFrame("k", "v"),
      textFrame("键", std::nullopt),
      textFrame(std::string(255, 'a'), std::string(300, 'b')),
      rawFrame({0x01, 0x01, 'k', 0x04, 0x01, 0, 0, 0, 'v', 'x'}),  // a byte after the value
      rawFrame({0x00, 1, 0, 0, 0, 0x04, 1, 0, 0, 0, 'v'}),          // integer key
      rawFrame({0x01, 0x01, 'k', 0x03, 0x01}),                       // a value of another kind
      rawFrame({0x01, 0x05, 'a'}),                                   // key runs past the frame
      rawFrame({0x01, 0x01, 'k', 0x04, 0x09, 0, 0, 0}),              // value runs past
      rawFrame({0x01, 0x01, 'k', 0x04, 0x01, 0}),                    // value length cut short
      rawFrame({0x01, 0x01, 0xFF}),                                  // malformed UTF-8 key
      rawFrame({0x01, 0x01, 'k', 0x04, 0x01, 0, 0, 0, 0xC0}),        // malformed UTF-8 value
      rawFrame({0x01}),
      flipped,
  };
  for (const Bytes& bytes : frames) {
    std::optional<FrameView> full;
    try {
      full = readFrameView(bytes, 0);
    } catch (const BoxError&) {
    }
    TextFrameView quick;
    const bool taken = readTextFrame(bytes, 0, quick);
    const auto* key = full ? std::get_if<std::string_view>(&full->key) : nullptr;
    const bool textValue = full && !std::holds_alternative<Json>(full->value);
    ASSERT_EQ(taken, key != nullptr && textValue) << bytes.size();
    if (!taken) continue;
    EXPECT_EQ(quick.key, *key);
    EXPECT_EQ(quick.length, full->length);
    const auto* value = std::get_if<std::string_view>(&full->value);
    EXPECT_EQ(quick.value.has_value(), value != nullptr);
    if (value) {
      EXPECT_EQ(*quick.value, *value);
    }
  }
}

}  // namespace
}  // namespace zvk::core::box
