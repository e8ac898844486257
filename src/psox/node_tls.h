// The TLS server name of a node.
#pragma once

#include <string>

#include "core/util/json.h"

namespace zvk::psox {

struct NodeTls {
  // The SNI trimmed when that is non-empty, otherwise the server address trimmed.
  static std::string serverName(const Json& sni, const Json& server);
};

}  // namespace zvk::psox
