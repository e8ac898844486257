/*
 * Decides which outbound a destination goes to, or that it is rejected. routeDestination turns the
 * host into a name or an address and walks the configured rules in order; matchRule handles
 * logical nesting and inversion, and matchPlain tests the conditions of a single rule. The first
 * matching route or reject rule ends the walk, while a matching resolve rule may add an address
 * that later rules can test.
 */
#include "router.h"

#include "core/util/regex.h"
#include "rule_sets.h"

#include <set>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/network_v4.hpp>
#include <boost/asio/ip/network_v6.hpp>

namespace zvk::standins {

namespace {

namespace ip = boost::asio::ip;

const std::set<std::string> kDestinationKeys{"domain",  "domain_suffix", "domain_keyword", "domain_regex",
                                             "ip_cidr", "ip_is_private", "rule_set"};
const std::set<std::string> kPortKeys{"port", "port_range"};
// Keys that matchPlain passes over because they are no condition for it. A key in none of these
// sets, auth_user aside, makes matchPlain return false.
const std::set<std::string> kIgnoredKeys{"action", "outbound", "invert", "type", "mode", "rules", "server",
                                         "timeout", "sniffer", "override_destination", "route_only", "strategy",
                                         "rule_set_ip_cidr_match_source"};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> texts(const Json& v) {
  std::vector<std::string> out;
  if (v.is_string()) out.push_back(v.get<std::string>());
  if (v.is_array())
    for (const auto& e : v)
      if (e.is_string()) out.push_back(e.get<std::string>());
  return out;
}

bool isPrivate(const ip::address& a) {
  if (a.is_loopback() || a.is_unspecified()) return true;
  if (a.is_v4()) {
    const auto v = a.to_v4().to_uint();
    return (v >> 24) == 10 || (v >> 20) == (172u << 4 | 1) || (v >> 16) == (192u << 8 | 168) ||
           (v >> 16) == (169u << 8 | 254) || (v >> 22) == (100u << 2 | 1);
  }
  const auto b = a.to_v6().to_bytes();
  return (b[0] & 0xfe) == 0xfc || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) || a.to_v6().is_v4_mapped();
}

bool inCidr(const ip::address& a, const std::string& cidr) {
  boost::system::error_code ec;
  if (a.is_v4()) {
    auto net = ip::make_network_v4(cidr.find('/') == std::string::npos ? cidr + "/32" : cidr, ec);
    if (ec) return false;
    const auto mask = net.netmask().to_uint();
    return (a.to_v4().to_uint() & mask) == (net.network().to_uint() & mask);
  }
  auto net = ip::make_network_v6(cidr.find('/') == std::string::npos ? cidr + "/128" : cidr, ec);
  if (ec) return false;
  return ip::make_network_v6(a.to_v6(), net.prefix_length()).canonical() == net.canonical();
}

// name: the lower-case host name, empty for an address literal; address: the
// literal or the hosts map's answer for the name.
struct Destination {
  std::string name;
  std::optional<ip::address> address;
  int port = 0;
  // When empty, no auth_user condition holds, not even one that lists an empty name.
  std::string user;
};

bool matchRule(const Json& rule, const Destination& to, int depth);

bool matchPlain(const Json& rule, const Destination& to) {
  const auto& address = to.address;
  const int port = to.port;
  bool hasDestination = false, destination = false, hasPort = false, portOk = false;
  for (const auto& [key, value] : rule.items()) {
    if (kIgnoredKeys.count(key)) continue;
    if (kDestinationKeys.count(key)) {
      hasDestination = true;
      if (key == "ip_is_private") {
        // A value of false selects public addresses. A name without a known address matches
        // neither value.
        destination |= address && value.is_boolean() && value.get<bool>() == isPrivate(*address);
      } else if (key == "ip_cidr") {
        for (const auto& c : texts(value)) destination |= address && inCidr(*address, c);
      } else if (key == "rule_set") {
        for (const auto& tag : texts(value)) destination |= ruleSetMatches(tag, to.name, address);
      } else if (!to.name.empty()) {
        const auto& name = to.name;
        for (const auto& d : texts(value)) {
          const auto item = lower(d);
          if (key == "domain") destination |= name == item;
          if (key == "domain_keyword") destination |= name.find(item) != std::string::npos;
          if (key == "domain_suffix") {
            // With a leading dot, .example.com takes a.example.com but not example.com itself.
            // Without it, example.com takes both, yet not badexample.com, because a dot is put
            // before the item.
            if (!item.empty() && item.front() == '.') destination |= name.size() > item.size() && name.ends_with(item);
            else destination |= name == item || name.ends_with("." + item);
          }
          if (key == "domain_regex") {
            // Compiles d and not item, since lower-casing a pattern would change its meaning, such
            // as \D into \d.
            if (auto pattern = core::Regex::tryCompile(d)) destination |= pattern->search(name);
          }
        }
      }
      continue;
    }
    if (key == "auth_user") {
      bool listed = false;
      for (const auto& name : texts(value)) listed |= !to.user.empty() && name == to.user;
      if (!listed) return false;
      continue;
    }
    if (kPortKeys.count(key)) {
      hasPort = true;
      if (key == "port") {
        if (value.is_number_integer()) portOk |= value.get<int>() == port;
        if (value.is_array())
          for (const auto& p : value) portOk |= p.is_number_integer() && p.get<int>() == port;
      } else {
        for (const auto& r : texts(value)) {
          const auto colon = r.find(':');
          if (colon == std::string::npos) continue;
          // An open side falls back to the limit: :1023 means 0 to 1023 and 8000: means 8000 to
          // 65535.
          const int lo = colon == 0 ? 0 : std::atoi(r.substr(0, colon).c_str());
          const int hi = colon + 1 == r.size() ? 65535 : std::atoi(r.substr(colon + 1).c_str());
          portOk |= port >= lo && port <= hi;
        }
      }
      continue;
    }
    return false;  // a condition the stand-in cannot judge, or a process (none is known here)
  }
  return (!hasDestination || destination) && (!hasPort || portOk);
}

bool matchRule(const Json& rule, const Destination& to, int depth) {
  if (!rule.is_object() || depth > 32) return false;
  bool matched;
  if (rule.value("type", std::string()) == "logical") {
    const bool all = rule.value("mode", std::string()) == "and";
    const Json rules = rule.value("rules", Json::array());
    // An empty rule list therefore matches under "and" but not under any other mode, before invert
    // is applied.
    matched = all;
    for (const auto& sub : rules) {
      const bool m = matchRule(sub, to, depth + 1);
      if (all && !m) { matched = false; break; }
      if (!all && m) { matched = true; break; }
    }
  } else {
    matched = matchPlain(rule, to);
  }
  return rule.value("invert", false) ? !matched : matched;
}

}  // namespace

