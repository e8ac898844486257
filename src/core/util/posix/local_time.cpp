/*
 * Converts through localtime_r and gmtime_r, which fill the caller's own tm instead of a shared
 * static one, and maps their null result to nullopt.
 */
#include "core/util/local_time.h"

namespace zvk::core {

std::optional<std::tm> localTime(std::time_t seconds) {
  std::tm out{};
  if (!localtime_r(&seconds, &out)) return std::nullopt;
  return out;
}

std::optional<std::tm> utcTime(std::time_t seconds) {
  std::tm out{};
  if (!gmtime_r(&seconds, &out)) return std::nullopt;
  return out;
}

}  // namespace zvk::core
