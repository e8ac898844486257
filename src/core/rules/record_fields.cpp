/*
 * Turns loosely typed JSON members into integers, references or text, with 0, null or an empty
 * string where a value is missing or does not fit.
 */
#include "core/rules/record_fields.h"

#include <cmath>

#include "core/util/text.h"
#include "core/util/tools.h"

namespace zvk::core {

std::int64_t recordInt(const Json& value) {
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (value.is_number_unsigned()) {
    const auto v = value.get<std::uint64_t>();
    return v > static_cast<std::uint64_t>(INT64_MAX) ? 0 : static_cast<std::int64_t>(v);
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The bound keeps the cast inside the 64-bit range, as an out-of-range cast is undefined; -2.9
    // gives -2, and NaN or 1e19 gives 0.
    return std::isfinite(d) && std::fabs(d) < 9e18 ? static_cast<std::int64_t>(d) : 0;
  }
  if (value.is_string()) return text::parseInt(text::trimView(value.get_ref<const std::string&>())).value_or(0);
  return 0;
}

const Json& recordValue(const Json& map, std::string_view key) {
  // Static, so the reference for a missing member outlives the call; a found one depends on map
  // staying alive.
  static const Json null;
  if (!map.is_object()) return null;
  const auto it = map.find(key);
  return it == map.end() ? null : *it;
}

std::string recordText(const Json& map, std::string_view key) {
  const Json& value = recordValue(map, key);
  if (value.is_null()) return {};
  if (value.is_string()) return value.get<std::string>();
  return Tools::textOf(value);
}

}  // namespace zvk::core
