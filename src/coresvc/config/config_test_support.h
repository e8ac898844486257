// A configuration that passes the check, and edits of it by slash path, for
// the tests of the check and of the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "coresvc/json/json.h"

namespace zvk::coresvc::testing {

inline constexpr std::string_view kValidConfig = R"({
  "log": {"level": "info", "timestamp": true, "output": "C:\\Users\\x\\core.log"},
  "dns": {
    "servers": [
      {"type": "local", "tag": "dns-local"},
      {"type": "https", "server": "1.1.1.1", "server_port": 443, "tag": "dns-proxy", "detour": "proxy"}
    ],
    "rules": [
      {"action": "route", "server": "dns-local", "rule_set": "geoip-cn",
       "strict_address_filter": true, "strict_timeout": "1.5s"},
      {"action": "route", "server": "dns-proxy", "domain_suffix": ["example.com"]}
    ],
    "final": "dns-proxy"
  },
  "inbounds": [
    {"type": "tun", "tag": "tun-in", "interface_name": "mine", "address": ["172.19.0.1/30"],
     "mtu": 9000, "auto_route": true, "strict_route": true, "stack": "mixed"},
    {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 7890,
     "set_system_proxy": true}
  ],
  "outbounds": [
    {"type": "selector", "tag": "proxy", "outbounds": ["node-1", "direct"], "default": "node-1"},
    {"type": "trojan", "tag": "node-1", "server": "node1.example.com", "server_port": 443,
     "password": "pw", "tcp_fast_open": false,
     "multiplex": {"enabled": true, "protocol": "h2mux", "max_connections": 4},
     "tls": {"enabled": true, "server_name": "node1.example.com", "insecure": false,
             "utls": {"enabled": true, "fingerprint": "chrome"}}},
    {"type": "vless", "tag": "node-2", "server": "2001:db8::1", "server_port": 8443, "uuid": "u",
     "flow": "xtls-rprx-vision",
     "tls": {"enabled": true, "server_name": "a.example", "reality": {"enabled": true, "public_key": "k",
             "short_id": "01"}}},
    {"type": "direct", "tag": "direct", "domain_resolver": {"server": "dns-local", "strategy": "ipv4_only"}}
  ],
  "route": {
    "rules": [
      {"action": "sniff"},
      {"action": "hijack-dns", "protocol": "dns"},
      {"action": "route", "rule_set": ["geoip-cn", "geosite-cn"], "outbound": "direct"},
      {"action": "reject", "port": [25, 465]}
    ],
    "rule_set": [
      {"type": "local", "format": "binary", "tag": "geoip-cn", "path": "D:\\evil\\x.srs"},
      {"type": "local", "format": "binary", "tag": "geosite-cn", "path": "x"}
    ],
    "final": "proxy",
    "auto_detect_interface": true
  },
  "experimental": {"clash_api": {"external_controller": "127.0.0.1:9090"}}
})";

inline JsonValue parsed(std::string_view text) {
  JsonValue v;
  if (!json_parse(text, v)) v = JsonValue{};
  return v;
}

// Sets (or with no value removes) the member at a slash path such as
// "inbounds/0/stack"; array steps are indices.
inline void edit(JsonValue& root, std::string_view path, std::optional<std::string_view> json) {
  JsonValue* at = &root;
  while (true) {
    auto slash = path.find('/');
    std::string step(path.substr(0, slash));
    bool last = slash == std::string_view::npos;
    if (at->isArray()) {
      std::size_t i = std::stoul(step);
      if (i == at->items.size()) at->items.emplace_back();  // one past the end appends
      if (last) {
        if (json) at->items[i] = parsed(*json);
        else at->items.erase(at->items.begin() + static_cast<long>(i));
        return;
      }
      at = &at->items[i];
    } else {
      if (last) {
        if (json) at->members[step] = parsed(*json);
        else at->members.erase(step);
        return;
      }
      at = &at->members[step];
    }
    path.remove_prefix(slash + 1);
  }
}

