#include "core/util/datetime.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace zvk::core {

std::int64_t Datetime::time() {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  return us >= 0 ? us / 1'000'000 : -((-us + 999'999) / 1'000'000);
}

std::string Datetime::timeFormatted(int digits) {
  using namespace std::chrono;
  const auto us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(us / 1'000'000);
  const long micros = static_cast<long>(us % 1'000'000);
  std::tm local{};
  localtime_r(&seconds, &local);
  // yyyy-MM-dd HH:mm:ss.mmm[uuu], then characters 11 up to 20 + digits.
  char full[64];
  int n = std::snprintf(full, sizeof full, "%04d-%02d-%02d %02d:%02d:%02d.%03ld", local.tm_year + 1900,
                        local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, micros / 1000);
  if (micros % 1000 != 0) n += std::snprintf(full + n, sizeof full - static_cast<size_t>(n), "%03ld", micros % 1000);
  std::string text(full, static_cast<size_t>(n));
  const size_t end = std::min(text.size(), static_cast<size_t>(20 + (digits < 0 ? 0 : digits)));
  return text.substr(11, end - 11);
}

}  // namespace zvk::core
