// The application's static global state.
#pragma once

#include <string>

#include "core/util/json.h"

namespace zvk::shell {

class Global {
 public:
  // The application version: "unknown" until start-up loads the build identity.
  static inline std::string appVersion = "unknown";
  // The persisted local data map (selected node, proxy mode, API root, user, cached API data).
  static inline Json localData = Json::object();
  // The page links of the global data; replaced whenever the global data is loaded.
  static inline Json pageLinkData = Json::object();

  // A new map from a raw JSON text: null gives an empty map; a text that is no
  // JSON object logs and gives null. Never throws.
  static Json getApiBodyByRaw(const Json& raw);
};

}  // namespace zvk::shell
