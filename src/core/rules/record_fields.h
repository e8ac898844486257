// Lenient reads of record members (rules, nodes): what a missing, null or
// mistyped member counts as.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::core {

// Integers as they are, floats truncated, decimal text (trimmed) parsed; 0 otherwise.
std::int64_t recordInt(const Json& value);
// The member of a map, or null when the map has no such member (or is no map).
const Json& recordValue(const Json& map, std::string_view key);
// The member's text form; "" when it is missing or null.
std::string recordText(const Json& map, std::string_view key);
inline std::int64_t recordIntMember(const Json& map, std::string_view key) { return recordInt(recordValue(map, key)); }
// True only for the boolean true.
inline bool recordIsTrue(const Json& map, std::string_view key) {
  const Json& value = recordValue(map, key);
  return value.is_boolean() && value.get<bool>();
}

}  // namespace zvk::core
