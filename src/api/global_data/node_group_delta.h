// Node-group delta: lets the global-data fetch skip an unchanged node list and
// rebuild it from the cached copy plus the fresh per-node load values.
#pragma once

#include <string>

#include "core/util/json.h"

namespace zvk::api {

class NodeGroupDelta {
 public:
  // The cached list's hash to send as "ngl_hash", or "" when the cache holds
  // no non-empty list or no well-formed hash (16 lower-case hex digits).
  static std::string requestHash(const Json* cached);

  // Takes "node_load_list" out of the fresh answer and, when the answer left
  // out "node_group_list", rebuilds it from a copy of the cached list with the
  // new load values. Drops the hashes whenever the two no longer line up, so
  // the next fetch asks for the full list. True when the list was rebuilt.
  static bool restore(Json& fresh, Json& cached);

  // Deep copy of maps and lists.
  static Json copy(const Json& value);
};

}  // namespace zvk::api
