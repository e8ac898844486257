#include "troubleshoot/platform/probe_outbounds.h"

#include <algorithm>
#include <array>
#include <set>

#include "core/crypto/digest.h"
#include "core/crypto/random.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "core/util/tools.h"
#include "psox/android_antiblock.h"
#include "psox/android_recovery_config.h"
#include "psox/config_builder.h"
#include "psox/exit/windows_reality_exit.h"
#include "psox/node_tls.h"

namespace zvk::troubleshoot {

namespace {

// Nodes in one of these groups stand in for each other when the selected one fails.
constexpr std::array<std::array<std::string_view, 7>, 6> kNearbyRegions{{
    {"hk", "mo", "tw", "cn"},
    {"jp", "kr"},
    {"sg", "my", "id", "th", "vn", "ph"},
    {"us", "ca"},
    {"gb", "ie", "fr", "nl", "de", "be", "ch"},
    {"au", "nz"},
}};

bool inRegion(std::size_t region, std::string_view code) {
  const auto& codes = kNearbyRegions[region];
  return !code.empty() && std::find(codes.begin(), codes.end(), code) != codes.end();
}

std::string textField(const Json& node, const char* key) {
  const auto it = node.find(key);
  return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The flag's file name of "image_url" (".../flags/hk.png" -> "hk"); empty
// unless it is two lower-case letters.
std::string flagCode(const Json& node) {
  const std::string image = textField(node, "image_url");
  std::string_view url = core::text::trimView(image);
  url = url.substr(0, url.find_first_of("?#"));
  if (const auto scheme = url.find("://"); scheme != std::string_view::npos) {
    const auto slash = url.find('/', scheme + 3);
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  auto segment = url.substr(url.rfind('/') == std::string_view::npos ? 0 : url.rfind('/') + 1);
  if (const auto dot = segment.rfind('.'); dot != std::string_view::npos && dot > 0) segment = segment.substr(0, dot);
  const auto code = core::text::toLower(segment);
  const bool letters =
      code.size() == 2 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
  return letters ? code : std::string();
}

std::string countryOf(const Json& node) {
  const std::string name = textField(node, "country_name");
  return core::text::toLower(core::text::trimView(name));
}

bool validPort(const Json& port) {
  return port.is_number_integer() && port.get<std::int64_t>() >= 1 && port.get<std::int64_t>() <= 65535;
}

}  // namespace

std::string newProbeSecret() { return core::crypto::toHex(core::crypto::randomBytes(24)); }

bool usableServerName(std::string_view name) {
  if (psox::AndroidRecoveryConfig::validIp(name)) return true;
  if (name.empty() || name.size() > 253) return false;
  for (const auto& label : core::text::split(name, '.')) {
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
    const bool plain = std::all_of(label.begin(), label.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!plain) return false;
  }
  return true;
}

Json probeOutbounds(const Json& node, std::string_view prefix, bool tcpFastOpen) {
  Json out = Json::array();
  if (!node.is_object()) return out;
  const Json server = node.value("server_ip", Json());
  const Json password = node.value("password", Json());
  if (!server.is_string() || !psox::AndroidRecoveryConfig::validIp(server.get<std::string>())) return out;
  if (!password.is_string() || password.get<std::string>().empty() ||
      password.get<std::string>().size() > psox::AndroidAntiblock::kMaxPasswordLength)
    return out;
  if (auto reality = psox::AndroidAntiblock::realityOutbound(server, password, node.value("protocols", Json()))) {
    (*reality)["tag"] = std::string(prefix) + "_rvv";
    out.push_back(std::move(*reality));
  }
  const auto sni = psox::NodeTls::serverName(node.value("ssl_sni", Json()), server);
  const Json port = node.value("server_port", Json());
  if (node.value("reality_only", Json()) == true || !usableServerName(sni) || !validPort(port)) return out;
  Json trojan = {{"tag", std::string(prefix) + "_trojan"},
                 {"type", "trojan"},
                 {"server", server},
                 {"server_port", port},
                 {"password", password},
                 {"tls", {{"enabled", true}, {"server_name", sni}, {"insecure", psox::NodeTls::insecure(sni)}}}};
  if (tcpFastOpen) trojan["tcp_fast_open"] = true;
  out.push_back(std::move(trojan));
  return out;
}

Json probeOutbounds(const Json& node, std::string_view prefix) {
  return probeOutbounds(node, prefix, core::Settings::getNode("nodeEnableTfo") == true);
}

std::string candidateText(const Json& node) { return probeOutbounds(node, "candidate").dump(); }

std::vector<Json> alternativeNodes(const Json& node, const Json& nodeGroups) {
  const auto code = flagCode(node);
  const auto country = countryOf(node);
  std::set<std::int64_t> taken{core::Tools::getIntValue(node, {"node_id"})};
  std::vector<Json> sameCountry, sameRegion;
  if (!nodeGroups.is_array()) return sameCountry;
  for (const auto& group : nodeGroups) {
    if (!group.is_object() || !group.contains("node_list") || !group["node_list"].is_array()) continue;
    for (const auto& other : group["node_list"]) {
      if (!other.is_object()) continue;
      const auto id = core::Tools::getIntValue(other, {"node_id"});
      if (id < 1 || other.value("connect_status", Json()) != "NORMAL" || taken.count(id) ||
          probeOutbounds(other, "candidate", false).empty())
        continue;
      const auto otherCode = flagCode(other);
      if ((!code.empty() && otherCode == code) || (!country.empty() && countryOf(other) == country)) {
        taken.insert(id);
        sameCountry.push_back(other);
        continue;
      }
      for (std::size_t region = 0; region < kNearbyRegions.size(); ++region) {
        if (inRegion(region, code) && inRegion(region, otherCode)) {
          taken.insert(id);
          sameRegion.push_back(other);
          break;
        }
      }
    }
  }
  sameCountry.insert(sameCountry.end(), sameRegion.begin(), sameRegion.end());
  return sameCountry;
}

ExpectedSelectors expectedSelectors(const std::shared_ptr<Json>& configuration, const Json& node) {
  ExpectedSelectors out;
  if (!configuration) return out;
  const auto outbounds = psox::WindowsRealityExit::outbounds(configuration);
  auto main = psox::WindowsRealityExit::mainTag(outbounds);
  if (main != "trojan-out") {
    main = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node);
    out.emplace_back("trojan-out", main);
  }
  if (const auto exit = psox::WindowsRealityExit::resolve(outbounds, main); exit && exit->trojanTag()) {
    const auto def = exit->selector().find("default");
    if (def != exit->selector().end() && def->is_string()) out.emplace_back(main, def->get<std::string>());
  }
  return out;
}

}  // namespace zvk::troubleshoot
