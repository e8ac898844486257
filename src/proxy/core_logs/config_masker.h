// Masks the secrets of a core configuration before it goes into a report.
#pragma once

#include <string_view>

#include "core/util/json.h"

namespace zvk::proxy {

class ConfigMasker {
 public:
  // Keys whose values become "***" wherever they stand (compared in lower case):
  // "password", "passwd", "secret", "token", "uuid", "public_key", "short_id".
  static bool maskedKey(std::string_view key);
  // Masks in place: maps are entered, and maps that are items of a list;
  // lists inside lists are not. Callers pass a copy.
  static void sanitizeConfig(Json& config);
};

}  // namespace zvk::proxy
