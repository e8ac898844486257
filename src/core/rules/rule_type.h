// Rule match types, actions and their display labels.
#pragma once

#include <string>
#include <string_view>

namespace zvk::core {

struct RuleType {
  // The label shown for a match type; any other type is shown as it is.
  static std::string display(std::string_view type);
};

namespace rule_action {
inline constexpr std::string_view kDirect = "DIRECT";
inline constexpr std::string_view kReject = "REJECT";
inline constexpr std::string_view kProxyDefault = "PROXY_DEFAULT";
inline constexpr std::string_view kProxyNode = "PROXY_NODE";
}  // namespace rule_action

inline constexpr std::string_view kRuleSetType = "RULE_SET";

// The countries with a GEOIP rule set shipped beside the core ("geoip-<xx>"),
// the only ones a rule may name besides "private". The core service keeps its
// own copy of the list for the TUN documents it accepts.
inline constexpr std::string_view kGeoipCountries[] = {"au", "br", "ca", "cn", "de", "fr", "gb", "hk", "id", "in", "jp",
                                                       "kr", "my", "ph", "ru", "sg", "th", "tr", "tw", "us", "vn"};

}  // namespace zvk::core
