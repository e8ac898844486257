#include "core/util/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zvk::core::text {
namespace {

TEST(TextTest, TrimCaseSplitJoin) {
  EXPECT_EQ(trim(" \t a b \r\n"), "a b");
  EXPECT_EQ(trim("   "), "");
  EXPECT_EQ(trimUnicode("\xEF\xBB\xBF# a\xE3\x80\x80 \xC2\xA0"), "# a");
  EXPECT_EQ(trimUnicode("\xE3\x80\x80"), "");
  EXPECT_EQ(trimUnicode("a\xE3\x80\x80" "b"), "a\xE3\x80\x80" "b");
  EXPECT_EQ(trim("\xEF\xBB\xBF" "a"), "\xEF\xBB\xBF" "a");
  EXPECT_EQ(toLower("AbC-Ü"), "abc-Ü");
  EXPECT_EQ(toUpper("domain-suffix"), "DOMAIN-SUFFIX");
  EXPECT_EQ(replaceAll("a──b──", "──", ""), "ab");
  EXPECT_EQ(split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(split("", ','), (std::vector<std::string>{""}));
  EXPECT_EQ(split("a::b::c", "::"), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(join({"x", "y", "z"}, ",", 1), "y,z");
  EXPECT_EQ(percentEncode("a-Z_0.~ +/\xE9\xA6\x99"), "a-Z_0.~%20%2B%2F%E9%A6%99");
}

TEST(TextTest, StrictIntegers) {
  EXPECT_EQ(parseInt("42"), 42);
  EXPECT_EQ(parseInt("-7"), -7);
  EXPECT_EQ(parseInt("+7"), 7);
  EXPECT_FALSE(parseInt(""));
  EXPECT_FALSE(parseInt("+"));
  EXPECT_FALSE(parseInt("++1"));
  EXPECT_FALSE(parseInt(" 1"));
  EXPECT_FALSE(parseInt("1x"));
  EXPECT_FALSE(parseInt("99999999999999999999"));
}

TEST(TextTest, LengthsAndCutsOnWholeCodePoints) {
  const std::string emoji = "\xF0\x9F\x98\x80";  // one code point, two UTF-16 units
  EXPECT_EQ(codePointCount("a香" + emoji), 3u);
  EXPECT_EQ(utf16Length("a香" + emoji), 4u);
  EXPECT_EQ(utf16Prefix("ab" + emoji + "c", 3), "ab");  // the emoji does not fit whole
  EXPECT_EQ(utf16Prefix("ab" + emoji + "c", 4), "ab" + emoji);
  EXPECT_EQ(utf16Prefix("香港", 1), "香");
  EXPECT_EQ(utf16Prefix("abc", 9), "abc");
  // Stray and cut-off bytes count one each and are cut between.
  EXPECT_EQ(codePointCount("\xFF\xE9\xA6"), 3u);
  EXPECT_EQ(utf16Prefix("\xFF\xE9\xA6", 1), "\xFF");
  EXPECT_TRUE(isValidUtf8("a香" + emoji));
  EXPECT_FALSE(isValidUtf8("a\xE9\xA6"));
  EXPECT_FALSE(isValidUtf8("\x80"));
  EXPECT_EQ(toValidUtf8("a\xE9\xA6" "b\xFF香"), "a\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD香");
}

// What a JSON writer refuses must not pass as UTF-8: a rule file with such
// bytes could be read but never saved.
TEST(TextTest, IllFormedSequencesAreReplaced) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"first three-byte form", "\xE0\xA0\x80", true},
      {"first four-byte form", "\xF0\x90\x80\x80", true},
      {"a surrogate", "\xED\xA0\x80", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x8F\xBF\xBF", false},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false},
      {"overlong two bytes", "\xC0\xAF", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(isValidUtf8(c.bytes), c.valid);
    const std::string cleaned = toValidUtf8("a" + c.bytes + "b");
    EXPECT_TRUE(isValidUtf8(cleaned));
    EXPECT_NO_THROW((void)nlohmann::json(cleaned).dump());
    if (c.valid) EXPECT_EQ(cleaned, "a" + c.bytes + "b");
  }
}

}  // namespace
}  // namespace zvk::core::text
