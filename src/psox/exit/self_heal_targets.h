// The outbounds self-healing must probe: those that routing and DNS really
// refer to, followed through selectors and detours down to trojan outbounds,
// and the final outcome word of a self-heal run.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"

namespace zvk::psox {

class SelfHealTargets {
 public:
  // Route final and rule outbounds, "trojan-out" without a route final, DNS detours; each once, in that order.
  static std::vector<std::string> referencedTags(const Json& config);
  // The logical trojan outbounds reached from the referenced tags, in visiting order.
  static Json activeOutbounds(const Json& config, std::int64_t nodeId, bool configuredPrimary = false);
  // `trafficOk` is nothing when the traffic probe gave no usable answer.
  static std::string finalOutcome(const std::string& runOutcome, bool stillConnected, std::optional<bool> trafficOk);
};

}  // namespace zvk::psox
