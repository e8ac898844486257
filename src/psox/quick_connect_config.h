// Comparisons of node outbounds that the quick-connect rebuild and the exit
// checks share: deep equivalence of records, and whether a trojan outbound
// still matches its node.
#pragma once

#include <string>
#include <vector>

#include "core/util/json.h"

namespace zvk::psox {

class QuickConnectConfig {
 public:
  // The configuration with every trojan or vless node outbound rewritten for the node's
  // current data in apiData (the "data" of "/user/app"); everything else passes unchanged
  // and the input is not changed. Throws QuickConnectError with one word
  // (quick_connect_error.h); defined in quick_connect_rebuild.cpp.
  static Json rebuild(const Json& config, const Json& apiData);
  // Maps by keys and values regardless of key order, lists element by element, others by equality.
  static bool equivalent(const Json& a, const Json& b);
  // The node fields whose values the outbound no longer carries, in the order "server_ip",
  // "server_port" (unless ignorePort), "password", "ssl_sni". A node without a literal IP
  // address, a valid port or a password gives none: unusable data never counts as a change.
  static std::vector<std::string> changedNodeFields(const Json& outbound, const Json& node, bool ignorePort = false);
  // True when the outbound no longer matches the node's server, port (unless ignorePort), password
  // or TLS server name. A node without a literal IP address, a valid port or a password counts as unchanged.
  static bool nodeChanged(const Json& trojanOutbound, const Json& node, bool ignorePort = false);
};

}  // namespace zvk::psox
