// Request parameters as the client sends them: a form carries every value as
// text, JSON and the sealed channels as numbers and booleans.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "nlohmann/json.hpp"

namespace zvk::standins {

// A whole number given as a number or as decimal text; nullopt otherwise.
std::optional<std::int64_t> intParam(const nlohmann::ordered_json& params, const char* key);
// true, 1, "true" or "1".
bool boolParam(const nlohmann::ordered_json& params, const char* key);
// A text parameter; numbers as their JSON text; empty when absent.
std::string textParam(const nlohmann::ordered_json& params, const char* key);

}  // namespace zvk::standins
