// Recovery selectors: a trojan node reachable over several entry addresses
// (and perhaps a REALITY entry) becomes a selector of member outbounds with
// the node's tag, so the running core can switch entries without a restart.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/util/json.h"

namespace zvk::psox {

class AndroidRecoveryConfig {
 public:
  static constexpr std::string_view kRecoveryPrefix = "__zvk_recovery_";
  static constexpr std::string_view kRealityPrefix = "__zvk_reality_";
  static constexpr int kDefaultGroupLimit = 64;

  // entryIps maps a server address to its alternative entry addresses (null
  // or an object); reality maps an outbound tag to that node's REALITY
  // outbound (an object). Nothing when there is nothing to wrap with: the
  // input list stands unchanged. Inputs are never modified.
  static std::optional<Json> wrap(const Json& outbounds, const Json& entryIps, const Json& reality,
                                  int groupLimit = kDefaultGroupLimit);
  // Every recovery selector replaced by one trojan outbound under its tag;
  // member outbounds removed.
  static Json logicalOutbounds(const Json& outbounds, bool configuredPrimary = false);

  // A literal IPv4 address in dotted decimal (no leading zeros) or IPv6 address.
  static bool validIp(std::string_view text);
  static bool isRealityMember(std::string_view tag);
  static bool isHiddenMember(std::string_view tag);
  static bool isTrojanMember(std::string_view tag);
  static bool isPrimaryMember(std::string_view tag);

  static std::string trojanMemberTag(int group, int index);
  static std::string realityMemberTag(int group);
};

}  // namespace zvk::psox
