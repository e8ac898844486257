#include "coresvc/config/section_checks.h"

#include <array>
#include <set>

#include "coresvc/config/value_checks.h"

namespace zvk::coresvc {
namespace {

const std::set<std::string, std::less<>>& rule_tag_table() {
  static const std::set<std::string, std::less<>> table{
      "geosite-geolocation-!cn", "geosite-cn", "geoip-au", "geoip-br", "geoip-ca", "geoip-cn",
      "geoip-de", "geoip-fr", "geoip-gb", "geoip-hk", "geoip-id", "geoip-in", "geoip-jp",
      "geoip-kr", "geoip-my", "geoip-ph", "geoip-ru", "geoip-sg", "geoip-th", "geoip-tr",
      "geoip-tw", "geoip-us", "geoip-vn"};
  return table;
}

bool optionalString(const JsonValue& v, std::string_view key) {
  return !json_has_member(v, key) || json_member(v, key).isString();
}

bool optionalBool(const JsonValue& v, std::string_view key) {
  return !json_has_member(v, key) || json_member(v, key).isBool();
}

bool optionalFlat(const JsonValue& v, std::string_view key, KeyList keys) {
  return !json_has_member(v, key) || is_flat_object(json_member(v, key), keys);
}

bool checkTlsOutbound(const JsonValue& o) {
  if (!has_only_keys(o, {"type", "tag", "server", "server_port", "password", "uuid", "flow", "tls",
                         "tcp_fast_open", "multiplex"}))
    return false;
  if (!check_host(json_member(o, "server"))) return false;
  const JsonValue& port = json_member(o, "server_port");
  if (!port.isNumber() || parse_port(port.text) == 0) return false;
  if (!optionalString(o, "password") || !optionalString(o, "uuid") || !optionalString(o, "flow")) return false;
  if (!optionalBool(o, "tcp_fast_open")) return false;
  if (!optionalFlat(o, "multiplex", {"enabled", "protocol", "max_connections", "min_streams"})) return false;
  const JsonValue& tls = json_member(o, "tls");
  if (!has_only_keys(tls, {"enabled", "server_name", "insecure", "utls", "reality"})) return false;
  if (!json_member(tls, "enabled").isBool()) return false;
  if (!json_member(tls, "server_name").isString()) return false;
  if (!optionalBool(tls, "insecure")) return false;
  return optionalFlat(tls, "utls", {"enabled", "fingerprint"}) &&
         optionalFlat(tls, "reality", {"enabled", "public_key", "short_id"});
}

bool checkStrictRule(const JsonValue& rule) {
  if (!has_only_keys(rule, {"action", "server", "rule_set", "strict_address_filter", "strict_timeout"}))
    return false;
  if (!is_one_of(json_member(rule, "action"), {"route"})) return false;
  if (!is_one_of(json_member(rule, "server"), {"dns-local"})) return false;
  if (!is_one_of(json_member(rule, "rule_set"), {"geoip-cn"})) return false;
  if (!json_member(rule, "strict_address_filter").isBool()) return false;
  return !json_has_member(rule, "strict_timeout") || check_duration(json_member(rule, "strict_timeout"));
}

}  // namespace

bool check_outbound(const JsonValue& o) {
  const JsonValue& type = json_member(o, "type");
  if (!type.isString()) return false;
  if (type.text == "selector") {
    return is_flat_object(o, {"type", "tag", "outbounds", "default", "interrupt_exist_connections"});
  }
  if (type.text == "direct") {
    return has_only_keys(o, {"type", "tag", "domain_resolver"}) &&
           is_flat_object(json_member(o, "domain_resolver"), {"server", "strategy"});
  }
  if (type.text == "trojan" || type.text == "vless") return checkTlsOutbound(o);
  return false;
}

bool check_rules(const JsonValue& rules, RuleMode mode) {
  if (!rules.isArray()) return false;
  for (const JsonValue& rule : rules.items) {
    if (json_has_member(rule, "strict_address_filter") || json_has_member(rule, "strict_timeout")) {
      if (mode == RuleMode::route || !checkStrictRule(rule)) return false;
      continue;
    }
    if (!is_flat_object(rule, {"action", "server", "outbound", "domain", "domain_suffix", "domain_keyword",
                               "domain_regex", "ip_cidr", "ip_is_private", "package_name", "process_name",
                               "process_path", "process_path_regex", "port", "port_range", "rule_set",
                               "protocol", "timeout", "sniffer", "override_destination"}))
      return false;
    if (!is_one_of(json_member(rule, "action"), {"route", "reject", "sniff", "hijack-dns"})) return false;
  }
  return true;
}

bool check_rule_set(JsonValue& ruleSet, std::string_view installDir, CheckedConfig& out) {
  if (!ruleSet.isArray() || ruleSet.items.size() > rule_tag_table().size()) return false;
  for (JsonValue& entry : ruleSet.items) {
    if (!has_only_keys(entry, {"type", "format", "tag", "path"})) return false;
    if (!is_one_of(json_member(entry, "type"), {"local"})) return false;
    if (!is_one_of(json_member(entry, "format"), {"binary"})) return false;
    if (!json_member(entry, "path").isString()) return false;
    const JsonValue& tag = json_member(entry, "tag");
    if (!tag.isString() || rule_tag_table().count(tag.text) == 0) return false;
    std::string file = tag.text + ".srs";
    json_put_string(entry, "path", std::string(installDir) + "\\" + file);
    out.rule_files.push_back(std::move(file));
  }
  return true;
}

bool check_dns_section(const JsonValue& dns) {
  if (!has_only_keys(dns, {"servers", "rules", "final"})) return false;
  if (!json_member(dns, "final").isString()) return false;
  const JsonValue& servers = json_member(dns, "servers");
  if (!servers.isArray()) return false;
  if (!check_rules(json_member(dns, "rules"), RuleMode::dns)) return false;
  for (const JsonValue& server : servers.items) {
    if (!is_flat_object(server, {"type", "server", "server_port", "tag", "detour"})) return false;
    const JsonValue& type = json_member(server, "type");
    if (!is_one_of(type, {"udp", "local", "https"})) return false;
    if (type.text != "local" && !check_host(json_member(server, "server"))) return false;
  }
  return true;
}

bool check_route_section(JsonValue& route, std::string_view installDir, CheckedConfig& out) {
  if (!has_only_keys(route, {"rules", "final", "rule_set", "auto_detect_interface"})) return false;
  if (!json_member(route, "final").isString()) return false;
  if (!check_rules(json_member(route, "rules"), RuleMode::route)) return false;
  if (!json_member(route, "auto_detect_interface").isBool()) return false;
  if (!json_has_member(route, "rule_set")) return true;
  return check_rule_set(json_get_or_insert(route, "rule_set"), installDir, out);
}

}  // namespace zvk::coresvc
