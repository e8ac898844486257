// The field selection of "/user/app": only the fields asked for, and the
// per-node loads in place of an unchanged node list.
#pragma once

#include "nlohmann/json.hpp"

namespace zvk::standins {

// params: the request's "fields" (comma-separated, empty for all) and "ngl_hash".
nlohmann::ordered_json selectAppFields(const nlohmann::ordered_json& data, const nlohmann::ordered_json& params);

}  // namespace zvk::standins
