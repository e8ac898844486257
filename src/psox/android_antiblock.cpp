#include "psox/android_antiblock.h"

#include "core/crypto/digest.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "psox/android_recovery_config.h"

namespace zvk::psox {

namespace {

const core::Regex& hostnamePattern() {
  static const core::Regex pattern(
      "^[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*$");
  return pattern;
}
const core::Regex& publicKeyPattern() {
  static const core::Regex pattern("^[A-Za-z0-9_-]{42}[AEIMQUYcgkosw048]$");
  return pattern;
}
const core::Regex& shortIdPattern() {
  static const core::Regex pattern("^[0-9a-fA-F]{8}$");
  return pattern;
}

bool isPort(const Json& value) {
  return value.is_number_integer() && value.get<std::int64_t>() >= 1 && value.get<std::int64_t>() <= 65535;
}

bool isRealityEntry(const Json& entry) {
  if (!entry.is_object()) return false;
  const auto type = entry.find("type");
  return type != entry.end() && type->is_string() && *type == "vless-reality";
}

bool textMatches(const Json& entry, const char* key, const core::Regex& pattern, std::size_t maxLength = 0) {
  const auto value = entry.find(key);
  if (value == entry.end() || !value->is_string()) return false;
  const auto& text = value->get_ref<const std::string&>();
  if (maxLength > 0 && text.size() > maxLength) return false;
  return pattern.search(text);
}

bool textEquals(const Json& entry, const char* key, std::string_view expected) {
  const auto value = entry.find(key);
  return value != entry.end() && value->is_string() && value->get_ref<const std::string&>() == expected;
}

std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

std::vector<std::uint8_t> uuidBytes(std::string_view uuid) {
  std::vector<std::uint8_t> bytes;
  int high = -1;
  for (const char c : uuid) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    if (v < 0) continue;
    if (high < 0) {
      high = v;
    } else {
      bytes.push_back(static_cast<std::uint8_t>(high * 16 + v));
      high = -1;
    }
  }
  return bytes;
}

}  // namespace

std::string AndroidAntiblock::uuid(std::string_view password) {
  const auto space = uuidBytes(kUuidNamespace);
  std::string input(space.begin(), space.end());
  input.append(password);
  auto digest = core::crypto::sha1(input);
  digest[6] = static_cast<std::uint8_t>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<std::uint8_t>((digest[8] & 0x3F) | 0x80);
  const std::string h = hex(digest.data(), 16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::optional<Json> AndroidAntiblock::realityOutbound(const Json& server, const Json& password, const Json& protocols,
                                                      bool enabled) {
  if (!enabled || !protocols.is_array()) return std::nullopt;
  if (!server.is_string() || !AndroidRecoveryConfig::validIp(server.get_ref<const std::string&>())) return std::nullopt;
  if (!password.is_string()) return std::nullopt;
  const auto& secret = password.get_ref<const std::string&>();
  if (secret.empty() || secret.size() > kMaxPasswordLength) return std::nullopt;
  for (std::size_t i = 0; i < protocols.size() && i < kMaxEntries; ++i) {
    const Json& entry = protocols[i];
    if (!isRealityEntry(entry)) continue;
    const auto port = entry.find("port");
    if (port == entry.end() || !isPort(*port)) continue;
    if (!textMatches(entry, "server_name", hostnamePattern(), 253)) continue;
    if (!textMatches(entry, "public_key", publicKeyPattern())) continue;
    if (!textMatches(entry, "short_id", shortIdPattern())) continue;
    if (!textEquals(entry, "flow", "xtls-rprx-vision") || !textEquals(entry, "fingerprint", "chrome")) continue;
    return Json{{"type", "vless"},
                {"server", server},
                {"server_port", *port},
                {"uuid", uuid(secret)},
                {"flow", "xtls-rprx-vision"},
                {"tls",
                 {{"enabled", true},
                  {"server_name", entry["server_name"]},
                  {"reality", {{"enabled", true}, {"public_key", entry["public_key"]}, {"short_id", entry["short_id"]}}},
                  {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}}}};
  }
  return std::nullopt;
}

std::int64_t AndroidAntiblock::probePort(const Json& node) {
  if (!node.is_object()) return 0;
  const auto realityOnly = node.find("reality_only");
  if (realityOnly != node.end() && realityOnly->is_boolean() && realityOnly->get<bool>()) {
    const auto protocols = node.find("protocols");
    if (protocols == node.end() || !protocols->is_array()) return 0;
    for (std::size_t i = 0; i < protocols->size() && i < kMaxEntries; ++i) {
      const Json& entry = (*protocols)[i];
      if (!isRealityEntry(entry)) continue;
      const auto port = entry.find("port");
      if (port != entry.end() && isPort(*port)) return port->get<std::int64_t>();
    }
    return 0;
  }
  const auto port = node.find("server_port");
  if (port == node.end()) return 0;
  if (port->is_number_integer()) return port->get<std::int64_t>();
  if (port->is_string()) return core::text::parseInt(port->get_ref<const std::string&>()).value_or(0);
  return 0;
}

Json AndroidAntiblock::retainLegacyNodes(const Json& groups) {
  Json result = Json::array();
  if (!groups.is_array()) return result;
  for (const auto& group : groups) {
    if (!group.is_object()) continue;
    const auto list = group.find("node_list");
    if (list == group.end() || !list->is_array()) continue;
    Json kept = Json::array();
    for (const auto& node : *list) {
      if (!node.is_object()) continue;
      const auto realityOnly = node.find("reality_only");
      if (realityOnly != node.end() && realityOnly->is_boolean() && realityOnly->get<bool>()) continue;
      Json copy = node;
      copy.erase("protocols");
      kept.push_back(std::move(copy));
    }
    if (kept.empty()) continue;
    Json copy = group;
    copy["node_list"] = std::move(kept);
    result.push_back(std::move(copy));
  }
  return result;
}

bool AndroidAntiblock::declaresCapabilities(std::string_view path) {
  return path == "/user/app" || path == "/user/account/renew" || path == "/user/client-log" ||
         path.starts_with("/user/node/");
}

std::optional<std::string> AndroidAntiblock::arm(const Json& value) {
  if (value.is_string() && (value == "control" || value == "reality")) return value.get<std::string>();
  return std::nullopt;
}

}  // namespace zvk::psox
