// Read access to nested JSON maps by key path, and small formatting and
// random-number helpers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/json.h"

namespace zvk::core {

using KeyPath = std::vector<std::string>;

class Tools {
 public:
  // The value at the path, or nullptr; an empty path or a missing key gives nullptr.
  static const Json* find(const Json* map, const KeyPath& path);
  static Json getValue(const Json* map, const KeyPath& path);
  static Json getValue(const Json& map, const KeyPath& path) { return getValue(&map, path); }
  static bool keyExists(const Json* map, const KeyPath& path);
  static bool keyExists(const Json& map, const KeyPath& path) { return keyExists(&map, path); }

  // Typed getters: a null or missing value gives the default; a value of the
  // wrong kind throws std::invalid_argument. The string getter never throws:
  // it gives field::textOf of any present value.
  static std::string getStringValue(const Json& map, const KeyPath& path, std::string_view defaultValue = "");
  static std::int64_t getIntValue(const Json& map, const KeyPath& path, std::int64_t defaultValue = 0);
  static bool getBoolValue(const Json& map, const KeyPath& path, bool defaultValue = false);
  static double getDoubleValue(const Json& map, const KeyPath& path);

  static std::string strToMd5(std::string_view text);
  static std::string secondsCountDown(std::int64_t seconds);
  static std::string formatNumZero(std::int64_t n);
  // min + uniform draw from [0, max - min); throws std::out_of_range unless
  // max - min lies in [1, 2^32].
  static std::int64_t randInt(std::int64_t min, std::int64_t max);
  // "1.4.2" -> "1.4"; a text without "." is returned as it is.
  static std::string getAppVersionDisplay(std::string_view version);
};

}  // namespace zvk::core
