/*
 * Checks the reader's limits from both sides, the writer's canonical order, and the lookup and
 * shape helpers. Cases feed text through parses(), which reports only acceptance, or through
 * roundTrip(), which parses and serialises again so that one string comparison covers reader and
 * writer together. The key, depth, count and length tests build their input at the last accepted
 * size and one step beyond.
 */
#include "coresvc/json/json.h"

#include <gtest/gtest.h>

namespace zvk::coresvc {
namespace {

bool parses(std::string_view text) {
  JsonValue v;
  return json_parse(text, v);
}

std::string roundTrip(std::string_view text) {
  JsonValue v;
  // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value;
  // after a failure the partial value is still serialised.
  EXPECT_TRUE(json_parse(text, v)) << text;
  return json_serialize(v);
}

// nested(2, "1") gives "[[1]]"; with no inner text the innermost array is empty.
std::string nested(int depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonReader, NumbersAreShortUnsignedIntegers) {
  // Ten digits are one too many, and null is refused although the model has a kind for it.
  for (const char* bad : {"null", "-1", "1.5", "1e3", "0123", "1234567890", "", " "}) {
    EXPECT_FALSE(parses(bad)) << bad;
  }
  for (const char* good : {"0", "123456789", "true", "false", "\"\"", "{}", "[]"}) {
    EXPECT_TRUE(parses(good)) << good;
  }
}

TEST(JsonReader, RefusesDuplicateKeysAndTrailingCommas) {
  for (const char* bad : {R"({"a":1,"a":2})", R"({"a":1,})", "[1,]", "[,]", R"({"a"})", R"({"a":})",
                          R"({1:2})", "[1 2]", "truex", "[12a]", "{", "[", "\"abc"}) {
    EXPECT_FALSE(parses(bad)) << bad;
  }
}

TEST(JsonReader, KeysAreAtMost64Bytes) {
  EXPECT_TRUE(parses("{\"" + std::string(64, 'k') + "\":1}"));
  EXPECT_FALSE(parses("{\"" + std::string(65, 'k') + "\":1}"));
}

TEST(JsonReader, OnlyThreeEscapesAndNoRawControlBytes) {
  EXPECT_FALSE(parses(R"("\u0041")"));
  EXPECT_FALSE(parses(R"("\n")"));
  EXPECT_FALSE(parses("\"a\tb\""));
  // The text stops right after the backslash, so there is no escaped character to read.
  EXPECT_FALSE(parses("\"a\\"));
  // An escaped slash is accepted but written back bare.
  EXPECT_EQ(roundTrip(R"("a\/b")"), R"("a/b")");
  EXPECT_EQ(roundTrip(R"("q\"\\")"), R"("q\"\\")");
}

TEST(JsonReader, ValidatesUtf8ByteByByte) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {
      {"\xC0\x80", false},          // overlong NUL
      {"\xC1\xBF", false},          // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xE0\x9F\xBF", false},      // overlong three-byte form
      {"\xF0\x8F\xBF\xBF", false},  // overlong four-byte form
      {"\xF5\x80\x80\x80", false},
      {"\x80", false},      // lone continuation
      {"\xE4\xB8", false},  // cut short
      {"\xC3\x28", false},  // bad continuation
      {"\xF0\x9F\x98\x80", true},
      {"\xE4\xB8\xAD\xE6\x96\x87", true},
      {"\xF4\x8F\xBF\xBF", true},
      {"\xED\x9F\xBF", true},
  };
  for (const auto& c : cases) {
    std::string doc = "\"" + c.bytes + "\"";
    EXPECT_EQ(parses(doc), c.ok) << testing::PrintToString(c.bytes);
    // Without the closing quote even the valid sequences must fail.
    EXPECT_FALSE(parses("\"" + c.bytes)) << "unterminated";
  }
  EXPECT_EQ(roundTrip("\"\xF0\x9F\x98\x80\""), "\"\xF0\x9F\x98\x80\"");
}

TEST(JsonReader, DepthLimit) {
  EXPECT_TRUE(parses(nested(25)));
  EXPECT_FALSE(parses(nested(26)));
  // The number sits one level below the innermost array: inside 25 arrays it is at level 25,
  // inside 24 at level 24, the deepest allowed.
  EXPECT_FALSE(parses(nested(25, "1")));
  EXPECT_TRUE(parses(nested(24, "1")));
  // Deeply hostile input fails without exhausting the stack.
  EXPECT_FALSE(parses(std::string(1000000, '[')));
  // Fails at the second character already, since a key must start with a quote; the depth limit
  // plays no part.
  EXPECT_FALSE(parses(std::string(100000, '{')));
}

TEST(JsonReader, ValueCountLimit) {
  auto arrayOf = [](std::size_t n) {
    std::string s = "[";
    for (std::size_t i = 0; i < n; ++i) s += i ? ",1" : "1";
    return s + "]";
  };
  // The array counts as a value too: 119999 numbers and the array make exactly 120000.
  EXPECT_TRUE(parses(arrayOf(119999)));
  EXPECT_FALSE(parses(arrayOf(120000)));
}

TEST(JsonReader, TrailingWhitespaceOnly) {
  EXPECT_TRUE(parses(" {\"a\" : [ 1 , true ] }\r\n\t "));
  EXPECT_FALSE(parses("{} x"));
  EXPECT_FALSE(parses("{}{}"));
}

TEST(JsonReader, TextLengthLimit) {
  std::string big(JsonLimits::maxText, ' ');
  big[0] = '1';
  EXPECT_TRUE(parses(big));
  big.push_back(' ');
  EXPECT_FALSE(parses(big));
}

TEST(JsonWriter, SortsMembersAndDropsWhitespace) {
  EXPECT_EQ(roundTrip(R"({"b":1,"a":[true,"x"]})"), R"({"a":[true,"x"],"b":1})");
  // Capital B (0x42) sorts before a (0x61), and a before ab because it is its prefix.
  EXPECT_EQ(roundTrip(R"({"ab":1,"a":2,"B":3})"),
            R"({"B":3,"a":2,"ab":1})");
  // Bytes at and above 0x80 sort after ASCII.
  EXPECT_EQ(roundTrip("{\"\xC3\xA9\":1,\"z\":2}"), "{\"z\":2,\"\xC3\xA9\":1}");
  EXPECT_EQ(roundTrip(R"({"x":{"d":1,"c":{"b":2,"a":3}}})"), R"({"x":{"c":{"a":3,"b":2},"d":1}})");
}

TEST(JsonModel, LookupsNeverChangeTheValue) {
  JsonValue v;
  ASSERT_TRUE(json_parse(R"({"s":"text","o":{}})", v));
  // Looking up a key in a string gives the shared null, so chained lookups need no checks between
  // them.
  EXPECT_TRUE(json_member(json_member(v, "s"), "x").isNull());
  EXPECT_TRUE(json_member(v, "absent").isNull());
  EXPECT_FALSE(json_has_member(v, "absent"));
  EXPECT_EQ(json_serialize(v), R"({"o":{},"s":"text"})");
}

TEST(JsonModel, ShapeTests) {
  JsonValue v;
  ASSERT_TRUE(json_parse(R"({"a":1,"b":["x",2]})", v));
  EXPECT_TRUE(has_only_keys(v, {"a", "b", "c"}));
  EXPECT_FALSE(has_only_keys(v, {"a"}));
  EXPECT_TRUE(is_flat_object(v, {"a", "b"}));
  JsonValue empty = JsonValue::object();
  EXPECT_TRUE(has_only_keys(empty, {}));
  EXPECT_FALSE(has_only_keys(JsonValue::string("x"), {"a"}));
  // v is reused on each round, which relies on json_parse clearing it first.
  for (const char* notFlat : {R"({"a":{}})", R"({"a":[true]})", R"({"a":[[]]})", R"({"a":[{}]})"}) {
    ASSERT_TRUE(json_parse(notFlat, v));
    EXPECT_FALSE(is_flat_object(v, {"a"})) << notFlat;
  }
}

}  // namespace
}  // namespace zvk::coresvc
