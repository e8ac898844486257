// The TLS server name of a node.
#pragma once

#include <string>

#include "core/util/json.h"

namespace zvk::psox {

struct NodeTls {
  // The SNI trimmed when that is non-empty, otherwise the server address trimmed.
  static std::string serverName(const Json& sni, const Json& server);
  // The certificate is checked whenever the node names its TLS server: not
  // for an empty name or a bare IP address.
  static bool insecure(const std::string& serverName);
};

}  // namespace zvk::psox
