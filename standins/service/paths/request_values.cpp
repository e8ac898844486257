/*
 * Reads one parameter at a time from a request's JSON, giving an empty result when the parameters
 * are no object or lack the key.
 */
#include "service/paths/request_values.h"

#include <charconv>

namespace zvk::standins {

std::optional<std::int64_t> intParam(const nlohmann::ordered_json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return std::nullopt;
  const auto& value = params[key];
  if (value.is_number_integer()) return value.get<std::int64_t>();
  if (!value.is_string()) return std::nullopt;
  const auto& text = value.get_ref<const std::string&>();
  std::int64_t n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // The end check turns "12x" away, where parsing stops after 12; an empty text, "+5" or a number
  // beyond 64 bits already sets ec.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

bool boolParam(const nlohmann::ordered_json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return false;
  const auto& value = params[key];
  return value == true || value == 1 || value == "true" || value == "1";
}

std::string textParam(const nlohmann::ordered_json& params, const char* key) {
  if (!params.is_object() || !params.contains(key)) return {};
  const auto& value = params[key];
  if (value.is_string()) return value.get<std::string>();
  // An explicit null counts as absent, while 101 becomes "101".
  return value.is_null() ? std::string() : value.dump();
}

}  // namespace zvk::standins
