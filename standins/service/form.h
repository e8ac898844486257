// Query strings and form bodies as the stand-in reads them.
#pragma once

#include <string>
#include <string_view>

#include "nlohmann/json.hpp"

namespace zvk::standins {

std::string percentDecode(std::string_view text);
// "a=1&b=x" -> {"a": "1", "b": "x"} (all values texts).
nlohmann::ordered_json parseForm(std::string_view text);

}  // namespace zvk::standins
