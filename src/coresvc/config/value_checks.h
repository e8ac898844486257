// Small value checks shared by the configuration check.
#pragma once

#include <cstdint>
#include <string_view>

#include "coresvc/json/json.h"

namespace zvk::coresvc {

// 1..65535 for 1 to 5 digits without a leading zero; 0 when not a port.
uint32_t parse_port(std::string_view text);
// A string of 1 to 253 bytes of letters, digits, '.', ':' and '-'.
bool check_host(const JsonValue& value);
bool is_one_of(const JsonValue& value, KeyList texts);
// "100ms".."5000ms", "1s".."5s", "1.5s", "0.25s"...: 100 to 5000 ms.
bool check_duration(const JsonValue& value);

}  // namespace zvk::coresvc
