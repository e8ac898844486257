/*
 * Formats a wall time for answer data and builds JSON answers padded to a wanted size;
 * Fault::parse uses the unpadded size as its lower limit.
 */
#include "diagnosis_answers.h"

#include <chrono>
#include <cstdio>

namespace zvk::standins {

std::string serviceZoneTimeText(std::int64_t wallMs) {
  using namespace std::chrono;
  // The eight hours go in before the split into day and time, so the date rolls over too: 16:00:05
  // UTC on 31 December prints as 00:00:05 on 1 January.
  const sys_seconds instant{floor<seconds>(milliseconds(wallMs)) + hours(8)};
  const auto day = floor<days>(instant);
  const year_month_day date{day};
  const hh_mm_ss time{instant - day};
  // Room for any value of the fields, so the compiler sees no truncation.
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02ld:%02ld:%02ld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long>(time.hours().count()), static_cast<long>(time.minutes().count()),
                static_cast<long>(time.seconds().count()));
  return text;
}

nlohmann::ordered_json withServerTime(std::int64_t wallMs, nlohmann::ordered_json data) {
  if (wallMs != 0) data["app_image_text_data"]["server_time"] = serviceZoneTimeText(wallMs);
  return data;
}

std::string answerOfLength(int code, int length) {
  const std::string head =
      R"({"code":)" + std::to_string(code) + R"(,"data":)" + (code == 0 ? "{}" : "null") + R"(,"message":")";
  const std::string tail = R"("})";
  // For code 0, head and tail take 31 + 2 characters, so a length of 40 adds seven x and 33 or
  // less adds none.
  const auto padding = length - static_cast<int>(head.size() + tail.size());
  return head + std::string(padding > 0 ? static_cast<std::size_t>(padding) : 0, 'x') + tail;
}

}  // namespace zvk::standins
