#include "core/util/unicode_lower.h"

#include <gtest/gtest.h>

#include <utility>

namespace zvk::core::text {
namespace {

TEST(UnicodeLowerTest, MapsEveryScriptAndLeavesMalformedBytes) {
  const std::pair<const char*, const char*> cases[] = {
      {"ÉTATS-UNIS", "états-unis"},
      {"ΣΊΣΥΦΟΣ", "σίσυφοσ"},  // the simple mapping has no final sigma
      {"ДЕШЁВО", "дешёво"},
      {"Ǆ ǅ", "ǆ ǆ"},
      {"\xE2\x84\xAA", "k"},  // Kelvin sign
      {"İ", "i"},
      {"ȺⱯ", "ⱥɐ"},  // longer and shorter in UTF-8
      {"𐐀𞤀", "𐐨𞤢"},
      {"中文 ABC", "中文 abc"},
      {"\xFF" "A\xC3", "\xFF" "a\xC3"},  // malformed bytes stay
      {"\xED\xA0\x80" "B", "\xED\xA0\x80" "b"},  // an encoded surrogate is malformed
  };
  for (const auto& [text, lower] : cases) EXPECT_EQ(toLowerUnicode(text), lower) << text;
}

}  // namespace
}  // namespace zvk::core::text
