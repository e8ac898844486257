// Delay and liveness tests of the core's local controller for the proxy
// service's health checks.
#pragma once

#include <optional>
#include <string>

#include "core/async/async.h"

namespace zvk::psox {

class OutboundProbe {
 public:
  // True: the outbound carried the request; false: the core says it failed; nothing: no usable answer.
  static Task<std::optional<bool>> check(int controllerPort, std::string outboundTag, std::string url,
                                         std::optional<std::string> secret, int graceMs = 1000, int timeoutMs = 4000);
  // True when the controller answers HTTP at all; nothing for a port outside 1..65535.
  static Task<std::optional<bool>> responsive(int controllerPort, std::optional<std::string> secret);
};

}  // namespace zvk::psox
