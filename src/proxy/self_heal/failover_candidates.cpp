#include "proxy/self_heal/failover_candidates.h"

#include <set>

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>

#include <boost/asio/ip/address.hpp>

#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/rules/rule_storage.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/self_heal_log.h"
#include "psox/quick_connect_config.h"
#include "psox/config_builder.h"
#include "psox/exit/windows_reality.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

namespace {

bool isIpLiteral(const std::string& text) {
  boost::system::error_code ec;
  asio::ip::make_address(text, ec);
  return !ec;
}

std::string unbracket(std::string text) {
  if (text.size() > 2 && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  return text;
}

void visit(const Json& raw, int depth, std::set<std::string>& seen, std::vector<std::string>& out) {
  if (depth > FailoverCandidates::kMaxDepth) return;
  if (raw.is_string()) {
    const auto ip = FailoverCandidates::extractIpFromText(raw.get<std::string>());
    if (!ip.empty() && isIpLiteral(ip) && seen.insert(ip).second) out.push_back(ip);
    return;
  }
  if (!raw.is_array() && !raw.is_object()) return;
  std::size_t n = 0;
  for (const auto& item : raw) {
    if (n++ >= FailoverCandidates::kMaxItems) break;
    visit(item, depth + 1, seen, out);
  }
}

}  // namespace

std::string FailoverCandidates::normalizeIp(const Json& value) {
  if (!value.is_string()) return value.is_null() ? std::string() : core::text::toLower(core::text::trim(value.dump()));
  return core::text::toLower(unbracket(core::text::trim(value.get<std::string>())));
}

std::string FailoverCandidates::extractIpFromText(std::string_view input) {
  auto text = core::text::trim(input);
  if (text.empty()) return text;
  if (text.starts_with("IP:") || text.starts_with("ip:")) text = core::text::trim(text.substr(3));
  if (!text.empty() && text.back() == ':') text.pop_back();
  return normalizeIp(Json(unbracket(text)));
}

const Json* FailoverCandidates::findFailoverRawEntry(const std::string& address) {
  const auto it = appdata::AppData::enumData.find("node_entry_failover_map");
  if (it == appdata::AppData::enumData.end() || !it->is_object()) {
    selfHealLog("candidate map missing or invalid");
    return nullptr;
  }
  const auto& map = *it;
  if (const auto hit = map.find(address); hit != map.end()) return &*hit;
  if (const auto hit = map.find(address + ":"); hit != map.end()) return &*hit;
  for (auto entry = map.begin(); entry != map.end(); ++entry) {
    auto normal = normalizeIp(Json(entry.key()));
    if (!normal.empty() && normal.back() == ':') normal = normalizeIp(Json(normal.substr(0, normal.size() - 1)));
    if (normal == address) return &*entry;
  }
  return nullptr;
}

std::vector<std::string> FailoverCandidates::collectFailoverCandidates(const Json& raw, const std::string& own) {
  std::set<std::string> seen{own};
  std::vector<std::string> out;
  visit(raw, 0, seen, out);
  return out;
}

std::vector<std::string> FailoverCandidates::getFailoverCandidates(const Json& value) {
  const auto address = normalizeIp(value);
  const auto raw = findFailoverRawEntry(address);
  if (!raw) {
    selfHealLog("candidate entry missing: key=" + address);
    return {};
  }
  auto list = collectFailoverCandidates(*raw, address);
  selfHealLog("candidate parsed: key=" + address + ", count=" + std::to_string(list.size()) + ", values=" + core::text::join(list, ","));
  return list;
}

bool FailoverCandidates::isMainTarget(const std::optional<std::string>& tag) {
  if (!tag) return false;
  const auto index = psox::WindowsRealityExit::outbounds(ProxyService::runningConfig());
  return *tag == psox::WindowsRealityExit::mainTag(index);
}

Task<std::optional<bool>> FailoverCandidates::selectRecoveryEntry(Json target, std::string candidate, StillCurrent current) {
  auto config = co_await StopReload::runtimeConfig();
  if (!current()) co_return false;
  if (!config) co_return std::nullopt;
  const auto index = psox::WindowsRealityExit::outbounds(config);
  const auto tag = core::field::member(target, "outbound_tag").is_string() ? target["outbound_tag"].get<std::string>() : std::string();
  Json* selector = index.find(tag);
  if (!selector || core::field::member(*selector, "type") != "selector" || !core::field::member(*selector, "outbounds").is_array())
    co_return std::nullopt;
  std::optional<std::string> member;
  for (const auto& name : (*selector)["outbounds"]) {
    if (!name.is_string() || !name.get<std::string>().starts_with("__zvk_recovery_")) continue;
    const Json* outbound = index.find(name.get<std::string>());
    if (!outbound || core::field::member(*outbound, "type") != "trojan") continue;
    if (core::field::integer(*outbound, "server_port") != core::field::integer(target, "port")) continue;
    if (normalizeIp(core::field::member(*outbound, "server")) != candidate) continue;
    member = name.get<std::string>();
    break;
  }
  if (!member) co_return std::nullopt;
  if (!current()) co_return false;
  auto exit = psox::WindowsRealityExit::resolve(index, tag);
  const bool primary = exit && normalizeIp(core::field::member(exit->reality(), "server")) == candidate;
  if (exit && exit->failedEntryHeld() && primary) co_return false;
  const bool ok = co_await ProxyService::clashApiSelectOutbound(SessionPorts::controllerPort(), tag, *member, current);
  if (!ok || !current()) co_return false;
  if (exit && !primary) exit->holdFailedEntry();
  (*selector)["default"] = *member;
  seams().invalidateProbeTargets("entry_selector");
  co_return true;
}

std::vector<std::string> FailoverCandidates::backupPicks(const std::vector<std::string>& candidates, int failStreak) {
  std::vector<std::string> picks;
  if (candidates.empty()) return picks;
  const auto count = candidates.size();
  const auto offset = static_cast<std::size_t>(std::max(0, failStreak)) * 3;
  for (std::size_t i = 0; i < std::min<std::size_t>(3, count); ++i) picks.push_back(candidates[(offset + i) % count]);
  return picks;
}

namespace {

// The running outbound a node's tag stands for: the tag's, or its selector's first member.
const Json* runningOutboundOf(const psox::OutboundIndex& index, const std::string& tag) {
  const Json* outbound = index.find(tag);
  if (outbound && core::field::member(*outbound, "type") == "selector") {
    const auto& members = core::field::member(*outbound, "outbounds");
    if (members.is_array() && !members.empty() && members[0].is_string()) return index.find(members[0].get<std::string>());
  }
  return outbound;
}

std::int64_t nodeIdOf(const Json& node) { return node.is_object() ? core::field::integer(node, "node_id") : 0; }

// The probes of one backup selection, in the order they complete; late ones are dropped.
struct BackupProbes {
  std::vector<std::pair<std::string, bool>> done;
  std::shared_ptr<asio::steady_timer> wake;
  bool abandoned = false;
};

}  // namespace

Task<bool> FailoverCandidates::selectMainBackup(StillCurrent current, TrafficProbe probe) {
  using psox::ProxySoxConfigBuilder;
  using psox::WindowsRealityExit;
  const auto config = ProxyService::runningConfig();
  const auto index = WindowsRealityExit::outbounds(config);
  const Json* selector = index.find("trojan-out");
  if (!selector || core::field::member(*selector, "type") != "selector" || !core::field::member(*selector, "outbounds").is_array())
    co_return false;
  const auto mainTag = WindowsRealityExit::mainTag(index);
  const auto active = Machine::activeNode();
  const auto activeId = active ? nodeIdOf(*active) : 0;
  if (activeId <= 0 || activeId != ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(mainTag)) {
    selfHealLog("main backup skipped: main selector not on the active node, main=" + mainTag);
    co_return false;
  }
  const auto activeServer = normalizeIp(core::field::member(*active, "server_ip"));
  const auto selectedId = nodeIdOf(appdata::AppData::selectedNode());

  // The node's fresh record while it may take over the main route, else nothing.
  const auto eligible = [index, activeServer](const std::string& tag) -> std::optional<Json> {
    if (appdata::AppData::nodeGroupListWasEmpty) return std::nullopt;
    auto node = core::RuleStorage::findNodeById(ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(tag));
    if (!node || core::field::member(*node, "connect_status") != "NORMAL") return std::nullopt;
    if (normalizeIp(core::field::member(*node, "server_ip")) == activeServer) return std::nullopt;
    if (ProxySoxConfigBuilder::buildProxyOutboundTag(*node) != tag) return std::nullopt;
    const auto exit = WindowsRealityExit::resolve(index, tag);
    bool changed = false;
    if (exit) {
      changed = psox::WindowsReality::exitChanged(*node, &*exit);
    } else {
      const Json* outbound = runningOutboundOf(index, tag);
      if (!outbound || core::field::member(*outbound, "type") != "trojan") return std::nullopt;
      changed = psox::QuickConnectConfig::nodeChanged(*outbound, *node);
    }
    if (changed) return std::nullopt;
    return node;
  };
  const auto owns = [current, config, selectedId, activeId] {
    const auto active = Machine::activeNode();
    return current() && ProxyService::runningConfig() == config &&
           nodeIdOf(appdata::AppData::selectedNode()) == selectedId && active && nodeIdOf(*active) == activeId;
  };

  std::vector<std::string> candidates;
  std::set<std::string> servers;
  for (const auto& member : (*selector)["outbounds"]) {
    if (!member.is_string() || member.get<std::string>() == mainTag) continue;
    const auto node = eligible(member.get<std::string>());
    if (!node || !servers.insert(normalizeIp(core::field::member(*node, "server_ip"))).second) continue;
    candidates.push_back(member.get<std::string>());
  }
  if (candidates.empty() || !owns()) {
    selfHealLog("main backup skipped: candidates=" + std::to_string(candidates.size()));
    co_return false;
  }
  const auto picks = backupPicks(candidates, FailoverSession::failStreak());
  selfHealLog("main backup picks: " + core::text::join(picks, ","));

  auto executor = co_await asio::this_coro::executor;
  auto probes = std::make_shared<BackupProbes>();
  probes->wake = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
  for (const auto& pick : picks) {
    core::spawnDetached(executor, [](std::shared_ptr<BackupProbes> probes, TrafficProbe probe, std::string pick) -> Task<void> {
      bool passed = false;
      try {
        passed = (co_await probe(pick)) == true;
      } catch (const std::exception&) {
      }
      if (probes->abandoned) co_return;
      probes->done.emplace_back(pick, passed);
      probes->wake->cancel();
    }(probes, probe, pick));
  }

  std::optional<std::string> chosen;
  const int port = SessionPorts::controllerPort();
  for (std::size_t used = 0; used < picks.size() && !chosen;) {
    if (used == probes->done.size()) {
      boost::system::error_code ec;
      co_await probes->wake->async_wait(asio::redirect_error(useTask, ec));
      probes->wake->expires_at(asio::steady_timer::time_point::max());
      continue;
    }
    const std::string pick = probes->done[used].first;
    const bool passed = probes->done[used].second;
    ++used;
    if (!owns()) break;
    if (!passed || !eligible(pick)) continue;
    const std::function<bool()> guard = [owns, eligible, pick] { return owns() && eligible(pick).has_value(); };
    const bool ok = co_await ProxyService::clashApiSelectOutbound(port, "trojan-out", pick, guard);
    if (!owns()) break;
    if (ok) chosen = pick;
  }
  // Probes still on their way change nothing.
  probes->abandoned = true;
  probes->wake->cancel();
  if (!chosen || !owns()) co_return false;
  if (!eligible(*chosen)) {
    const std::function<bool()> guard = owns;
    co_await ProxyService::clashApiSelectOutbound(port, "trojan-out", mainTag, guard);
    co_return false;
  }
  for (auto& outbound : (*config)["outbounds"])
    if (outbound.is_object() && outbound.value("tag", Json("")) == "trojan-out") outbound["default"] = *chosen;
  seams().invalidateProbeTargets("main_selector");
  Machine::routeChanged(true, ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(*chosen));
  selfHealLog("main backup selected: " + *chosen);
  co_return true;
}

}  // namespace zvk::proxy
