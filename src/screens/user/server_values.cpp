#include "screens/user/server_values.h"

#include <cmath>
#include <cctype>
#include <cstdlib>

namespace zvk::screens {

namespace {
const Json& nullJson() {
  static const Json n;
  return n;
}
}  // namespace

const Json& memberOf(const Json& map, const char* key) {
  if (!map.is_object()) return nullJson();
  auto it = map.find(key);
  return it == map.end() ? nullJson() : *it;
}

std::string textOf(const Json& map, const char* key, const std::string& def) {
  const Json& v = memberOf(map, key);
  if (v.is_string()) return v.get<std::string>();
  if (v.is_number()) return v.dump();
  return def;
}

bool boolOf(const Json& map, const char* key) {
  const Json& v = memberOf(map, key);
  return v.is_boolean() && v.get<bool>();
}

std::optional<double> numberOf(const Json& map, const char* key) {
  const Json& v = memberOf(map, key);
  if (v.is_number()) return v.get<double>();
  if (v.is_string()) {
    const std::string s = v.get<std::string>();
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(s.c_str(), &end);
    if (end != s.c_str() + s.size() || !std::isfinite(d)) return std::nullopt;
    return d;
  }
  return std::nullopt;
}

std::int64_t intOf(const Json& map, const char* key, std::int64_t def) {
  const Json& v = memberOf(map, key);
  if (v.is_number_integer()) return v.get<std::int64_t>();
  if (auto d = numberOf(map, key); d && std::abs(*d) < 9e15) return static_cast<std::int64_t>(std::floor(*d));
  return def;
}

bool isPlainAssetName(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (unsigned char c : name) {
    if (!(std::isalnum(c) || c == '-' || c == '_')) return false;
  }
  return true;
}

std::optional<std::string> assetPath(const std::string& prefix, const std::string& name, const std::string& suffix) {
  if (!isPlainAssetName(name)) return std::nullopt;
  return prefix + name + suffix;
}

}  // namespace zvk::screens
