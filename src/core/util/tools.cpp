#include "core/util/tools.h"

#include <cmath>
#include <cstdint>
#include <random>
#include <stdexcept>

#include "core/crypto/digest.h"
#include "core/util/json_fields.h"

namespace zvk::core {

const Json* Tools::find(const Json* map, const KeyPath& path) {
  if (map == nullptr || path.empty()) return nullptr;
  const Json* current = map;
  for (size_t i = 0; i < path.size(); ++i) {
    if (!current->is_object()) return nullptr;
    auto it = current->find(path[i]);
    if (it == current->end()) return nullptr;
    current = &*it;
    if (i + 1 < path.size() && !current->is_object()) return nullptr;
  }
  return current;
}

Json Tools::getValue(const Json* map, const KeyPath& path) {
  const Json* found = find(map, path);
  return found ? *found : Json();
}

bool Tools::keyExists(const Json* map, const KeyPath& path) {
  if (map == nullptr) return false;
  if (path.empty()) return true;
  return find(map, path) != nullptr;
}

std::string Tools::getStringValue(const Json& map, const KeyPath& path, std::string_view defaultValue) {
  const Json* found = find(&map, path);
  if (found == nullptr || found->is_null()) return std::string(defaultValue);
  return field::textOf(*found);
}

std::int64_t Tools::getIntValue(const Json& map, const KeyPath& path, std::int64_t defaultValue) {
  const Json* found = find(&map, path);
  if (found == nullptr || found->is_null()) return defaultValue;
  if (found->is_number_integer() || found->is_number_unsigned()) return found->get<std::int64_t>();
  if (found->is_number_float()) {
    // Truncated toward zero; a double beyond the integer range saturates (the
    // plain conversion would be undefined).
    const double d = found->get<double>();
    if (std::isnan(d)) throw std::invalid_argument("getIntValue: value is not a number");
    if (d >= 9223372036854775808.0) return INT64_MAX;
    if (d <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<std::int64_t>(d);
  }
  throw std::invalid_argument("getIntValue: value is not a number");
}

bool Tools::getBoolValue(const Json& map, const KeyPath& path, bool defaultValue) {
  const Json* found = find(&map, path);
  if (found == nullptr || found->is_null()) return defaultValue;
  if (!found->is_boolean()) throw std::invalid_argument("getBoolValue: value is not a bool");
  return found->get<bool>();
}

double Tools::getDoubleValue(const Json& map, const KeyPath& path) {
  const Json* found = find(&map, path);
  if (found == nullptr || found->is_null()) return 0.0;
  if (!found->is_number()) throw std::invalid_argument("getDoubleValue: value is not a number");
  return found->get<double>();
}

std::string Tools::strToMd5(std::string_view text) { return crypto::toHex(crypto::md5(text)); }

std::string Tools::formatNumZero(std::int64_t n) {
  // |n| has one digit exactly when -9 <= n <= 9 (no negation, which overflows for the minimum).
  const std::string text = std::to_string(n);
  return (n >= -9 && n <= 9) ? "0" + text : text;
}

std::string Tools::secondsCountDown(std::int64_t s) {
  if (s <= 3600) return std::to_string(s / 60) + ":" + formatNumZero(s % 60);
  return std::to_string(s / 3600) + ":" + formatNumZero((s % 3600) / 60) + ":" + formatNumZero(s % 60);
}

std::int64_t Tools::randInt(std::int64_t min, std::int64_t max) {
  const std::int64_t span = max - min;
  if (span < 1 || span > (std::int64_t{1} << 32)) throw std::out_of_range("randInt: max - min out of range");
  // Seeded once per thread: opening the random device for every draw made a
  // 5 MB rule list (one generated id a line) take seconds. Draws here are
  // jitter, shuffles and ids, never secrets.
  thread_local std::mt19937_64 generator(std::random_device{}());
  std::uniform_int_distribution<std::int64_t> draw(0, span - 1);
  return min + draw(generator);
}

std::string Tools::getAppVersionDisplay(std::string_view version) {
  const auto first = version.find('.');
  if (first == std::string_view::npos) return std::string(version);
  const auto second = version.find('.', first + 1);
  return std::string(version.substr(0, second));
}

}  // namespace zvk::core
