// Chooses the outbound for a destination the way the core's route rules do,
// for the conditions a stand-in can judge without sniffing: domain,
// domain_suffix, domain_keyword, domain_regex, ip_cidr, ip_is_private,
// rule_set (by the fixed table of rule_sets.h), port, port_range, auth_user, logical
// and/or, invert. After a matching "resolve" rule a name the hosts map knows
// is judged by its address too, as the core does after its lookup. Process conditions never match (no connection here carries a
// process); a rule with any other condition (protocol, ...) does not match.
#pragma once

#include <string>

#include "core_config.h"

namespace zvk::standins {

struct RouteDecision {
  std::string outbound;  // empty when rejected
  bool rejected = false;
};

// user: the name the connection authenticated with on its inbound (auth_user), empty for none.
RouteDecision routeDestination(const CoreConfig& config, const std::string& host, int port,
                               const std::string& user = {});

}  // namespace zvk::standins
