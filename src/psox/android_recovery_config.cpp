#include "psox/android_recovery_config.h"

#include <map>
#include <set>

#include "core/net/ip_text.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "core/util/tools.h"

namespace zvk::psox {

namespace {

const core::Regex& trojanMemberPattern() {
  static const core::Regex pattern("^__zvk_recovery_[0-9]+_[0-2]$");
  return pattern;
}
const core::Regex& primaryPattern() {
  static const core::Regex pattern("^__zvk_recovery_[0-9]+_0$");
  return pattern;
}
const core::Regex& realityPattern() {
  static const core::Regex pattern("^__zvk_reality_[0-9]+$");
  return pattern;
}

std::string textOf(const Json& value) { return value.is_null() ? std::string() : core::field::textOf(value); }

bool validIpv4(std::string_view text) {
  const auto parts = core::text::split(text, '.');
  if (parts.size() != 4) return false;
  for (const auto& part : parts) {
    if (part.empty() || part.size() > 3) return false;
    if (part.size() > 1 && part[0] == '0') return false;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
    }
    if (std::stoi(part) > 255) return false;
  }
  return true;
}

bool validIpv6(std::string_view text) {
  for (const char c : text) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex && c != ':' && c != '.') return false;
  }
  return core::net::isIpv6Text(text);
}

}  // namespace

bool AndroidRecoveryConfig::validIp(std::string_view text) {
  if (text.empty() || text.size() > 45) return false;
  if (text.find(':') != std::string_view::npos) return validIpv6(text);
  return validIpv4(text);
}

bool AndroidRecoveryConfig::isRealityMember(std::string_view tag) { return realityPattern().search(tag); }
bool AndroidRecoveryConfig::isTrojanMember(std::string_view tag) { return trojanMemberPattern().search(tag); }
bool AndroidRecoveryConfig::isPrimaryMember(std::string_view tag) { return primaryPattern().search(tag); }
bool AndroidRecoveryConfig::isHiddenMember(std::string_view tag) {
  return tag.starts_with(kRecoveryPrefix) || isRealityMember(tag);
}

std::string AndroidRecoveryConfig::trojanMemberTag(int group, int index) {
  return std::string(kRecoveryPrefix) + std::to_string(group) + "_" + std::to_string(index);
}
std::string AndroidRecoveryConfig::realityMemberTag(int group) {
  return std::string(kRealityPrefix) + std::to_string(group);
}

