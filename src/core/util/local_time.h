// A moment as the calendar shows it, in the local zone or in UTC; safe to
// call from any thread on every platform.
#pragma once

#include <ctime>
#include <optional>

namespace zvk::core {

// nullopt for a moment the platform cannot show (out of its range).
std::optional<std::tm> localTime(std::time_t seconds);
std::optional<std::tm> utcTime(std::time_t seconds);

}  // namespace zvk::core
