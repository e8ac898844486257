// A configuration that passes the check, and edits of it by slash path, for
// the tests of the check and of the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

}  // namespace zvk::coresvc::testing
