#include "proxy/self_heal/probe_targets.h"

#include <set>

#include <boost/asio/ip/address.hpp>

#include "core/async/clock.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/self_heal_log.h"
#include "proxy/self_heal/self_heal_state.h"
#include "psox/config_builder.h"
#include "psox/exit/self_heal_targets.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

namespace {

struct Statics {
  std::vector<Json> cache;
  std::string cacheKey;
  std::optional<std::int64_t> cachedAtMs;
  std::map<std::string, std::int64_t> recentOutboundAtMs;
};
Statics& state() {
  static Statics s;
  return s;
}

std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }

bool isIpLiteral(const std::string& text) {
  boost::system::error_code ec;
  asio::ip::make_address(text, ec);
  return !ec;
}

std::string text(const Json& map, const char* key) {
  const auto& value = core::field::member(map, key);
  return value.is_string() ? core::text::trim(value.get<std::string>()) : std::string();
}

bool cacheFresh(const std::string& key) {
  const auto& s = state();
  return key == s.cacheKey && s.cachedAtMs && nowMs() - *s.cachedAtMs < ProbeTargets::kCacheMs && !s.cache.empty();
}

void store(const std::string& key, const std::vector<Json>& list) {
  auto& s = state();
  s.cacheKey = key;
  s.cachedAtMs = nowMs();
  s.cache = list;
}

}  // namespace

std::string ProbeTargets::targetKey(const Json& target) {
  return std::to_string(core::field::integer(target, "node_id")) + "|" + text(target, "ip") + ":" +
         std::to_string(core::field::integer(target, "port"));
}

std::vector<Json> ProbeTargets::collectFromRuntimeConfig(const Json& config, std::int64_t activeNodeId) {
  std::vector<Json> out;
  if (!config.is_object() || !core::field::member(config, "outbounds").is_array()) return out;
  const auto shared = std::make_shared<Json>(config);
  const auto index = psox::WindowsRealityExit::outbounds(shared);
  std::set<std::string> seen;
  const auto active = psox::SelfHealTargets::activeOutbounds(config, activeNodeId);
  if (!active.is_array()) return out;
  for (const auto& outbound : active) {
    if (!outbound.is_object() || text(outbound, "type") != "trojan") continue;
    const auto tag = text(outbound, "tag");
    if (tag.empty()) continue;
    const auto exit = psox::WindowsRealityExit::resolve(index, tag);
    if (exit && !exit->usingTrojan()) continue;
    const auto ip = FailoverCandidates::normalizeIp(core::field::member(outbound, "server"));
    if (!isIpLiteral(ip)) continue;
    const auto port = core::field::integer(outbound, "server_port");
    if (port < 1 || port > 65535) continue;
    auto nodeId = psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(tag);
    if (tag == "trojan-out" && nodeId <= 0) nodeId = activeNodeId;
    if (!seen.insert(tag + "|" + ip + ":" + std::to_string(port)).second) continue;
    out.push_back({{"node_id", nodeId}, {"ip", ip}, {"port", port}, {"outbound_tag", tag}});
  }
  return out;
}

Task<std::vector<Json>> ProbeTargets::buildActiveProbeTargets() {
  const auto active = ConnectionStateMachine::activeNode();
  const Json node = active ? *active : Json();
  const auto nodeId = core::field::integer(node, "node_id");
  bool rulesOn = true;
  try {
    rulesOn = core::Settings::getNode("nodeCustomRulesEnabled") != false;
  } catch (const std::exception&) {
  }
  const auto config = co_await StopReload::runtimeConfig();
  if (config && core::field::member(*config, "outbounds").is_array()) {
    auto list = collectFromRuntimeConfig(*config, nodeId);
    if (list.empty()) co_return list;
    std::vector<std::string> parts;
    for (const auto& t : list) parts.push_back(text(t, "outbound_tag") + "|" + text(t, "ip") + ":" + std::to_string(core::field::integer(t, "port")));
    const auto key = "runtime|" + core::text::join(parts, ",");
    if (cacheFresh(key)) {
      selfHealLog("build targets cache hit(runtime): key=" + key + ", count=" + std::to_string(state().cache.size()));
      co_return state().cache;
    }
    store(key, list);
    selfHealLog("build targets from runtime config: count=" + std::to_string(list.size()) + ", cacheKey=" + key + ", ttl=300s");
    co_return list;
  }

  const auto key = std::to_string(nodeId) + "|" + FailoverCandidates::normalizeIp(core::field::member(node, "server_ip")) + "|" +
                   std::to_string(core::field::integer(node, "server_port")) + "|" + (rulesOn ? "1" : "0");
  if (cacheFresh(key)) {
    selfHealLog("build targets cache hit: key=" + key + ", count=" + std::to_string(state().cache.size()));
    co_return state().cache;
  }
  std::vector<Json> list;
  if (!active || nodeId == 0) co_return list;
  std::set<std::string> seen;
  auto add = [&](const Json& n, bool main) {
    if (!n.is_object() || core::field::isTrue(n, "reality_only")) return;
    const auto id = core::field::integer(n, "node_id");
    const auto ip = FailoverCandidates::normalizeIp(core::field::member(n, "server_ip"));
    const auto port = core::field::integer(n, "server_port");
    if (ip.empty() || port < 1 || port > 65535 || !isIpLiteral(ip)) return;
    if (!seen.insert(std::to_string(id) + "|" + ip + "|" + std::to_string(port)).second) return;
    list.push_back({{"node_id", id}, {"ip", ip}, {"port", port},
                    {"outbound_tag", main ? std::string("trojan-out") : psox::ProxySoxConfigBuilder::buildProxyOutboundTag(n)}});
  };
  add(node, true);
  if (rulesOn) {
    const auto rules = co_await core::RuleStorage::loadForRuntime(nodeId);
    const auto referenced = core::RuleStorage::collectReferencedNodes(rules, nodeId);
    if (referenced.is_array())
      for (const auto& n : referenced) add(n, false);
  }
  store(key, list);
  selfHealLog("build targets done: count=" + std::to_string(list.size()) + ", cacheKey=" + key + ", ttl=300s");
  co_return list;
}

