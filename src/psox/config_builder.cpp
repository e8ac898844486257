#include "psox/config_builder.h"

#include <algorithm>
#include <iterator>

#include "core/log/logger.h"
#include "core/rules/rule_type.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "core/util/tools.h"
#include "psox/android_antiblock.h"
#include "psox/android_recovery_config.h"
#include "psox/node_tls.h"

namespace zvk::psox {

namespace {

namespace text = core::text;

core::Logger& log() { return core::Logger::get("/psox/ProxySoxConfigBuilder"); }

// An object keeps its members in a vector of pairs with constant keys, so
// growing it copies every member already in it, sections of a thousand rules
// included; objects that take big members are sized up front.
Json objectWithRoom(std::size_t members) {
  Json object = Json::object();
  object.get_ref<Json::object_t&>().reserve(members);
  return object;
}

constexpr std::string_view kOverseasSet = "geosite-geolocation-!cn";
constexpr std::string_view kGeositeCn = "geosite-cn";
constexpr std::string_view kGeoipCn = "geoip-cn";

// The GEOIP countries whose rule sets the core service lets a TUN core load;
// it refuses a whole document that names any other rule set.
bool tunServiceAcceptsCountry(std::string_view country) {
  return std::find(std::begin(core::kGeoipCountries), std::end(core::kGeoipCountries), country) !=
         std::end(core::kGeoipCountries);
}

// A port given as decimal text is sent as the number the core expects.
Json portValue(const Json& port) {
  if (port.is_string()) {
    if (const auto n = text::parseInt(text::trimView(port.get_ref<const std::string&>()))) return *n;
  }
  return port;
}

// The LAN domain match: local suffixes, the user's DNS domain when it
// qualifies, and single-label host names.
Json lanDomainMatch(const std::optional<std::string>& userDnsDomain) {
  Json suffixes = Json::array({"local", "lan", "internal", "home.arpa"});
  if (userDnsDomain) {
    std::string domain = text::toLower(text::trimView(*userDnsDomain));
    if (domain.ends_with('.')) domain.pop_back();
    static const core::Regex qualified("^(?:[a-z0-9-]+\\.)+[a-z0-9-]+$");
    if (qualified.search(domain) && std::find(suffixes.begin(), suffixes.end(), domain) == suffixes.end()) {
      suffixes.push_back(domain);
    }
  }
  return Json{{"domain_suffix", std::move(suffixes)}, {"domain_regex", Json::array({"^[a-z0-9_-]+\\.?$"})}};
}

struct NodeOutboundBuilder {
  Json multiplex;  // null when off
  bool tcpFastOpen = false;
  Json reality = Json::object();  // tag -> REALITY outbound