std::optional<Json> AndroidRecoveryConfig::wrap(const Json& outbounds, const Json& entryIps, const Json& reality,
                                                int groupLimit) {
  const bool noEntries = !entryIps.is_object() || entryIps.empty();
  const bool noReality = !reality.is_object() || reality.empty();
  if (noEntries && noReality) return std::nullopt;
  std::set<std::string> used;
  for (const auto& outbound : outbounds) {
    if (outbound.is_object()) used.insert(core::field::text(outbound, "tag"));
  }
  Json result = Json::array();
  int group = 0;
  for (const auto& outbound : outbounds) {
    if (!outbound.is_object()) {
      result.push_back(outbound);
      continue;
    }
    const std::string server = core::field::text(outbound, "server");
    const std::string tag = core::field::text(outbound, "tag");
    const Json* entries = nullptr;
    if (!noEntries) {
      const auto found = entryIps.find(server);
      if (found != entryIps.end() && found->is_array()) entries = &*found;
    }
    const Json* realityOutbound = nullptr;
    if (!noReality) {
      const auto found = reality.find(tag);
      if (found != reality.end() && found->is_object()) realityOutbound = &*found;
    }
    const auto port = outbound.find("server_port");
    const bool qualifies = core::field::text(outbound, "type") == "trojan" && (entries != nullptr || realityOutbound != nullptr) &&
                           group < groupLimit && validIp(server) && !core::field::text(outbound, "password").empty() &&
                           port != outbound.end() && port->is_number_integer() && port->get<std::int64_t>() >= 1 &&
                           port->get<std::int64_t>() <= 65535;
    if (!qualifies) {
      result.push_back(outbound);
      continue;
    }
    std::vector<std::string> addresses{server};
    if (entries != nullptr) {
      for (std::size_t i = 0; i < entries->size() && i < 16 && addresses.size() < 3; ++i) {
        const Json& entry = (*entries)[i];
        if (!entry.is_string()) continue;
        const std::string address = entry.get<std::string>();
        if (validIp(address) && std::find(addresses.begin(), addresses.end(), address) == addresses.end()) {
          addresses.push_back(address);
        }
      }
    }
    std::vector<std::string> memberTags;
    for (std::size_t i = 0; i < addresses.size(); ++i) memberTags.push_back(trojanMemberTag(group, static_cast<int>(i)));
    const std::string realityTag = realityMemberTag(group);
    ++group;
    bool wrapIt = addresses.size() > 1 || realityOutbound != nullptr;
    for (const auto& memberTag : memberTags) wrapIt = wrapIt && !used.contains(memberTag);
    if (realityOutbound != nullptr) wrapIt = wrapIt && !used.contains(realityTag);
    if (!wrapIt) {
      result.push_back(outbound);
      continue;
    }
    Json selectorMembers = Json::array();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      Json copy = outbound;
      copy["tag"] = memberTags[i];
      copy["server"] = addresses[i];
      used.insert(memberTags[i]);
      selectorMembers.push_back(memberTags[i]);
      result.push_back(std::move(copy));
    }
    if (realityOutbound != nullptr) {
      Json copy = *realityOutbound;
      copy["tag"] = realityTag;
      used.insert(realityTag);
      selectorMembers.push_back(realityTag);
      result.push_back(std::move(copy));
    }
    result.push_back(Json{{"type", "selector"},
                          {"tag", outbound["tag"]},
                          {"outbounds", std::move(selectorMembers)},
                          {"default", realityOutbound != nullptr ? realityTag : memberTags[0]},
                          {"interrupt_exist_connections", true}});
  }
  return result;
}

Json AndroidRecoveryConfig::logicalOutbounds(const Json& outbounds, bool configuredPrimary) {
  std::vector<std::string> order;
  std::map<std::string, Json> byTag;
  for (const auto& outbound : outbounds) {
    if (!outbound.is_object()) continue;
    const std::string tag = core::field::text(outbound, "tag");
    if (!byTag.contains(tag)) order.push_back(tag);
    byTag[tag] = outbound;
  }
  std::set<std::string> hidden;
  std::map<std::string, Json> replaced;
  for (const auto& tag : order) {
    const Json& outbound = byTag[tag];
    if (core::field::text(outbound, "type") != "selector") continue;
    const auto members = outbound.find("outbounds");
    if (members == outbound.end() || !members->is_array() || members->empty()) continue;
    const std::string first = textOf((*members)[0]);
    const std::string fallback = core::field::text(outbound, "default");
    bool hasReality = false;
    if (isPrimaryMember(first)) {
      for (const auto& m : *members) hasReality = hasReality || isRealityMember(textOf(m));
    }
    std::string chosen;
    if (configuredPrimary && isPrimaryMember(first)) {
      chosen = first;
    } else if (hasReality) {
      chosen = isRealityMember(fallback) ? first : fallback;
    } else {
      chosen = fallback;
    }
    const auto target = byTag.find(chosen);
    if (!isTrojanMember(chosen) || target == byTag.end()) continue;
    if (hasReality && core::field::text(target->second, "type") != "trojan") continue;
    for (const auto& m : *members) hidden.insert(textOf(m));
    Json copy = target->second;
    copy["tag"] = outbound["tag"];
    replaced[tag] = std::move(copy);
  }
  Json result = Json::array();
  for (const auto& tag : order) {
    if (hidden.contains(tag)) continue;
    const auto found = replaced.find(tag);
    result.push_back(found != replaced.end() ? found->second : byTag[tag]);
  }
  return result;
}

}  // namespace zvk::psox
