#include "psox/quick_connect_config.h"

#include <algorithm>
#include <cctype>

#include "core/util/json_fields.h"
#include "core/util/tools.h"
#include "psox/android_recovery_config.h"
#include "psox/node_tls.h"

namespace zvk::psox {

namespace {

std::string trimmed(const Json& value) {
  std::string text = value.is_null() ? "" : core::field::textOf(value);
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

const Json& member(const Json& map, const char* key) { return core::field::member(map, key); }

}  // namespace

bool QuickConnectConfig::equivalent(const Json& a, const Json& b) {
  if (a.is_object() && b.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [key, value] : a.items()) {
      auto other = b.find(key);
      if (other == b.end() || !equivalent(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array() && b.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!equivalent(a[i], b[i])) return false;
    return true;
  }
  return a == b;
}

std::vector<std::string> QuickConnectConfig::changedNodeFields(const Json& outbound, const Json& node, bool ignorePort) {
  std::vector<std::string> changed;
  if (!node.is_object() || node.empty()) return changed;
  const auto server = trimmed(member(node, "server_ip"));
  const auto port = core::field::toInt(member(node, "server_port")).value_or(0);
  const auto password = member(node, "password").is_string() ? member(node, "password").get<std::string>() : trimmed(member(node, "password"));
  if (!psox::AndroidRecoveryConfig::validIp(server) || port < 1 || port > 65535 || password.empty()) return changed;
  if (lower(trimmed(member(outbound, "server"))) != lower(server)) changed.emplace_back("server_ip");
  if (!ignorePort && core::field::toInt(member(outbound, "server_port")).value_or(0) != port) changed.emplace_back("server_port");
  if (!member(outbound, "password").is_string() || member(outbound, "password").get<std::string>() != password)
    changed.emplace_back("password");
  const auto running = psox::NodeTls::serverName(member(member(outbound, "tls"), "server_name"), member(outbound, "server"));
  const auto wanted = psox::NodeTls::serverName(member(node, "ssl_sni"), member(node, "server_ip"));
  if (running != wanted) changed.emplace_back("ssl_sni");
  return changed;
}

bool QuickConnectConfig::nodeChanged(const Json& outbound, const Json& node, bool ignorePort) {
  return !changedNodeFields(outbound, node, ignorePort).empty();
}

}  // namespace zvk::psox
