// Predicts, without the proxy core, which custom rule and outbound a domain
// or address would take: the private-address rule, then the user rules in
// order, then the proxy mode's fallback.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/rules/node_data_provider.h"
#include "core/util/json.h"

namespace zvk::psox {

struct RuleTestContext {
  Json selectedNode = Json::object();  // node_id and name of the selected node
  const core::NodeDataProvider& nodes;
};

class RuleTester {
 public:
  // A RuleTestResult map; answers in every case.
  static Json test(std::string_view input, const Json& rules, int proxyMode, const RuleTestContext& context);
  // The normalised input is an IPv4 or IPv6 address or a standard domain name.
  static bool isStandardTarget(std::string_view input);

  static std::string normalizeInput(std::string_view input);
  static bool isIpAddress(std::string_view text);
  static bool isIpv6Address(std::string_view text);
  static bool isStandardDomain(std::string_view text);
  static bool isPrivateIp(std::string_view ipv4);
  static bool matchRule(std::string_view target, bool ipv4, const Json& rule);
  static bool matchCidr(std::string_view address, std::string_view cidr);
  static std::optional<std::uint32_t> ipToInt(std::string_view text);
};

}  // namespace zvk::psox