inline std::string validConfigWith(std::string_view path, std::optional<std::string_view> json) {
  JsonValue v = parsed(kValidConfig);
  edit(v, path, json);
  return json_serialize(v);
}

struct Edit {
  const char* path;
  std::optional<std::string_view> json;  // nullopt removes the member
};

// Edits of the valid configuration that the check must refuse, one field each.
inline const std::vector<Edit>& refusedEdits() {
  static const std::string kLongHost = '"' + std::string(254, 'a') + '"';
  static const std::vector<Edit> refused = {
      // top level
      {"cache", "{}"}, {"log", std::nullopt}, {"dns", std::nullopt}, {"inbounds", std::nullopt},
      {"outbounds", std::nullopt}, {"route", std::nullopt}, {"experimental", std::nullopt},
      {"ntp", R"({"enabled":true})"},
      // log
      {"log/output", "1"}, {"log/path", R"("x")"}, {"log/level", R"({"a":1})"}, {"log/level", "[true]"},
      {"log", "[]"},
      // controller
      {"experimental/clash_api/secret", R"("mine")"}, {"experimental/clash_api/external_ui", R"("ui")"},
      {"experimental/cache_file", R"({"enabled":true})"}, {"experimental/clash_api", std::nullopt},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:0")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:09090")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:65536")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:9090 ")"},
      {"experimental/clash_api/external_controller", R"("0.0.0.0:9090")"},
      {"experimental/clash_api/external_controller", R"("localhost:9090")"},
      {"experimental/clash_api/external_controller", "9090"},
      // inbounds
      {"inbounds/2", R"({"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":1})"},
      {"inbounds/1", std::nullopt}, {"inbounds", "{}"},
      {"inbounds/0/type", R"("tproxy")"}, {"inbounds/0/tag", R"("tun")"}, {"inbounds/0/stack", std::nullopt},
      {"inbounds/0/stack", R"("lwip")"}, {"inbounds/0/platform", R"({"http_proxy":{}})"},
      {"inbounds/0/address", "[true]"}, {"inbounds/0/auto_route", "{}"},
      {"inbounds/1/type", R"("http")"}, {"inbounds/1/tag", R"("mixed")"}, {"inbounds/1/listen", R"("::1")"},
      {"inbounds/1/listen", R"("localhost")"}, {"inbounds/1/listen", std::nullopt},
      {"inbounds/1/listen_port", R"("7890")"}, {"inbounds/1/listen_port", "0"}, {"inbounds/1/listen_port", "65536"},
      {"inbounds/1/listen_port", "9090"}, {"inbounds/1/users", R"(["u"])"},
      // outbounds
      {"outbounds", "[]"}, {"outbounds/0/tag", std::nullopt}, {"outbounds/0/tag", "1"},
      {"outbounds/0", R"({"type":"block","tag":"b"})"}, {"outbounds/0", R"({"type":"dns","tag":"d"})"},
      {"outbounds/0", R"({"type":"http","tag":"h","server":"a","server_port":1})"},
      {"outbounds/0/type", std::nullopt}, {"outbounds/0/type", "1"}, {"outbounds/0/extra", "1"},
      {"outbounds/0/outbounds", R"([{"a":1}])"},
      {"outbounds/3/domain_resolver", std::nullopt}, {"outbounds/3/domain_resolver", R"({"server":{}})"},
      {"outbounds/3/bind_interface", R"("eth0")"},
      {"outbounds/1/tls", std::nullopt}, {"outbounds/1/tls/enabled", R"("true")"},
      {"outbounds/1/tls/server_name", std::nullopt}, {"outbounds/1/tls/insecure", "1"},
      {"outbounds/1/tls/certificate_path", R"("C:\\x")"}, {"outbounds/1/tls/utls/extra", "{}"},
      {"outbounds/1/transport", R"({"type":"ws"})"}, {"outbounds/1/server", std::nullopt},
      {"outbounds/1/server", R"("bad_host")"}, {"outbounds/1/server", R"("[2001:db8::1]")"},
      {"outbounds/1/server", kLongHost},
      {"outbounds/1/server_port", "0"}, {"outbounds/1/server_port", "65536"},
      {"outbounds/1/server_port", R"("443")"}, {"outbounds/1/server_port", std::nullopt},
      {"outbounds/1/password", "1"}, {"outbounds/1/tcp_fast_open", R"("yes")"},
      {"outbounds/1/multiplex/padding", "true"}, {"outbounds/1/multiplex/brutal", "{}"},
      {"outbounds/2/packet_encoding", R"("xudp")"}, {"outbounds/2/uuid", "[]"}, {"outbounds/2/flow", "1"},
      {"outbounds/2/tls/reality/extra", "{}"}, {"outbounds/2/tls/reality", "[]"},
      // dns
      {"dns/final", std::nullopt}, {"dns/final", "1"}, {"dns/servers", std::nullopt}, {"dns/servers", "{}"},
      {"dns/rules", std::nullopt}, {"dns/strategy", R"("ipv4_only")"},
      {"dns/servers/1/type", R"("tls")"}, {"dns/servers/1/type", R"("quic")"}, {"dns/servers/1/type", std::nullopt},
      {"dns/servers/1/server", std::nullopt}, {"dns/servers/1/server", R"("a_b")"},
      {"dns/servers/0/path", R"("/dns")"}, {"dns/servers/0/tag", "{}"},
      {"dns/servers/2", R"({"type":"udp","tag":"u"})"},
      {"dns/rules/0/rule_set", R"("geoip-us")"}, {"dns/rules/0/server", R"("dns-proxy")"},
      {"dns/rules/0/action", R"("reject")"}, {"dns/rules/0/strict_address_filter", std::nullopt},
      {"dns/rules/0/strict_address_filter", R"("true")"}, {"dns/rules/0/domain", R"(["a"])"},
      {"dns/rules/0/strict_timeout", R"("99ms")"}, {"dns/rules/0/strict_timeout", R"("5001ms")"},
      {"dns/rules/0/strict_timeout", R"("5.5s")"}, {"dns/rules/0/strict_timeout", R"("6s")"},
      {"dns/rules/0/strict_timeout", R"("10s")"}, {"dns/rules/0/strict_timeout", R"("1.s")"},
      {"dns/rules/0/strict_timeout", R"("1.2345s")"}, {"dns/rules/0/strict_timeout", R"("0s")"},
      {"dns/rules/0/strict_timeout", R"("ms")"}, {"dns/rules/0/strict_timeout", R"("1,5s")"},
      {"dns/rules/0/strict_timeout", "1"}, {"dns/rules/1/action", std::nullopt},
      {"dns/rules/1/action", R"("route-options")"}, {"dns/rules/1/invert", "true"},
      {"dns/rules/1/domain", R"([["a"]])"},
      // route
      {"route/final", std::nullopt}, {"route/auto_detect_interface", std::nullopt},
      {"route/auto_detect_interface", R"("true")"}, {"route/rules", std::nullopt},
      {"route/default_interface", R"("eth0")"},
      {"route/rules/0/action", std::nullopt}, {"route/rules/0/action", R"("bypass")"},
      {"route/rules/0/strict_timeout", R"("1s")"}, {"route/rules/0/strict_address_filter", "true"},
      {"route/rules/1/ip_cidr", R"({"a":1})"},
      {"route/rule_set", "{}"}, {"route/rule_set/0/type", R"("remote")"}, {"route/rule_set/0/format", R"("source")"},
      {"route/rule_set/0/tag", R"("geoip-xx")"}, {"route/rule_set/0/tag", R"("GEOIP-CN")"},
      {"route/rule_set/0/path", std::nullopt}, {"route/rule_set/0/path", "1"},
      {"route/rule_set/0/url", R"("http://x")"},
  };
  return refused;
}

}  // namespace zvk::coresvc::testing
