// Chooses the outbound for a destination the way the core's route rules do,
// for the conditions a stand-in can judge without sniffing or rule-set files:
// domain, domain_suffix, domain_keyword, domain_regex, ip_cidr, ip_is_private,
// port, port_range, logical and/or, invert. A rule with any other condition
// (rule_set, process, protocol, ...) does not match here.
#pragma once

#include <string>

#include "core_config.h"

namespace zvk::standins {

struct RouteDecision {
  std::string outbound;  // empty when rejected
  bool rejected = false;
};

RouteDecision routeDestination(const CoreConfig& config, const std::string& host, int port);

}  // namespace zvk::standins
