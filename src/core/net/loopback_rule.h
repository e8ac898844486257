// Runs and tests stay on the machine: with the rule on (ZVK_LOOPBACK_ONLY set
// and not "0", or a test's enforce), a lookup that would ask a name server off
// loopback and a dial to an address off loopback are refused and recorded.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

#include "core/async/async.h"

namespace zvk::core {

class LoopbackRule {
 public:
  static bool enforced();
  // A test's choice; nullopt goes back to the environment's.
  static void enforce(std::optional<bool> on);

  static bool isLoopback(const asio::ip::address& address);
  // A loopback address literal (its short forms, "127.1", too) or a name of
  // localhost: answered without a name server.
  static bool staysLocal(const std::string& host);

  // Under the rule: throws boost::system::system_error (permission_denied,
  // "outside loopback: ...") and records it when an endpoint is off loopback.
  static void checkDial(const std::string& host, const std::vector<asio::ip::tcp::endpoint>& endpoints);
  // Records and throws the same for a lookup the rule does not let leave.
  [[noreturn]] static void refuseLookup(const std::string& host);

  // What was refused in this process, in order ("lookup NAME", "dial NAME ADDRESS").
  static std::vector<std::string> refusals();
  static void clearRefusals();
};

}  // namespace zvk::core
