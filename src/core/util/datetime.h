#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zvk::core {

class Datetime {
 public:
  // Current Unix time in whole seconds.
  static std::int64_t time();
  // Local wall-clock time as HH:mm:ss, a point and `digits` digits of the
  // second's fraction (0 gives "HH:mm:ss.").
  static std::string timeFormatted(int digits = 3);
  // The instant (Unix milliseconds) of a time the service sends. A time without
  // zone is the service's own zone, UTC+8 ("2026-01-01 08:00:05", "/" allowed,
  // hour, minute and second optional); one with "Z" or an offset is read as
  // ISO 8601. Nothing for blank, overlong (over 64 characters once trimmed) or
  // unreadable texts. Never throws.
  static std::optional<std::int64_t> parseServerTime(std::string_view text);
};

}  // namespace zvk::core
