/*
 * Checks Datetime::parseServerTime with tables of texts and expected instants, one table for
 * zone-less times and one for times with a zone. Most of the accepted texts are spellings of the
 * same instant, kInstant, so a wrong offset or field shows as a difference in milliseconds.
 */
#include "core/util/datetime.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace zvk::core {
namespace {

// 2026-01-01T00:01:30Z
constexpr std::int64_t kInstant = 1'767'225'690'000;

// The instant is 08:01:30 on the service's clock. The bare date means midnight there, hence the
// expected value 8 hours and 90 seconds earlier.
TEST(ServerTimeTest, ZonelessTimesAreTheServicesZone) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"2026-01-01 08:01:30", kInstant},
      {"  2026/1/1   8:1:30 ", kInstant},
      {"2026-01-01 08:01", kInstant - 30'000},
      {"2026-01-01", kInstant - 8 * 3'600'000 - 90'000},
      {"2025-12-32 08:01:30", kInstant},  // a day past the month's end carries over
      {"2026-01-01T08:01:30", std::nullopt},
      {"2026-01-01 08:01:30.5", std::nullopt},
      {"01/01/2026", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"tomorrow", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Datetime::parseServerTime(text), expected) << text;
}

// Covers offsets with and without a colon and on both sides of UTC; with -04:00 the local date is
// still the day before.
TEST(ServerTimeTest, TimesWithAZoneAreIso) {
  const std::pair<std::string, std::optional<std::int64_t>> cases[] = {
      {"2026-01-01T00:01:30Z", kInstant},
      {"2026-01-01T00:01:30.250Z", kInstant + 250},
      {"2026-01-01 08:01:30+08:00", kInstant},
      {"2026-01-01T03:31:30+0330", kInstant},
      {"2025-12-31T20:01:30-04:00", kInstant},
      {"2026/01/01 08:01:30+08:00", kInstant},
      {"2026-01-01Z", std::nullopt},
      {"Z", std::nullopt},
      {"next week +08:00", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Datetime::parseServerTime(text), expected) << text;
  const std::string padded = "2026-01-01T00:01:30.250" + std::string(37, '0') + "Z";
  ASSERT_EQ(padded.size(), 61u);
  EXPECT_EQ(Datetime::parseServerTime(padded), kInstant + 250);
  // 23 characters, 41 zeros and the "Z" make 65, one over the limit.
  EXPECT_EQ(Datetime::parseServerTime(padded.substr(0, 23) + std::string(41, '0') + "Z"), std::nullopt);
  // Blanks around a valid time do not count against the limit.
  EXPECT_EQ(Datetime::parseServerTime("   " + padded + "   "), kInstant + 250);
}

}  // namespace
}  // namespace zvk::core