  std::optional<Json> operator()(const std::string& tag, const Json& server, const Json& port, const Json& password,
                                 const Json& sni, const Json& protocols, bool realityOnly) {
    auto vless = AndroidAntiblock::realityOutbound(server, password, protocols, true);
    if (realityOnly) {
      if (!vless) return std::nullopt;
      (*vless)["tag"] = tag;
      return vless;
    }
    if (vless) reality[tag] = std::move(*vless);
    const std::string serverName = NodeTls::serverName(sni, server);
    const bool insecure = NodeTls::insecure(serverName);
    Json outbound{{"type", "trojan"},
                  {"tag", tag},
                  {"server", server},
                  {"server_port", portValue(port)},
                  {"password", password},
                  {"tls", {{"enabled", true}, {"server_name", serverName}, {"insecure", insecure}}}};
    if (!multiplex.is_null()) outbound["multiplex"] = multiplex;
    if (tcpFastOpen) outbound["tcp_fast_open"] = true;
    return outbound;
  }
};

bool hasTag(const Json& outbounds, const std::string& tag) {
  for (const auto& outbound : outbounds) {
    if (core::field::text(outbound, "tag") == tag) return true;
  }
  return false;
}

// Drops the rules that the core would refuse: an unknown outbound or DNS
// server, or an ip_cidr entry it cannot parse.
Json keepValidRules(Json rules, const std::set<std::string>& targets, const char* targetKey, const char* section) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(rules.size());
  for (auto& rule : rules) {
    const auto target = rule.find(targetKey);
    if (target != rule.end() && target->is_string() && !targets.contains(target->get_ref<const std::string&>())) {
      log().log(std::string(section) + "规则指向未定义的" + targetKey + "，已丢弃: " + rule.dump());
      continue;
    }
    const auto cidrs = rule.find("ip_cidr");
    bool cidrOk = true;
    if (cidrs != rule.end() && cidrs->is_array()) {
      for (const auto& cidr : *cidrs) {
        cidrOk = cidrOk && cidr.is_string() && ProxySoxConfigBuilder::validCidr(cidr.get_ref<const std::string&>());
      }
    }
    if (!cidrOk) {
      log().log(std::string(section) + "规则含无效 CIDR，已丢弃: " + rule.dump());
      continue;
    }
    out.push_back(std::move(rule));
  }
  return out;
}

Json keepReadyRuleSets(Json rules, const std::vector<std::string>& ready) {
  Json out = Json::array();
  out.get_ref<Json::array_t&>().reserve(rules.size());
  for (auto& rule : rules) {
    const auto set = rule.find("rule_set");
    if (set != rule.end() && set->is_string() &&
        std::find(ready.begin(), ready.end(), set->get_ref<const std::string&>()) == ready.end()) {
      continue;
    }
    out.push_back(std::move(rule));
  }
  return out;
}

}  // namespace

void ProxySoxBuildInput::setNode(const Json& node) {
  protocols = core::field::member(node, "protocols");
  realityOnly = core::field::isTrue(node, "reality_only");
  password = core::field::member(node, "password");
  serverAddress = core::field::member(node, "server_ip");
  serverPort = core::field::member(node, "server_port");
  const std::string sni = text::trim(core::field::text(node, "ssl_sni"));
  tlsServerName = sni.empty() ? core::field::text(node, "server_ip") : sni;
}

void ProxySoxBuildInput::applyNodeSettings(const Json& settings) {
  if (!settings.is_object()) return;
  const auto notFalse = [&](const char* key) {
    const Json value = core::field::member(settings, key);
    return !(value.is_boolean() && !value.get<bool>());
  };
  allowLan = core::field::isTrue(settings, "nodeAllowLanConnect");
  multiplex = notFalse("nodeEnableMux");
  tcpFastOpen = notFalse("nodeEnableTfo");
  if (settings.contains("nodeLogLevel")) logLevel = core::field::text(settings, "nodeLogLevel");
  if (const std::string dns = text::trim(core::field::text(settings, "nodeCustomDns")); !dns.empty()) domesticDns = dns;
  const Json port = portValue(core::field::member(settings, "nodeCustomMixedPort"));
  if (port.is_number_integer() && port.get<std::int64_t>() >= 1 && port.get<std::int64_t>() <= 65535) {
    mixedPort = port.get<int>();
  }
  if (settings.contains("nodeEnableTun")) tunActive = core::field::isTrue(settings, "nodeEnableTun");
}

