#include "core/util/json_parse.h"

#include <gtest/gtest.h>

#include <string>

namespace zvk::core {
namespace {

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(JsonDepth, OnlyBracketsOutsideStringsCount) {
  struct Case {
    std::string text;
    std::size_t limit;
    bool within;
  } cases[] = {
      {nested(3), 3, true},
      {nested(4), 3, false},
      {R"({"a":{"b":[1]}})", 3, true},
      {R"({"a":{"b":[[1]]}})", 3, false},
      {R"(["[[[[[[", "{{{{"])", 1, true},
      {R"(["\"[[[[", 1])", 1, true},     // an escaped quote does not end the string
      {R"(["\\", [[1]]])", 1, false},    // an escaped backslash does
      {"[]]]]][", 1, true},              // stray closers never lower the count below zero
      {"", 0, true},
  };
  for (const auto& c : cases) EXPECT_EQ(jsonDepthWithin(c.text, c.limit), c.within) << c.text;
}

TEST(JsonDepth, HostileNestingIsRefusedAndTheLimitStillParses) {
  EXPECT_TRUE(parseJson(nested(200000)).is_discarded());
  EXPECT_TRUE(parseJson("{\"code\":0,\"data\":" + nested(kMaxJsonDepth) + "}").is_discarded());
  const Json deepest = parseJson(nested(kMaxJsonDepth, "1"));
  ASSERT_FALSE(deepest.is_discarded());
  const Json copy = deepest;  // copying recursed without bound before the limit
  EXPECT_EQ(copy.dump(), nested(kMaxJsonDepth, "1"));
  EXPECT_TRUE(parseJson("{\"a\":").is_discarded());
}

}  // namespace
}  // namespace zvk::core
