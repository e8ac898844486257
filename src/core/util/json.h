// Records that cross subsystems are JSON objects that keep their key order.
#pragma once

#include <nlohmann/json.hpp>

namespace zvk {
using Json = nlohmann::ordered_json;
}  // namespace zvk
