// The sing-box configuration of a connection: the selected node, the proxy
// mode, the node settings, the local ports and the runtime rules become one
// document (log, dns, inbounds, outbounds, route, experimental).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/util/json.h"

namespace zvk::psox {

// The build cannot produce a document: "invalid_reality_node" or
// "invalid_reality_rule_node".
class ConfigFormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ProxySoxBuildInput {
  bool allowLan = false;  // node setting nodeAllowLanConnect
  // Tags of the valid rule-set files; nothing when the directory could not be scanned.
  std::optional<std::set<std::string>> availableRuleSets;
  Json rules = Json::array();  // runtime RuleRecord maps
  std::string domesticDns;
  bool multiplex = true;    // nodeEnableMux is not false
  bool tcpFastOpen = true;  // nodeEnableTfo is not false
  bool tunActive = false;
  int controllerPort = 0;
  // The local controller's bearer secret of this session (system-proxy mode only).
  std::optional<std::string> controllerSecret;
  Json ruleNodes = Json::array();  // nodes that PROXY_NODE rules point to
  std::string ruleSetDir;
  int mixedPort = 0;
  std::string logLevel;   // empty: "warn"
  std::string logOutput;  // empty: no output member
  // The selected node.
  Json protocols;
  bool realityOnly = false;
  Json password;
  int proxyMode = 1;  // 1 smart, 2 foreign-IP, 3 global, 4 manual
  Json serverAddress;
  Json serverPort;
  std::string tlsServerName;
  std::optional<std::string> userDnsDomain;  // USERDNSDOMAIN
  Json recoveryEntryIps;                     // server -> alternative entry addresses
  std::optional<std::string> selectedNodeTag;
  std::optional<Json> selectorNodes;

  // Settings of the document itself.
  std::string remoteDnsServer = "1.1.1.1";
  std::vector<std::string> directDomainSuffixes{"msftconnecttest.com",      "msftncsi.com",
                                                "windowsupdate.com",        "update.microsoft.com",
                                                "delivery.mp.microsoft.com", "officecdn.microsoft.com"};

  // Fills the selected-node inputs from a NodeRecord.
  void setNode(const Json& node);
  // Fills LAN access, multiplexing, TCP fast open, log level, custom DNS,
  // custom mixed port and TUN from a node settings map.
  void applyNodeSettings(const Json& settings);
};

class ProxySoxConfigBuilder {
 public:
  // Throws ConfigFormatError for a REALITY-only node without a usable entry.
  static Json build(const ProxySoxBuildInput& input);

  static std::string buildProxyOutboundTag(const Json& node);
  static std::int64_t parseNodeIdFromOutboundTag(std::string_view tag);

  // One runtime rule as a route rule; nothing when it cannot be expressed.
  static std::optional<Json> buildProxySoxRule(const Json& rule, const std::map<std::int64_t, std::string>& nodeTags);
  static bool putDomainMatchField(Json& target, std::string_view type, const Json& value);
  static Json mergeConsecutiveRules(Json rules, std::optional<std::string_view> compareKey = std::nullopt);
  static bool sameAction(const Json& a, const Json& b, std::optional<std::string_view> compareKey = std::nullopt);
  // (process_name | process_path | process_path_regex, value) or nothing.
  static std::optional<std::pair<std::string, std::string>> classifyProcessMatch(std::string_view text);
  static std::optional<std::string> sanitizeProcessRegex(std::string_view text, bool drivePath);
  static bool needsWindowsOverseasRuleSet(int proxyMode) { return proxyMode == 1 || proxyMode == 2; }

  // A value that may become part of a rule-set tag and file name.
  static bool isPlainName(std::string_view value);
  // What the core accepts in ip_cidr: an address or address/prefix.
  static bool validCidr(std::string_view value);
};

}  // namespace zvk::psox
