// The C runtime's _s forms: its localtime and gmtime share one buffer
// between threads, and the _r forms exist only in posix mode.
#include "core/util/local_time.h"

namespace zvk::core {

std::optional<std::tm> localTime(std::time_t seconds) {
  std::tm out{};
  if (localtime_s(&out, &seconds) != 0) return std::nullopt;
  return out;
}

std::optional<std::tm> utcTime(std::time_t seconds) {
  std::tm out{};
  if (gmtime_s(&out, &seconds) != 0) return std::nullopt;
  return out;
}

}  // namespace zvk::core
