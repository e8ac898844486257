// Lenient reads of the members of outside maps (server answers, rules,
// nodes): what a missing, null or mistyped member counts as. Nothing here
// throws; a value of the wrong kind reads as the default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::core::field {

// The member of a map, or null when the map has no such member (or is no map).
const Json& member(const Json& map, std::string_view key);

// A value's text form: text as it is, integers in decimal, doubles in their
// shortest round-trip form with at least one fraction digit (1.0), booleans
// as true or false, null as "null", maps and lists as JSON.
std::string textOf(const Json& value);
// The member's text form; the default when it is missing or null.
std::string text(const Json& map, std::string_view key, std::string_view def = {});
// Only a text member; "" for anything else.
std::string string(const Json& map, std::string_view key);

// Integers as they are, doubles truncated toward zero, decimal text (blanks
// around it allowed) parsed the same way; none for anything else, NaN,
// infinities and values beyond 64 bits.
std::optional<std::int64_t> toInt(const Json& value);
inline std::int64_t integer(const Json& map, std::string_view key, std::int64_t def = 0) {
  return toInt(member(map, key)).value_or(def);
}
// Only an integer member (no doubles, no text).
std::optional<std::int64_t> wholeNumber(const Json& map, std::string_view key);
// A finite number or decimal text; none otherwise.
std::optional<double> number(const Json& map, std::string_view key);
// True only for the boolean true.
bool isTrue(const Json& map, std::string_view key);

}  // namespace zvk::core::field
