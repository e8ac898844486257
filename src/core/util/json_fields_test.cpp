/*
 * Feeds a table of JSON values through the readers in core::field and compares each result with
 * the row's expected columns. Each row is a one-member map under the key "v", apart from the one
 * that lacks the key. A second test passes values that are not maps at all and expects defaults.
 */
#include "core/util/json_fields.h"

#include <gtest/gtest.h>

#include <limits>

namespace zvk::core {
namespace {

// Each value under key "v" read every way: what an outside map may hold and
// what each reader makes of it.
TEST(JsonFields, EveryKindOfValueReadEveryWay) {
  using I = std::optional<std::int64_t>;
  using D = std::optional<double>;
  // nullopt converts to both optional types, so one name serves the integer and the double
  // columns.
  const auto none = std::nullopt;
  struct Case {
    // Shown by SCOPED_TRACE, so a failing check names its row.
    const char* what;
    Json map;
    std::string text;    // default "-"
    std::string string;  // text members only
    // Expected from toInt, and from integer() too, where none turns into the default.
    I integer;
    // Stricter than the column before: 3.0 and " 42 " have an integer reading but no whole one.
    I whole;
    // Compared exactly. The literal for int64 max rounds to the same double as the reader's own
    // conversion does, so the row still matches.
    D number;
    bool isTrue;
  };
  // An object without the key, as opposed to the row whose "v" is null; both must read alike.
  const Json missing = Json::object();
  const Case cases[] = {
      {"text", {{"v", "abc"}}, "abc", "abc", none, none, none, false},
      {"empty text", {{"v", ""}}, "", "", none, none, none, false},
      {"number as text", {{"v", " 42 "}}, " 42 ", " 42 ", 42, none, 42.0, false},
      {"negative as text", {{"v", "-7"}}, "-7", "-7", -7, none, -7.0, false},
      {"fraction as text", {{"v", "12.75"}}, "12.75", "12.75", 12, none, 12.75, false},
      {"text that is no number", {{"v", "12abc"}}, "12abc", "12abc", none, none, none, false},
      {"hex text", {{"v", "0x10"}}, "0x10", "0x10", none, none, none, false},
      {"integer", {{"v", 42}}, "42", "", 42, 42, 42.0, false},
      {"double", {{"v", -2.9}}, "-2.9", "", -2, none, -2.9, false},
      {"whole double", {{"v", 3.0}}, "3.0", "", 3, none, 3.0, false},
      {"true", {{"v", true}}, "true", "", none, none, none, true},
      {"false", {{"v", false}}, "false", "", none, none, none, false},
      {"null", {{"v", nullptr}}, "-", "", none, none, none, false},
      {"missing", missing, "-", "", none, none, none, false},
      {"list", {{"v", Json::array({1})}}, "[1]", "", none, none, none, false},
      {"map", {{"v", Json{{"a", 1}}}}, "{\"a\":1}", "", none, none, none, false},
      {"int64 max", {{"v", INT64_MAX}}, "9223372036854775807", "", INT64_MAX, INT64_MAX, 9223372036854775807.0, false},
      {"beyond int64", {{"v", std::uint64_t{18446744073709551615u}}}, "18446744073709551615", "", none, none,
       18446744073709551615.0, false},
      {"huge double", {{"v", 1e300}}, "1e+300", "", none, none, 1e300, false},
      {"huge number as text", {{"v", "99999999999999999999"}}, "99999999999999999999", "99999999999999999999", none,
       none, 1e20, false},
      {"infinite text", {{"v", "inf"}}, "inf", "inf", none, none, none, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(field::text(c.map, "v", "-"), c.text);
    EXPECT_EQ(field::string(c.map, "v"), c.string);
    EXPECT_EQ(field::toInt(field::member(c.map, "v")), c.integer);
    // No row expects -1 as its integer, so the default cannot be mistaken for a value that was
    // read.
    EXPECT_EQ(field::integer(c.map, "v", -1), c.integer.value_or(-1));
    EXPECT_EQ(field::wholeNumber(c.map, "v"), c.whole);
    EXPECT_EQ(field::number(c.map, "v"), c.number);
    EXPECT_EQ(field::isTrue(c.map, "v"), c.isTrue);
  }
}

TEST(JsonFields, ANonMapHasNoMembers) {
  // A null, a text equal to the key, a list and a number. The list holds a map that does have "v",
  // which shows that lookups do not descend into elements.
  for (const Json& notAMap : {Json(), Json("v"), Json::array({Json{{"v", 1}}}), Json(5)}) {
    SCOPED_TRACE(notAMap.dump());
    EXPECT_TRUE(field::member(notAMap, "v").is_null());
    EXPECT_EQ(field::text(notAMap, "v", "d"), "d");
    EXPECT_EQ(field::integer(notAMap, "v", 9), 9);
    EXPECT_FALSE(field::isTrue(notAMap, "v"));
  }
}

}  // namespace
}  // namespace zvk::core
