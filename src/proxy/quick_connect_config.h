// Comparisons of node outbounds that the quick-connect rebuild and the exit
// checks share: deep equivalence of records, and whether a trojan outbound
// still matches its node.
#pragma once

#include "core/util/json.h"

namespace zvk::proxy {

class QuickConnectConfig {
 public:
  // Maps by keys and values regardless of key order, lists element by element, others by equality.
  static bool equivalent(const Json& a, const Json& b);
  // True when the outbound no longer matches the node's server, port (unless ignorePort), password
  // or TLS server name. A node without a literal IP address, a valid port or a password counts as unchanged.
  static bool nodeChanged(const Json& trojanOutbound, const Json& node, bool ignorePort = false);
};

}  // namespace zvk::proxy
