#include "core_config.h"

#include <fstream>
#include <set>
#include <sstream>

#include <boost/asio/ip/address.hpp>

#include "core_log.h"

namespace zvk::standins {

namespace {

// A check failure; the message is the core's wording after the prefix.
struct Refusal {
  bool decode;  // shape errors are "decode config at", reference errors "start service"
  std::string message;
};

const std::set<std::string> kInboundTypes{"mixed", "http", "socks", "tun"};
const std::set<std::string> kOutboundTypes{"direct", "block", "trojan", "vless", "selector"};
const std::set<std::string> kDnsTypes{"udp", "tcp", "tls", "https", "quic", "h3", "local", "dhcp", "fakeip", "hosts"};
const std::set<std::string> kRuleActions{"route", "route-options", "reject", "hijack-dns", "sniff", "resolve"};
const std::set<std::string> kDnsRuleActions{"route", "route-options", "reject", "predefined"};

bool isText(const Json& v) { return v.is_string(); }
bool validPort(const Json& v) { return v.is_number_integer() && v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= 65535; }

std::string field(const std::string& base, std::size_t i, const std::string& key = "") {
  std::string out = base + "[" + std::to_string(i) + "]";
  if (!key.empty()) out += "." + key;
  return out;
}

// Shape of one element list: a list of maps, each with a text `type` of the known set and a unique text `tag`.
void checkTypedList(const Json& list, const std::string& name, const std::set<std::string>& types,
                    const std::string& kind, bool tagRequired, std::set<std::string>& tags) {
  if (!list.is_array()) throw Refusal{true, name + ": json: cannot unmarshal into []option." + kind};
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto& item = list[i];
    if (!item.is_object()) throw Refusal{true, field(name, i) + ": json: cannot unmarshal into option." + kind};
    if (!item.contains("type") || !isText(item["type"]))
      throw Refusal{true, field(name, i, "type") + ": missing " + kind + " type"};
    const auto type = item["type"].get<std::string>();
    if (!types.count(type)) throw Refusal{true, field(name, i, "type") + ": unknown " + kind + " type: " + type};
    if (item.contains("tag") && !isText(item["tag"])) throw Refusal{true, field(name, i, "tag") + ": tag must be a string"};
    const std::string tag = item.value("tag", std::string());
    if (tag.empty()) {
      if (tagRequired) throw Refusal{true, field(name, i, "tag") + ": missing tag"};
      continue;
    }
    if (!tags.insert(tag).second) throw Refusal{false, "duplicate " + kind + " tag: " + tag};
  }
}

void checkRuleSets(const Json& rule, const std::set<std::string>& ruleSets, const std::string& where) {
  if (!rule.contains("rule_set")) return;
  std::vector<std::string> names;
  const auto& value = rule["rule_set"];
  if (value.is_string()) names.push_back(value.get<std::string>());
  else if (value.is_array()) {
    for (const auto& v : value) {
      if (!v.is_string()) throw Refusal{true, where + ".rule_set: rule-set tag must be a string"};
      names.push_back(v.get<std::string>());
    }
  } else {
    throw Refusal{true, where + ".rule_set: rule-set tag must be a string"};
  }
  for (const auto& name : names)
    if (!ruleSets.count(name)) throw Refusal{false, "initialize " + where + ": rule-set not found: " + name};
}

// Route and DNS rules, logical rules included; `check` sees every plain rule.
template <class F>
void walkRules(const Json& rules, const std::string& where, int depth, F&& check) {
  if (!rules.is_array()) throw Refusal{true, where + ": json: cannot unmarshal into []option.Rule"};
  if (depth > 32) throw Refusal{true, where + ": rules nested too deep"};
  for (std::size_t i = 0; i < rules.size(); ++i) {
    const auto& rule = rules[i];
    const auto name = field(where, i);
    if (!rule.is_object()) throw Refusal{true, name + ": json: cannot unmarshal into option.Rule"};
    const auto type = rule.value("type", std::string("default"));
    if (type == "logical") {
      const auto mode = rule.value("mode", std::string());
      if (mode != "and" && mode != "or") throw Refusal{true, name + ".mode: unknown logical mode: " + mode};
      walkRules(rule.value("rules", Json()), name + ".rules", depth + 1, check);
    } else if (type != "default") {
      throw Refusal{true, name + ".type: unknown rule type: " + type};
    }
    check(rule, name);
  }
}

CoreConfig readConfig(const Json& doc) {
  if (!doc.is_object()) throw Refusal{true, "json: cannot unmarshal into option.Options"};
  CoreConfig config;
  config.document = doc;

  const Json log = doc.value("log", Json::object());
  if (!log.is_object()) throw Refusal{true, "log: json: cannot unmarshal into option.LogOptions"};
  config.logLevel = log.value("level", std::string("info"));
  LogLevel level;
  if (!parseLogLevel(config.logLevel, level)) throw Refusal{true, "log.level: unknown log level: " + config.logLevel};
  config.logTimestamp = log.value("timestamp", false);
  config.logOutput = log.value("output", std::string());

  std::set<std::string> inboundTags, outboundTags, dnsTags, ruleSetTags;
  const Json inbounds = doc.value("inbounds", Json::array());
  checkTypedList(inbounds, "inbounds", kInboundTypes, "inbound", false, inboundTags);
  for (std::size_t i = 0; i < inbounds.size(); ++i) {
    const auto& in = inbounds[i];
    InboundSpec spec{in.value("tag", std::string()), in["type"].get<std::string>(), "", 0};
    if (spec.type != "tun") {
      spec.listen = in.value("listen", std::string("127.0.0.1"));
      boost::system::error_code ec;
      boost::asio::ip::make_address(spec.listen, ec);
      if (ec) throw Refusal{true, field("inbounds", i, "listen") + ": ParseAddr(\"" + spec.listen + "\"): unable to parse IP"};
      if (!in.contains("listen_port") || !validPort(in["listen_port"]))
        throw Refusal{true, field("inbounds", i, "listen_port") + ": invalid listen port"};
      spec.listenPort = in["listen_port"].get<int>();
      if (in.contains("users")) {
        const auto& users = in["users"];
        if (!users.is_array()) throw Refusal{true, field("inbounds", i, "users") + ": json: cannot unmarshal into []auth.User"};
        for (const auto& user : users) {
          if (!user.is_object() || !isText(user.value("username", Json())) || !isText(user.value("password", Json())))
            throw Refusal{true, field("inbounds", i, "users") + ": json: cannot unmarshal into auth.User"};
          spec.users.emplace_back(user["username"].get<std::string>(), user["password"].get<std::string>());
        }
      }
    }
    config.inbounds.push_back(spec);
  }

  const Json outbounds = doc.value("outbounds", Json::array());
  checkTypedList(outbounds, "outbounds", kOutboundTypes, "outbound", true, outboundTags);
  for (std::size_t i = 0; i < outbounds.size(); ++i) {
    const auto& out = outbounds[i];
    OutboundSpec spec;
    spec.tag = out["tag"].get<std::string>();
    spec.type = out["type"].get<std::string>();
    if (spec.type == "trojan" || spec.type == "vless") {
      if (!out.contains("server") || !isText(out["server"]) || out["server"].get<std::string>().empty())
        throw Refusal{true, field("outbounds", i, "server") + ": missing server address"};
      if (!out.contains("server_port") || !validPort(out["server_port"]))
        throw Refusal{true, field("outbounds", i, "server_port") + ": invalid server port"};
      spec.server = out["server"].get<std::string>();
      spec.serverPort = out["server_port"].get<int>();
      const char* secret = spec.type == "trojan" ? "password" : "uuid";
      if (!out.contains(secret) || !isText(out[secret]) || out[secret].get<std::string>().empty())
        throw Refusal{true, field("outbounds", i, secret) + ": missing " + secret};
      spec.secret = out[secret].get<std::string>();
      const Json tls = out.value("tls", Json::object());
      if (!tls.is_object()) throw Refusal{true, field("outbounds", i, "tls") + ": tls must be an object"};
      spec.tls = tls.value("enabled", false) == true;
      spec.tlsInsecure = tls.value("insecure", false) == true;
      const Json name = tls.value("server_name", Json(""));
      spec.tlsServerName = name.is_string() ? name.get<std::string>() : "";
    }
    if (spec.type == "selector") {
      const auto members = out.value("outbounds", Json());
      if (!members.is_array() || members.empty())
        throw Refusal{false, "initialize outbound[" + std::to_string(i) + "]: missing tags"};
      for (const auto& m : members) {
        if (!m.is_string()) throw Refusal{true, field("outbounds", i, "outbounds") + ": tag must be a string"};
        spec.members.push_back(m.get<std::string>());
      }
      spec.defaultMember = out.value("default", std::string());
    }
    config.outbounds.push_back(spec);
  }
  if (config.outbounds.empty()) {
    OutboundSpec direct;
    direct.tag = direct.type = "direct";
    config.outbounds.push_back(direct);
  }
  for (std::size_t i = 0; i < config.outbounds.size(); ++i) {
    auto& spec = config.outbounds[i];
    if (spec.type != "selector") continue;
    for (const auto& m : spec.members) {
      if (!config.outbound(m) || m == spec.tag)
        throw Refusal{false, "initialize outbound[" + std::to_string(i) + "]: dependency[" + m +
                                 "] not found for outbound[" + spec.tag + "]"};
    }
    if (spec.defaultMember.empty()) spec.defaultMember = spec.members.front();
    else if (std::find(spec.members.begin(), spec.members.end(), spec.defaultMember) == spec.members.end())
      throw Refusal{false, "initialize outbound[" + std::to_string(i) + "]: default outbound not found: " + spec.defaultMember};
  }

  const Json route = doc.value("route", Json::object());
  if (!route.is_object()) throw Refusal{true, "route: json: cannot unmarshal into option.RouteOptions"};
  const Json ruleSets = route.value("rule_set", Json::array());
  if (!ruleSets.is_array()) throw Refusal{true, "route.rule_set: json: cannot unmarshal into []option.RuleSet"};
  for (std::size_t i = 0; i < ruleSets.size(); ++i) {
    const auto& rs = ruleSets[i];
    const auto name = field("route.rule_set", i);
    if (!rs.is_object() || !rs.contains("tag") || !isText(rs["tag"])) throw Refusal{true, name + ": missing tag"};
    const auto type = rs.value("type", std::string());
    if (type != "local" && type != "remote" && type != "inline") throw Refusal{true, name + ".type: unknown rule-set type: " + type};
    const auto format = rs.value("format", std::string());
    if (type != "inline" && format != "binary" && format != "source")
      throw Refusal{true, name + ".format: unknown rule-set format: " + format};
    if (!ruleSetTags.insert(rs["tag"].get<std::string>()).second)
      throw Refusal{false, "duplicate rule-set tag: " + rs["tag"].get<std::string>()};
    config.ruleSets.push_back(rs["tag"].get<std::string>());
  }
  config.routeRules = route.value("rules", Json::array());
  config.hosts = HostsMap::fromEnvironment();
  walkRules(config.routeRules, "route.rules", 0, [&](const Json& rule, const std::string& name) {
    const auto action = rule.value("action", std::string("route"));
    if (!kRuleActions.count(action)) throw Refusal{true, name + ".action: unknown rule action: " + action};
    if (rule.contains("outbound")) {
      const auto& out = rule["outbound"];
      if (!out.is_string() || !outboundTags.count(out.get<std::string>()))
        throw Refusal{false, "initialize " + name + ": outbound not found: " + (out.is_string() ? out.get<std::string>() : out.dump())};
    } else if (action == "route" && rule.value("type", std::string("default")) != "logical") {
      throw Refusal{true, name + ": missing outbound"};
    }
    checkRuleSets(rule, ruleSetTags, name);
  });
  config.routeFinal = route.value("final", config.outbounds.front().tag);
  if (!config.outbound(config.routeFinal)) throw Refusal{false, "initialize router: default outbound not found: " + config.routeFinal};

  const Json dns = doc.value("dns", Json::object());
  if (!dns.is_object()) throw Refusal{true, "dns: json: cannot unmarshal into option.DNSOptions"};
  const Json servers = dns.value("servers", Json::array());
  checkTypedList(servers, "dns.servers", kDnsTypes, "DNS server", true, dnsTags);
  for (std::size_t i = 0; i < servers.size(); ++i) {
    if (!servers[i].contains("detour")) continue;
    const auto& detour = servers[i]["detour"];
    if (!detour.is_string() || !outboundTags.count(detour.get<std::string>()))
      throw Refusal{false, "initialize " + field("dns.servers", i) + ": outbound detour not found: " +
                               (detour.is_string() ? detour.get<std::string>() : detour.dump())};
  }
  walkRules(dns.value("rules", Json::array()), "dns.rules", 0, [&](const Json& rule, const std::string& name) {
    const auto action = rule.value("action", std::string("route"));
    if (!kDnsRuleActions.count(action)) throw Refusal{true, name + ".action: unknown rule action: " + action};
    if (rule.contains("server")) {
      const auto& server = rule["server"];
      if (!server.is_string() || !dnsTags.count(server.get<std::string>()))
        throw Refusal{false, "initialize " + name + ": DNS server not found: " + (server.is_string() ? server.get<std::string>() : server.dump())};
    }
    checkRuleSets(rule, ruleSetTags, name);
  });
  if (dns.contains("final")) {
    const auto& final = dns["final"];
    if (!final.is_string() || !dnsTags.count(final.get<std::string>()))
      throw Refusal{false, "initialize DNS router: default DNS server not found: " + (final.is_string() ? final.get<std::string>() : final.dump())};
  }

  const Json experimental = doc.value("experimental", Json::object());
  if (!experimental.is_object()) throw Refusal{true, "experimental: json: cannot unmarshal into option.ExperimentalOptions"};
  const Json clash = experimental.value("clash_api", Json::object());
  if (!clash.is_object()) throw Refusal{true, "experimental.clash_api: json: cannot unmarshal into option.ClashAPIOptions"};
  if (clash.contains("secret") && !clash["secret"].is_string())
    throw Refusal{true, "experimental.clash_api.secret: secret must be a string"};
  config.controllerSecret = clash.value("secret", std::string());
  const auto controller = clash.value("external_controller", std::string());
  if (!controller.empty()) {
    const auto colon = controller.rfind(':');
    const std::string host = colon == std::string::npos ? "" : controller.substr(0, colon);
    const std::string port = colon == std::string::npos ? "" : controller.substr(colon + 1);
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(host, ec);
    int number = 0;
    try {
      std::size_t used = 0;
      number = std::stoi(port, &used);
      if (used != port.size()) number = 0;
    } catch (...) {
      number = 0;
    }
    if (ec || number < 1 || number > 65535)
      throw Refusal{true, "experimental.clash_api.external_controller: invalid address: " + controller};
    // The controller can select outbounds and route probes: loopback only.
    if (!address.is_loopback())
      throw Refusal{false, "start clash-api: the stand-in serves its controller on loopback only: " + controller};
    config.controllerHost = host;
    config.controllerPort = number;
  }
  return config;
}

}  // namespace

const OutboundSpec* CoreConfig::outbound(const std::string& tag) const {
  for (const auto& spec : outbounds)
    if (spec.tag == tag) return &spec;
  return nullptr;
}

ConfigResult checkConfig(const Json& document, const std::string& path) {
  try {
    return {readConfig(document), ""};
  } catch (const Refusal& refusal) {
    return {std::nullopt, refusal.decode ? "decode config at " + path + ": " + refusal.message
                                         : "start service: " + refusal.message};
  } catch (const Json::exception& e) {
    return {std::nullopt, "decode config at " + path + ": " + e.what()};
  }
}

ConfigResult loadConfigFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {std::nullopt, "read config at " + path + ": open " + path + ": no such file or directory"};
  std::stringstream text;
  text << in.rdbuf();
  Json document = Json::parse(text.str(), nullptr, false);
  if (document.is_discarded()) return {std::nullopt, "decode config at " + path + ": invalid JSON"};
  return checkConfig(document, path);
}

}  // namespace zvk::standins
