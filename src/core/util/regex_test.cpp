/*
 * Checks the Regex wrapper where PCRE2's options decide the outcome (end anchor, ASCII classes,
 * UTF-8) and how groups and bad patterns are reported.
 */
#include "core/util/regex.h"

#include <gtest/gtest.h>

namespace zvk::core {
namespace {

TEST(RegexTest, SearchAnchorsAndLookAhead) {
  const Regex hash("^[0-9a-f]{16}$");
  EXPECT_TRUE(hash.search("0123456789abcdef"));
  EXPECT_FALSE(hash.search("0123456789abcdef\n"));  // "$" is the very end, as in ECMAScript
  EXPECT_FALSE(hash.search("0123456789ABCDEF"));
  const Regex token("\\b(?=[A-Za-z0-9_-]*[0-9])(?=[A-Za-z0-9_-]*[A-Za-z])[A-Za-z0-9_-]{24,}\\b");
  EXPECT_TRUE(token.search("key abcdefghijklmnopqrstuvwx1 end"));
  // 26 letters are long enough, but the first lookahead wants a digit.
  EXPECT_FALSE(token.search("abcdefghijklmnopqrstuvwxyz"));
  EXPECT_TRUE(Regex("^a", {.caseless = true}).search("Abc"));
  EXPECT_FALSE(Regex("^a").search("\xff"));  // invalid UTF-8 never matches
  EXPECT_FALSE(Regex("^\\d+$").search("١٢"));   // \d is ASCII, as in ECMAScript
  // The character takes three bytes, yet "." matches it as one.
  EXPECT_TRUE(Regex("^.$").search("港"));
}

TEST(RegexTest, GroupsAndCompileErrors) {
  // The first dash is followed by "h", so the match begins at the last one.
  const auto groups = Regex("-(\\d+)$").firstMatch("hk-hk01-123");
  ASSERT_TRUE(groups);
  EXPECT_EQ((*groups)[1], "123");
  EXPECT_FALSE(Regex("x(y)?z").firstMatch("abc"));
  // A group that took no part is present and empty.
  EXPECT_EQ((*Regex("x(y)?z").firstMatch("xz"))[1], "");
  EXPECT_FALSE(Regex::compiles("(unclosed"));
  EXPECT_FALSE(Regex::compiles("[abc"));
  EXPECT_THROW(Regex("(x"), RegexError);
}

}  // namespace
}  // namespace zvk::core
