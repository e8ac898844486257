#include "psox/exit/self_heal_targets.h"

#include <map>
#include <set>

#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/tools.h"
#include "psox/android_recovery_config.h"

namespace zvk::psox {

namespace {

constexpr int kMaxRuleDepth = 32;

class OrderedTags {
 public:
  void add(const std::string& tag) {
    if (seen_.insert(tag).second) order_.push_back(tag);
  }
  std::vector<std::string> take() { return std::move(order_); }

 private:
  std::set<std::string> seen_;
  std::vector<std::string> order_;
};

void addText(OrderedTags& tags, const Json& map, const char* key) {
  auto it = map.find(key);
  if (it != map.end() && it->is_string() && !it->get<std::string>().empty()) tags.add(it->get<std::string>());
}

void walkRules(const Json& value, int depth, OrderedTags& tags) {
  if (depth > kMaxRuleDepth) return;
  if (value.is_array()) {
    for (const auto& element : value) walkRules(element, depth + 1, tags);
  } else if (value.is_object()) {
    addText(tags, value, "outbound");
    if (auto it = value.find("rules"); it != value.end()) walkRules(*it, depth + 1, tags);
  }
}

}  // namespace

std::vector<std::string> SelfHealTargets::referencedTags(const Json& config) {
  OrderedTags tags;
  const Json* route = config.is_object() && config.contains("route") ? &config["route"] : nullptr;
  const bool routeMap = route && route->is_object();
  if (routeMap) {
    addText(tags, *route, "final");
    if (auto it = route->find("rules"); it != route->end()) walkRules(*it, 0, tags);
  }
  if (!routeMap || !route->contains("final")) tags.add("trojan-out");
  if (config.is_object() && config.contains("dns") && config["dns"].is_object()) {
    const auto& dns = config["dns"];
    if (auto it = dns.find("servers"); it != dns.end() && it->is_array())
      for (const auto& server : *it)
        if (server.is_object()) addText(tags, server, "detour");
  }
  return tags.take();
}

Json SelfHealTargets::activeOutbounds(const Json& config, std::int64_t nodeId, bool configuredPrimary) {
  Json answer = Json::array();
  if (!config.is_object() || !config.contains("outbounds") || !config["outbounds"].is_array()) return answer;
  const Json logical = AndroidRecoveryConfig::logicalOutbounds(config["outbounds"], configuredPrimary);
  std::map<std::string, const Json*> byTag;
  for (const auto& outbound : logical) {
    if (!outbound.is_object() || !outbound.contains("tag")) continue;
    const auto tag = core::field::textOf(outbound["tag"]);
    if (!tag.empty()) byTag[tag] = &outbound;
  }
  static const core::Regex nodeIdSuffix("-(\\d+)$");
  std::set<std::string> visited;
  // Each outbound is visited once; the recursion is bounded by the number of outbounds.
  std::function<void(const std::string&)> visit = [&](const std::string& tag) {
    if (!visited.insert(tag).second) return;
    auto found = byTag.find(tag);
    if (found == byTag.end()) return;
    const Json& outbound = *found->second;
    const auto type = outbound.value("type", Json()).is_string() ? outbound["type"].get<std::string>() : std::string();
    if (type == "selector") {
      const auto members = outbound.find("outbounds");
      if (members == outbound.end() || !members->is_array()) return;
      std::string choice = outbound.contains("default") ? core::field::textOf(outbound["default"]) : std::string();
      if (tag == "trojan-out" && nodeId > 0) {
        for (const auto& m : *members) {
          if (!m.is_string()) continue;
          const auto match = nodeIdSuffix.firstMatch(m.get<std::string>());
          if (match && (*match)[1] == std::to_string(nodeId)) {
            choice = m.get<std::string>();
            break;
          }
        }
      }
      for (const auto& m : *members)
        if (m.is_string() && m.get<std::string>() == choice) {
          visit(choice);
          break;
        }
    } else if (type == "trojan") {
      answer.push_back(outbound);
    }
    if (auto detour = outbound.find("detour"); detour != outbound.end() && detour->is_string()) visit(detour->get<std::string>());
  };
  for (const auto& tag : referencedTags(config)) visit(tag);
  return answer;
}

std::string SelfHealTargets::finalOutcome(const std::string& runOutcome, bool stillConnected, std::optional<bool> trafficOk) {
  if (!stillConnected) return runOutcome == "success" ? "regressed_after_success" : "still_failing:" + runOutcome;
  if (!trafficOk) return "connected_unverified";
  if (!*trafficOk) return "connected_no_traffic";
  return runOutcome == "success" ? "sustained" : "recovered_late";
}

}  // namespace zvk::psox
