// QuickConnectConfig::rebuild: every node outbound of a stored configuration
// rewritten for the node's current data; everything else passes unchanged.
#include <algorithm>
#include <map>

#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "psox/quick_connect_error.h"
#include "psox/quick_connect_config.h"
#include "psox/android_antiblock.h"
#include "psox/android_recovery_config.h"

namespace zvk::psox {

namespace {

using psox::AndroidAntiblock;
using psox::AndroidRecoveryConfig;

constexpr int kMaxNodeOutbounds = 64;
constexpr std::size_t kMaxPassword = 4096;
constexpr std::size_t kMaxServerName = 253;
constexpr std::size_t kMaxExtraEntries = 2;
constexpr int kMaxDepth = 5;
constexpr std::size_t kMaxItems = 32;

[[noreturn]] void fail(const char* word) { throw QuickConnectError(word); }

std::string textOf(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

std::string trimmedText(const Json& value) { return core::text::trim(textOf(value)); }

const Json* mapAt(const Json& map, const char* key) {
  if (!map.is_object()) return nullptr;
  const auto found = map.find(key);
  return found != map.end() && found->is_object() ? &*found : nullptr;
}

bool plainServerName(const std::string& name) {
  return std::none_of(name.begin(), name.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; }) &&
         name.find("\xC2\x85") == std::string::npos && name.find("\xC2\xA0") == std::string::npos &&
         name.find("\xE3\x80\x80") == std::string::npos;
}

// Entry addresses of a failover value: texts, or lists and maps of them, a few levels deep.
void collect(const Json& value, int depth, const std::string& own, std::vector<std::string>& out) {
  if (depth > kMaxDepth || out.size() >= kMaxExtraEntries) return;
  if (value.is_string()) {
    std::string text = core::text::trim(value.get<std::string>());
    if (text.size() >= 3 && core::text::toLower(text.substr(0, 3)) == "ip:") text = core::text::trim(text.substr(3));
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
    if (!AndroidRecoveryConfig::validIp(text) && !text.empty() && text.back() == ':') text.pop_back();
    if (AndroidRecoveryConfig::validIp(text) && text != own && std::find(out.begin(), out.end(), text) == out.end())
      out.push_back(text);
    return;
  }
  if (value.is_array() || value.is_object()) {
    std::size_t seen = 0;
    for (const auto& item : value) {
      if (seen++ >= kMaxItems) break;
      collect(item, depth + 1, own, out);
    }
  }
}

struct TrojanOptions {
  bool verifyCert = false, mux = false, tfo = false;
  Json toJson() const { return {{"verify_cert", verifyCert}, {"mux", mux}, {"tfo", tfo}}; }
  static std::optional<TrojanOptions> fromJson(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    return TrojanOptions{value.value("verify_cert", Json()) == true, value.value("mux", Json()) == true,
                         value.value("tfo", Json()) == true};
  }
};

}  // namespace

Json QuickConnectConfig::rebuild(const Json& config, const Json& apiData) {
  Json copy = Json::parse(config.dump());
  const auto groups = apiData.is_object() ? apiData.value("node_group_list", Json()) : Json();
  if (!groups.is_array() || groups.empty() || !copy.is_object() || !copy.value("outbounds", Json()).is_array())
    fail("missing_nodes");

  std::map<std::int64_t, Json> nodes;
  for (const auto& group : groups) {
    if (!group.is_object() || !group.value("node_list", Json()).is_array()) continue;
    for (const auto& node : group["node_list"]) {
      if (!node.is_object()) continue;
      const auto id = core::text::parseInt(textOf(node.value("node_id", Json())));
      if (!id || *id < 1) continue;
      nodes[*id] = node;
    }
  }

  const Json* clash = mapAt(copy, "experimental") ? mapAt(copy["experimental"], "clash_api") : nullptr;
  if (!clash || !clash->contains("health_node_ids") || !(*clash)["health_node_ids"].is_object()) fail("missing_node_binding");
  const Json binding = (*clash)["health_node_ids"];
  auto stored = TrojanOptions::fromJson(clash->value("reality_only_trojan_options", Json()));
  const auto arm = AndroidAntiblock::arm(apiData.value("antiblock_arm", Json()));
  Json failover = Json::object();
  for (const char* section : {"enum_data", "enum_data_hot"}) {
    const Json* data = mapAt(apiData, section);
    const Json* map = data ? mapAt(*data, "node_entry_failover_map") : nullptr;
    if (map)
      for (const auto& [key, value] : map->items()) failover[key] = value;
  }

  Json logical = AndroidRecoveryConfig::logicalOutbounds(copy["outbounds"]);
  Json newBinding = Json::object();
  Json extraEntries = Json::object();
  Json realityAlternatives = Json::object();
  std::optional<TrojanOptions> captured;
  int nodeOutbounds = 0;
  bool anyVless = false;
  for (auto& outbound : logical) {
    if (!outbound.is_object()) continue;
    const auto type = textOf(outbound.value("type", Json()));
    if (type != "trojan" && type != "vless") continue;
    const auto tag = textOf(outbound.value("tag", Json()));
    const auto id = binding.contains(tag) ? core::text::parseInt(textOf(binding[tag])).value_or(0) : 0;
    if (id < 1 || !nodes.contains(id) || ++nodeOutbounds > kMaxNodeOutbounds) fail("node_unavailable");
    const Json& node = nodes[id];
    const auto server = trimmedText(node.value("server_ip", Json()));
    const auto port = core::text::parseInt(textOf(node.value("server_port", Json()))).value_or(0);
    const auto passwordValue = node.value("password", Json());
    const auto password = textOf(passwordValue);
    const auto serverName = trimmedText(node.value("ssl_sni", Json()));
    const bool realityOnly = node.value("reality_only", Json()) == true;
    const auto reality = AndroidAntiblock::realityOutbound(Json(server), Json(password), node.value("protocols", Json()),
                                                           realityOnly || arm == "reality");
    newBinding[tag] = id;

    if (realityOnly) {
      if (!reality) fail("invalid_reality_node");
      if (type == "trojan" && !captured) {
        const Json* tls = mapAt(outbound, "tls");
        const Json* mux = mapAt(outbound, "multiplex");
        // An absent flag is the core's default: verify.
        captured = TrojanOptions{!tls || tls->value("insecure", Json()) != true, mux && mux->value("enabled", Json()) == true,
                                 outbound.value("tcp_fast_open", Json()) == true};
      }
      Json replacement = *reality;
      replacement["tag"] = tag;
      outbound = std::move(replacement);
      anyVless = true;
      continue;
    }
    if (!AndroidRecoveryConfig::validIp(server) || port < 1 || port > 65535 || password.empty() ||
        password.size() > kMaxPassword || serverName.size() > kMaxServerName || !plainServerName(serverName))
      fail("invalid_node");
    if (type == "vless") {
      if (!stored) fail("missing_trojan_options");
      Json trojan = {{"type", "trojan"}, {"tag", tag}, {"tls", {{"enabled", true}, {"insecure", !stored->verifyCert}}}};
      if (stored->mux)
        trojan["multiplex"] = {{"enabled", true}, {"protocol", "smux"}, {"max_connections", 4}, {"min_streams", 4}};
      if (stored->tfo) trojan["tcp_fast_open"] = true;
      outbound = std::move(trojan);
    }
    outbound["server"] = server;
    outbound["server_port"] = port;
    outbound["password"] = password;
    if (!outbound.contains("tls") || !outbound["tls"].is_object()) fail("invalid_tls");
    Json tls = outbound["tls"];
    tls["server_name"] = serverName.empty() ? server : serverName;
    outbound["tls"] = std::move(tls);
    if (reality) realityAlternatives[tag] = *reality;
    const Json* value = failover.contains(server) ? &failover[server]
                        : failover.contains(server + ":") ? &failover[server + ":"]
                                                          : nullptr;
    if (value) {
      std::vector<std::string> entries;
      collect(*value, 0, server, entries);
      if (!entries.empty()) extraEntries[server] = entries;
    }
  }
  if (nodeOutbounds == 0) fail("missing_outbounds");

  Json wrapped = AndroidRecoveryConfig::wrap(logical, extraEntries, realityAlternatives).value_or(logical);
  for (const auto& outbound : wrapped) {
    if (!outbound.is_object()) continue;
    const auto tag = textOf(outbound.value("tag", Json()));
    if (!newBinding.contains(tag) || !outbound.value("outbounds", Json()).is_array()) continue;
    const auto id = newBinding[tag];
    for (const auto& member : outbound["outbounds"]) {
      const auto memberTag = textOf(member);
      if (memberTag.starts_with(AndroidRecoveryConfig::kRecoveryPrefix) || AndroidRecoveryConfig::isRealityMember(memberTag))
        newBinding[memberTag] = id;
    }
  }

  for (const auto& outbound : logical)
    if (outbound.is_object() && outbound.value("type", Json()) == "vless") anyVless = true;
  auto& clashOut = copy["experimental"]["clash_api"];
  copy["outbounds"] = std::move(wrapped);
  clashOut["health_node_ids"] = std::move(newBinding);
  clashOut.erase("reality_only_trojan_options");
  if (anyVless) clashOut["reality_only_trojan_options"] = stored ? stored->toJson() : captured ? captured->toJson() : Json();
  clashOut.erase("antiblock_arm");
  if (arm) clashOut["antiblock_arm"] = *arm;
  return copy;
}

}  // namespace zvk::psox