RouteDecision routeDestination(const CoreConfig& config, const std::string& host, int port, const std::string& user) {
  Destination to{.port = port, .user = user};
  boost::system::error_code ec;
  auto parsed = ip::make_address(host, ec);
  if (!ec) {
    to.address = parsed;
  } else {
    to.name = lower(host);
    // Example.COM. becomes example.com, the form the lower-cased rule items are compared with.
    if (!to.name.empty() && to.name.back() == '.') to.name.pop_back();
  }
  for (const auto& rule : config.routeRules) {
    if (!rule.is_object()) continue;
    const auto action = rule.value("action", std::string("route"));
    if (action != "route" && action != "reject" && action != "resolve") continue;  // sniff and DNS hijack do not decide here
    if (!matchRule(rule, to, 0)) continue;
    if (action == "resolve") {
      // From here on address rules judge a name by the address the hosts map gives it.
      if (!to.address && !to.name.empty())
        if (const auto mapped = config.hosts.resolve(to.name)) to.address = ip::make_address(*mapped, ec);
      continue;
    }
    if (action == "reject") return {"", true};
    // A matching route rule without an outbound still ends the walk and uses routeFinal.
    return {rule.value("outbound", config.routeFinal), false};
  }
  return {config.routeFinal, false};
}

}  // namespace zvk::standins