void ProbeTargets::invalidate(const std::string& reason) {
  auto& s = state();
  s.cacheKey.clear();
  s.cachedAtMs.reset();
  s.cache.clear();
  if (!reason.empty()) selfHealLog("probe targets cache invalidated: " + reason);
}

std::vector<Json> ProbeTargets::filterWithFailoverCandidates(const std::vector<Json>& targets) {
  std::vector<Json> kept;
  std::size_t dropped = 0;
  for (const auto& target : targets) {
    const auto ip = FailoverCandidates::normalizeIp(core::field::member(target, "ip"));
    const auto raw = FailoverCandidates::findFailoverRawEntry(ip);
    if (raw && !FailoverCandidates::collectFailoverCandidates(*raw, ip).empty()) {
      kept.push_back(target);
    } else {
      ++dropped;
      selfHealLog("target skipped no failover map: key=" + targetKey(target));
    }
  }
  if (dropped > 0)
    selfHealLog("target filter by failover map: kept=" + std::to_string(kept.size()) + ", skipped=" + std::to_string(dropped));
  return kept;
}

std::vector<Json> ProbeTargets::selectForRound(const std::vector<Json>& targets, const std::string& reason, int roundSeq) {
  if (targets.empty() || reason != "periodic") return targets;
  std::vector<Json> active, inactive;
  const auto now = nowMs();
  for (const auto& target : targets) {
    const auto tag = text(target, "outbound_tag");
    const auto it = state().recentOutboundAtMs.find(tag);
    const bool isActive = !tag.empty() && it != state().recentOutboundAtMs.end() && now - it->second <= kActiveMs;
    (isActive ? active : inactive).push_back(target);
  }
  if (inactive.empty()) return active;
  const bool includeInactive = roundSeq % 3 == 0;
  selfHealLog("target select: reason=" + reason + ", active=" + std::to_string(active.size()) + ", inactive=" +
              std::to_string(inactive.size()) + ", includeInactive=" + (includeInactive ? "true" : "false"));
  if (includeInactive || active.empty()) active.insert(active.end(), inactive.begin(), inactive.end());
  return active;
}

bool ProbeTargets::isRecentlyActive(const Json& target) {
  const auto now = nowMs();
  if (SelfHealShared::get().networkFaulty(now)) return false;
  const auto tag = text(target, "outbound_tag");
  const auto it = state().recentOutboundAtMs.find(tag);
  if (tag.empty() || it == state().recentOutboundAtMs.end()) return false;
  return (now - it->second) / 1000 <= kRecentMs / 1000;
}

void ProbeTargets::onLogBatch(const std::string& batch) {
  static const core::Regex fault("network lost:|missing default interface|network is unreachable", core::RegexOptions{.caseless = true});
  static const core::Regex recovered("updated default interface|default network ->", core::RegexOptions{.caseless = true});
  static const core::Regex outbound("outbound/trojan\\[([^\\]]+)\\]: outbound connection to ");
  if (batch.empty()) return;
  const auto now = nowMs();
  auto& shared = SelfHealShared::get();
  bool recorded = false;
  for (const auto& raw : core::text::split(batch, '\n')) {
    const auto line = core::text::trim(raw);
    if (line.empty()) continue;
    if (fault.search(line)) {
      shared.networkFaultUntilMs = now + 30'000;
      selfHealLog("network fault observed, suspend outbound-skip until=" + std::to_string(*shared.networkFaultUntilMs));
    } else if (recovered.search(line)) {
      if (shared.networkFaulty(now)) selfHealLog("network recovered observed, clear outbound-skip suspension");
      shared.networkFaultUntilMs.reset();
    }
    if (const auto match = outbound.firstMatch(line)) {
      const auto tag = core::text::trim((*match)[1]);
      if (!tag.empty()) {
        state().recentOutboundAtMs[tag] = now;
        recorded = true;
      }
    }
  }
  if (recorded) std::erase_if(state().recentOutboundAtMs, [now](const auto& entry) { return now - entry.second > 360'000; });
}

void ProbeTargets::clearObservations() {
  state().recentOutboundAtMs.clear();
  SelfHealShared::get().networkFaultUntilMs.reset();
}

void ProbeTargets::resetForTests() {
  state() = Statics{};
  SelfHealShared::get() = SelfHealShared{};
}

}  // namespace zvk::proxy
