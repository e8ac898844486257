/*
 * Reads the system clock and turns the service's time texts into Unix milliseconds.
 * parseServerTime trims the text and chooses between two regex readers: one for zone-less times,
 * one for ISO 8601 texts with a zone. Both hand their captured digit groups to utcMs as if the
 * time were UTC and then shift the result by the zone's offset. Unreadable input travels back as
 * nullopt, and parseServerTime turns exceptions into the same answer.
 */
#include "core/util/datetime.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

#include "core/util/local_time.h"
#include "core/util/regex.h"
#include "core/util/text.h"

namespace zvk::core {

namespace {

constexpr std::int64_t kServiceZoneOffsetMs = 8 * 3600 * 1000;

// An optional group that did not take part in the match arrives as "" and counts as 0, so a
// missing hour means midnight. stoll also reads the sign an ISO year may carry.
std::int64_t number(const std::string& digits) { return digits.empty() ? 0 : std::stoll(digits); }

// Unix milliseconds of a UTC date-time; out-of-range fields carry over into the
// next larger one, as the service's own date library reads them.
std::optional<std::int64_t> utcMs(std::int64_t year, std::int64_t month, std::int64_t day, std::int64_t hour,
                                  std::int64_t minute, std::int64_t second, std::int64_t millisecond) {
  const std::int64_t months = year * 12 + (month - 1);
  // Rounds down for negative counts too, so the remainder stays within 0 to 11. Month 13 of 2025
  // gives 24312 months, which is year 2026 with remainder 0, January.
  const std::int64_t wholeYears = months >= 0 ? months / 12 : (months - 11) / 12;
  // std::chrono::year holds only -32767 to 32767, while the ISO pattern lets through years of up
  // to six digits.
  if (wholeYears < -30000 || wholeYears > 30000) return std::nullopt;
  const auto firstOfMonth = std::chrono::year(static_cast<int>(wholeYears)) /
                            std::chrono::month(static_cast<unsigned>(months - wholeYears * 12 + 1)) /
                            std::chrono::day(1);
  // The day is added as a plain count, not checked against the month: 32 December lands on 1
  // January.
  const std::int64_t days = std::chrono::sys_days(firstOfMonth).time_since_epoch().count() + day - 1;
  return (((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + millisecond;
}

std::optional<std::int64_t> parseServiceZoneTime(const std::string& text) {
  static const Regex pattern(
      R"(^(\d{4})[/-](\d{1,2})[/-](\d{1,2})(?:\s+(\d{1,2})(?::(\d{1,2}))?(?::(\d{1,2}))?)?$)");
  const auto m = pattern.firstMatch(text);
  if (!m) return std::nullopt;
  const auto& g = *m;
  const auto ms = utcMs(number(g[1]), number(g[2]), number(g[3]), number(g[4]), number(g[5]), number(g[6]), 0);
  if (!ms) return std::nullopt;
  // Clocks in UTC+8 are ahead, so 08:00 there is 00:00 UTC and the offset is subtracted.
  return *ms - kServiceZoneOffsetMs;
}

std::optional<std::int64_t> parseIso(const std::string& text) {
  // The zone group sits inside the optional time group, so a date directly followed by a zone,
  // "2026-01-01Z", does not match.
  static const Regex pattern(
      R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
      R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)");
  const auto m = pattern.firstMatch(text);
  if (!m) return std::nullopt;
  const auto& g = *m;
  // Only reached for texts with a zone, so a zone-less match is unreadable here.
  if (g[8].empty()) return std::nullopt;
  // Digits past the milliseconds are cut, not rounded, which also keeps a long fraction from
  // overflowing the number.
  const std::string fraction = g[7].substr(0, 3);
  std::int64_t millisecond = number(fraction);
  // Scales short fractions: ".5" reads as 5 and becomes 500.
  for (std::size_t i = fraction.size(); i < 3; ++i) millisecond *= 10;
  auto ms = utcMs(number(g[1]), number(g[2]), number(g[3]), number(g[4]), number(g[5]), number(g[6]), millisecond);
  // Group 9, the sign, is set only for a numeric offset; after "Z" the value is UTC already.
  // "+0330" gives 210 minutes, 12,600,000 ms, to subtract.
  if (ms && !g[9].empty()) {
    const std::int64_t offset = (number(g[10]) * 60 + number(g[11])) * 60 * 1000;
    *ms += g[9] == "-" ? offset : -offset;
  }
  return ms;
}

}  // namespace

std::int64_t Datetime::time() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  // Rounds down before 1970 as well: -1 microsecond is second -1, where plain division would give
  // 0.
  return us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000);
}

std::string Datetime::timeFormatted(int digits) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(us / 1'000'000);
  const long micros = static_cast<long>(us % 1'000'000);
  const std::tm local = core::localTime(seconds).value_or(std::tm{});
  // yyyy-MM-dd HH:mm:ss.mmm[uuu], then characters 11 up to 20 + digits.
  char full[64];
  int n = std::snprintf(full, sizeof full, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros / 1000);
  // The microsecond digits are printed only when they are not zero, so the text may end after the
  // milliseconds.
  if (micros % 1000 != 0) n += std::snprintf(full + n, sizeof full - static_cast<size_t>(n), "%03ld", micros % 1000);
  std::string text(full, static_cast<size_t>(n));
  // Index 11 is the first digit of the hour and 20 the place after the point. The cap at the
  // text's size keeps a large `digits` from reaching past the end.
  const size_t end = std::min(text.size(), static_cast<size_t>(20 + (digits < 0 ? 0 : digits)));
  return text.substr(11, end - 11);
}

std::optional<std::int64_t> Datetime::parseServerTime(std::string_view raw) {
  try {
    const std::string text = text::trim(raw);
    if (text.empty() || text.size() > 64) return std::nullopt;
    // A sign must be followed by four digits or by hh:mm, so the "-01" that ends a plain date is
    // not taken for an offset.
    static const Regex zoneSuffix(R"(([+-]\d{2}:\d{2}|[+-]\d{4})$)");
    if (text.find('Z') == std::string::npos && !zoneSuffix.search(text)) return parseServiceZoneTime(text);
    if (auto instant = parseIso(text)) return instant;
    // The ISO pattern knows only dashes; a date with slashes gets a second try.
    std::string dashed = text;
    std::replace(dashed.begin(), dashed.end(), '/', '-');
    return parseIso(dashed);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace zvk::core