Json ProxySoxConfigBuilder::build(const ProxySoxBuildInput& in) {
  const bool tun = in.tunActive && in.proxyMode != 4;
  const bool chinaSplit = needsWindowsOverseasRuleSet(in.proxyMode);
  const auto available = [&](std::string_view tag) {
    return !in.availableRuleSets || in.availableRuleSets->contains(std::string(tag));
  };
  const bool overseasReady = chinaSplit && in.availableRuleSets && available(kOverseasSet) &&
                             available(kGeositeCn) && available(kGeoipCn);
  const bool overseasRouting = overseasReady && !tun;
  const bool systemProxy = !tun && in.proxyMode != 4;

  std::vector<std::string> countries;
  bool chinaDirect = false;
  for (const auto& rule : in.rules) {
    if (core::field::text(rule, "type") != "GEOIP") continue;
    const std::string country = text::toLower(text::trimView(core::field::text(rule, "value")));
    if (country.empty() || country == "private" || !isPlainName(country)) continue;
    if (tun && !tunServiceAcceptsCountry(country)) {
      log().log("TUN 模式下核心服务不接受规则集 geoip-" + country + "，相关规则已丢弃");
      continue;
    }
    if (std::find(countries.begin(), countries.end(), country) == countries.end()) countries.push_back(country);
    if (country == "cn" && core::field::text(rule, "action") == "DIRECT") chinaDirect = true;
  }

  Json doc = objectWithRoom(6);
  doc["log"] = Json{{"level", in.logLevel.empty() ? "warn" : in.logLevel}, {"timestamp", true}};
  if (!in.logOutput.empty()) doc["log"]["output"] = in.logOutput;

  // DNS.
  Json servers = Json::array();
  servers.push_back(Json{{"tag", "dns-local"}, {"type", "udp"}, {"server", in.domesticDns}, {"server_port", 53}});
  servers.push_back(Json{{"type", "local"}, {"tag", "dns-lan"}});
  if (tun) {
    servers.push_back(Json{{"tag", "dns-proxy"},
                           {"type", "https"},
                           {"server", in.remoteDnsServer},
                           {"server_port", 443},
                           {"detour", "trojan-out"}});
  }
  const Json lanMatch = lanDomainMatch(in.userDnsDomain);
  Json dnsRules = Json::array();
  {
    Json lan = lanMatch;
    lan["action"] = "route";
    lan["server"] = "dns-lan";
    dnsRules.push_back(std::move(lan));
  }
  if (tun) {
    Json userDomains = Json::array();
    for (const auto& rule : in.rules) {
      const Json& value = core::field::member(rule, "value");
      if (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())) continue;
      Json dnsRule = objectWithRoom(3);
      if (!putDomainMatchField(dnsRule, core::field::text(rule, "type"), value)) continue;
      dnsRule["action"] = "route";
      dnsRule["server"] = core::field::text(rule, "action") == "DIRECT" ? "dns-local" : "dns-proxy";
      userDomains.push_back(std::move(dnsRule));
    }
    for (auto& rule : mergeConsecutiveRules(std::move(userDomains), "server")) dnsRules.push_back(std::move(rule));
    if (chinaSplit) {
      dnsRules.push_back(Json{{"domain_suffix", in.directDomainSuffixes}, {"action", "route"}, {"server", "dns-local"}});
    }
    if (chinaSplit || chinaDirect) {
      dnsRules.push_back(Json{{"rule_set", kGeositeCn}, {"action", "route"}, {"server", "dns-local"}});
    }
    if (overseasReady) {
      dnsRules.push_back(Json{{"rule_set", kOverseasSet}, {"action", "route"}, {"server", "dns-proxy"}});
      dnsRules.push_back(Json{{"rule_set", kGeoipCn},
                              {"action", "route"},
                              {"server", "dns-local"},
                              {"strict_address_filter", true},
                              {"strict_timeout", "1.5s"}});
    }
  }

  // Inbounds.
  Json inbounds = Json::array();
  if (tun) {
    inbounds.push_back(Json{{"type", "tun"},
                            {"tag", "tun-in"},
                            {"interface_name", "zevkaro-tun"},
                            {"address", {"172.19.0.1/30", "fdfe:dcba:9876::1/126"}},
                            {"route_address", {"0.0.0.0/0", "::/0"}},
                            {"mtu", 1500},
                            {"auto_route", true},
                            {"strict_route", true},
                            {"stack", "system"}});
  }
  Json mixed{{"type", "mixed"},
             {"tag", "mixed-in"},
             {"listen", in.allowLan ? "0.0.0.0" : "127.0.0.1"},
             {"listen_port", in.mixedPort}};
  if (systemProxy) mixed["set_system_proxy"] = true;
  inbounds.push_back(std::move(mixed));

  // Outbounds.
  NodeOutboundBuilder nodeOutbound;
  if (in.multiplex) {
    nodeOutbound.multiplex = Json{{"enabled", true}, {"protocol", "smux"}, {"max_connections", 4}, {"min_streams", 4}};
  }
  nodeOutbound.tcpFastOpen = in.tcpFastOpen;
  const bool selectorMode = in.selectorNodes && in.selectorNodes->is_array() && !in.selectorNodes->empty() &&
                            in.selectedNodeTag && !in.selectedNodeTag->empty();
  const std::string mainTag = selectorMode ? *in.selectedNodeTag : "trojan-out";
  Json outbounds = Json::array();
  auto selected = nodeOutbound(mainTag, in.serverAddress, in.serverPort, in.password, Json(in.tlsServerName),
                               in.protocols, in.realityOnly);
  if (!selected) throw ConfigFormatError("invalid_reality_node");
  outbounds.push_back(std::move(*selected));
  if (selectorMode) {
    Json members = Json::array({mainTag});
    for (const auto& node : *in.selectorNodes) {
      const std::string tag = buildProxyOutboundTag(node);
      if (hasTag(outbounds, tag)) continue;
      const std::string server = core::field::text(node, "server_ip");
      const std::int64_t port = text::parseInt(core::field::text(node, "server_port")).value_or(0);
      const std::string password = core::field::text(node, "password");
      const bool realityOnly = core::field::isTrue(node, "reality_only");
      if (server.empty() || password.empty() || !(realityOnly || (port >= 1 && port <= 65535))) continue;
      auto outbound = nodeOutbound(tag, server, port, password, core::field::text(node, "ssl_sni"),
                                   core::field::member(node, "protocols"), realityOnly);
      if (!outbound) continue;
      outbounds.push_back(std::move(*outbound));
      members.push_back(tag);
    }
    outbounds.push_back(Json{{"type", "selector"},
                             {"tag", "trojan-out"},
                             {"outbounds", std::move(members)},
                             {"default", *in.selectedNodeTag},
                             {"interrupt_exist_connections", true}});
  }
  outbounds.push_back(Json{{"type", "direct"},
                           {"tag", "direct"},
                           {"domain_resolver", {{"server", "dns-local"}, {"strategy", tun ? "prefer_ipv4" : "prefer_ipv6"}}}});
  outbounds.push_back(Json{{"type", "direct"}, {"tag", "direct-lan"}, {"domain_resolver", {{"server", "dns-lan"}}}});
  std::map<std::int64_t, std::string> nodeTags;
  for (const auto& node : in.ruleNodes) {
    const std::string tag = buildProxyOutboundTag(node);
    const std::int64_t id = core::field::toInt(core::field::member(node, "node_id")).value_or(0);
    if (!hasTag(outbounds, tag)) {
      auto outbound = nodeOutbound(tag, core::field::member(node, "server_ip"), core::field::member(node, "server_port"),
                                   core::field::member(node, "password"), core::field::member(node, "ssl_sni"),
                                   core::field::member(node, "protocols"), core::field::isTrue(node, "reality_only"));
      if (!outbound) throw ConfigFormatError("invalid_reality_rule_node");
      outbounds.push_back(std::move(*outbound));
    }
    if (id > 0) nodeTags[id] = tag;
  }
  if (auto wrapped = AndroidRecoveryConfig::wrap(outbounds, in.recoveryEntryIps, nodeOutbound.reality,
                                                 static_cast<int>(outbounds.size()))) {
    outbounds = std::move(*wrapped);
  }

  // Route.
  Json routeRules = Json::array();
  if (tun) {
    routeRules.push_back(Json{{"port", {53, 853}},
                              {"ip_cidr", {"172.19.0.2/32", "fdfe:dcba:9876::2/128"}},
                              {"action", "hijack-dns"}});
  }
  routeRules.push_back(Json{{"ip_is_private", true}, {"action", "route"}, {"outbound", "direct"}});
  {
    Json lan = lanMatch;
    lan["action"] = "route";
    lan["outbound"] = "direct-lan";
    routeRules.push_back(std::move(lan));
  }
  routeRules.push_back(Json{{"protocol", "dns"}, {"action", "hijack-dns"}});
  routeRules.push_back(Json{{"port", 53}, {"action", "hijack-dns"}});
  routeRules.push_back(
      Json{{"action", "sniff"}, {"timeout", "500ms"}, {"sniffer", {"tls", "http", "quic"}}, {"override_destination", false}});
  std::set<std::string> outboundTags;
  for (const auto& outbound : outbounds) outboundTags.insert(core::field::text(outbound, "tag"));
  Json userRules = Json::array();
  for (const auto& rule : in.rules) {
    if (auto built = buildProxySoxRule(rule, nodeTags)) userRules.push_back(std::move(*built));
  }
  // Checked one by one before merging, so one bad rule costs only itself.
  userRules = keepValidRules(std::move(userRules), outboundTags, "outbound", "路由");
  for (auto& rule : mergeConsecutiveRules(std::move(userRules))) routeRules.push_back(std::move(rule));
  if (chinaSplit) {
    routeRules.push_back(Json{{"domain_suffix", in.directDomainSuffixes}, {"action", "route"}, {"outbound", "direct"}});
    routeRules.push_back(Json{{"rule_set", kGeositeCn}, {"action", "route"}, {"outbound", "direct"}});
    if (overseasRouting) {
      routeRules.push_back(Json{{"rule_set", kOverseasSet}, {"action", "route"}, {"outbound", "trojan-out"}});
      routeRules.push_back(Json{{"action", "resolve"}, {"server", "dns-local"}, {"route_only", true}});
    }
    routeRules.push_back(Json{{"rule_set", kGeoipCn}, {"action", "route"}, {"outbound", "direct"}});
  }

  // Rule sets.
  std::vector<std::string> wanted;
  if (overseasReady) wanted.emplace_back(kOverseasSet);
  if (chinaSplit || chinaDirect) wanted.emplace_back(kGeositeCn);
  for (const auto& country : countries) wanted.push_back("geoip-" + country);
  if (chinaSplit && std::find(countries.begin(), countries.end(), "cn") == countries.end()) {
    wanted.emplace_back(kGeoipCn);
  }
  std::vector<std::string> ready;
  for (const auto& tag : wanted) {
    if (available(tag)) ready.push_back(tag);
  }
  routeRules = keepReadyRuleSets(std::move(routeRules), ready);
  dnsRules = keepReadyRuleSets(std::move(dnsRules), ready);

  std::set<std::string> dnsTags;
  for (const auto& server : servers) dnsTags.insert(core::field::text(server, "tag"));
  Json dns = objectWithRoom(3);
  dns["servers"] = std::move(servers);
  dns["rules"] = keepValidRules(std::move(dnsRules), dnsTags, "server", "DNS");
  dns["final"] = tun ? "dns-proxy" : "dns-local";
  doc["dns"] = std::move(dns);
  doc["inbounds"] = std::move(inbounds);
  doc["outbounds"] = std::move(outbounds);
  Json route = objectWithRoom(4);
  route["rules"] = keepValidRules(std::move(routeRules), outboundTags, "outbound", "路由");
  route["final"] = "trojan-out";
  if (tun) route["auto_detect_interface"] = true;
  if (!ready.empty()) {
    Json sets = Json::array();
    for (const auto& tag : ready) {
      sets.push_back(
          Json{{"type", "local"}, {"tag", tag}, {"format", "binary"}, {"path", in.ruleSetDir + "/" + tag + ".srs"}});
    }
    route["rule_set"] = std::move(sets);
  }
  doc["route"] = std::move(route);
  doc["experimental"] = Json{{"clash_api", {{"external_controller", "127.0.0.1:" + std::to_string(in.controllerPort)}}}};
  // The core service sets its own secret and refuses one from the client.
  if (in.controllerSecret && !tun) doc["experimental"]["clash_api"]["secret"] = *in.controllerSecret;
  return doc;
}

}  // namespace zvk::psox
