// REALITY entries of nodes: the VLESS outbound of a node's "vless-reality"
// protocol entry, its user id, the latency-test port, and the REALITY
// capability that some API paths declare.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::psox {

class AndroidAntiblock {
 public:
  // The name-space of the VLESS user id; the service's servers derive the
  // same id from the same password with this value.
  static constexpr std::string_view kUuidNamespace = "6f3c2a1e-9b4d-5c7a-8e21-4d0b9f6a3c58";
  static constexpr std::size_t kMaxEntries = 8;
  static constexpr std::size_t kMaxPasswordLength = 4096;

  // A new vless outbound (without tag) from the first acceptable entry among
  // the first eight of protocols; nothing when disabled, when the server is no
  // literal IP address, the password is unusable or no entry is acceptable.
  static std::optional<Json> realityOutbound(const Json& server, const Json& password, const Json& protocols,
                                             bool enabled = true);
  // Name-based version-5 UUID of the password.
  static std::string uuid(std::string_view password);
  // The TCP port a latency test of the node connects to, or 0.
  static std::int64_t probePort(const Json& node);
  // The node groups without REALITY-only nodes (and without protocols members).
  static Json retainLegacyNodes(const Json& groups);
  static bool declaresCapabilities(std::string_view path);
  // "control" or "reality" as given; nothing for anything else.
  static std::optional<std::string> arm(const Json& value);
};

}  // namespace zvk::psox
