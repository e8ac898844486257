#include "proxy/self_heal/failover_session.h"

#include <algorithm>

#include "appdata/app_data.h"
#include "appdata/data_updates.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/util/json_fields.h"
#include "core/util/regex.h"
#include "core/util/text.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/diagnostic_scrub.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/failover_reports.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_log.h"
#include "psox/exit/outbound_probe.h"
#include "psox/exit/windows_reality.h"

namespace zvk::proxy {

namespace {

struct Statics {
  bool running = false;
  std::string sessionId;
  int failStreak = 0;
  std::optional<std::int64_t> cooldownUntilMs;
};
Statics& state() {
  static Statics s;
  return s;
}

std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }
const char* flag(bool value) { return value ? "true" : "false"; }
bool connected() { return Machine::current() == State::connected; }

std::int64_t userId() {
  try {
    return appdata::AppData::userId();
  } catch (const std::exception&) {
    return 0;
  }
}

Json traffic(std::optional<bool> value) { return value ? Json(*value) : Json(); }

}  // namespace

bool FailoverSession::running() { return state().running; }
const std::string& FailoverSession::sessionId() { return state().sessionId; }
std::optional<std::int64_t> FailoverSession::cooldownUntilMs() { return state().cooldownUntilMs; }
int FailoverSession::failStreak() { return state().failStreak; }
void FailoverSession::standDown() { state().running = false; }
void FailoverSession::clearSession() {
  state().sessionId.clear();
  state().running = false;
  ConnectionDiagnostics::setSelfHealSessionId("");
}
void FailoverSession::resetStreak() {
  state().failStreak = 0;
  state().cooldownUntilMs.reset();
}

int FailoverSession::applyBackoffCooldown() {
  auto& s = state();
  ++s.failStreak;
  const int seconds = std::min(1800, 120 << std::min(s.failStreak - 1, 4));
  s.cooldownUntilMs = nowMs() + seconds * 1000LL;
  return seconds;
}

std::string FailoverSession::scrubError(const std::string& error) {
  static const core::Regex addresses("https?://\\S+|(?:\\d{1,3}\\.){3}\\d{1,3}(?::\\d+)?", core::RegexOptions{.caseless = true});
  static const core::Regex credentials("(?:password|token|secret|authorization)\\s*[:=].*", core::RegexOptions{.caseless = true});
  auto text = DiagnosticScrub::scrubAutomaticDiagnostic(error);
  text = addresses.replaceAll(text, "[redacted]");
  text = credentials.replaceAll(text, "[redacted]");
  // Whole characters only.
  std::size_t count = 0, at = 0;
  for (; at < text.size(); ++at) {
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (count++ == kErrorLimit) break;
  }
  return text.substr(0, at);
}

Task<std::optional<bool>> FailoverSession::probeTargetTraffic(std::string outboundTag) {
  const int port = SessionPorts::controllerPort();
  const auto secret = port >= 1 ? ProxyService::controllerSecretFor(port) : std::nullopt;
  co_return co_await psox::OutboundProbe::check(port, outboundTag, psox::WindowsReality::connectivityCheckUrl, secret);
}

Task<void> FailoverSession::refreshGlobalData() { co_await appdata::DataUpdates::update(false); }

Task<void> FailoverSession::run(Json target, std::string reason, std::uint64_t generation) {
  auto& s = state();
  if (ProxyService::manualDisconnectRequested()) {
    selfHealLog("failover skipped: manual disconnect requested");
    co_return;
  }
  if (generation != SelfHeal::generation()) {
    selfHealLog("failover skipped stale generation: expected=" + std::to_string(generation) +
                ", current=" + std::to_string(SelfHeal::generation()));
    co_return;
  }
  if (s.running || !s.sessionId.empty() || !SelfHeal::isEnabled()) {
    selfHealLog(std::string("failover skipped: session=") + flag(s.running || !s.sessionId.empty()) +
                ", enabled=" + flag(SelfHeal::isEnabled()) + ", reason=" + reason);
    co_return;
  }

  s.running = true;
  const auto id = ProxyService::newDiagnosticId("heal");
  const auto user = userId();
  const auto token = signInToken();
  auto baseline = Machine::transitionCounter();
  const auto tag = target.value("outbound_tag", std::string());
  const bool isMain = FailoverCandidates::isMainTarget(tag);
  s.sessionId = id;
  ConnectionDiagnostics::setSelfHealSessionId(id);
  const auto loop = co_await asio::this_coro::executor;
  FailoverReports::triggerEnumHotRefresh(loop);

  auto owned = [&] { return state().sessionId == id; };
  auto interrupted = [&] {
    return ProxyService::manualDisconnectRequested() || !owned() || generation != SelfHeal::generation() || !connected() ||
           !SelfHeal::isEnabled();
  };
  std::function<bool()> current = [&] {
    return !ProxyService::manualDisconnectRequested() && connected() && SelfHeal::isEnabled() && userId() == user &&
           signInToken() == token && Machine::transitionCounter() == baseline && generation == SelfHeal::generation() && owned();
  };

  Json report = FailoverReports::captureContext(target, reason, generation, SelfHeal::roundSeq());
  int attempts = 0;
  std::string outcome = "unknown";
  std::string switchedToIp;
  std::optional<std::string> verificationTag;
  Json attemptLog = Json::array();
  const auto nodeId = core::field::integer(target, "node_id");
  const auto port = static_cast<int>(core::field::integer(target, "port"));
  bool endedEarly = false;

  try {
    const auto candidates = core::field::isTrue(target, "reality_only") ? std::vector<std::string>{}
                                                                        : FailoverCandidates::getFailoverCandidates(target.value("ip", Json("")));
    selfHealLog("failover session start: node_id=" + std::to_string(nodeId) + ", ip=" + target.value("ip", std::string()) +
                ", port=" + std::to_string(port) + ", reason=" + reason + ", candidates=" + core::text::join(candidates, ","));
    if (candidates.empty() && !isMain) {
      endedEarly = true;
    } else {
      for (const auto& candidate : candidates) {
        if (ProxyService::manualDisconnectRequested() || !owned()) {
          selfHealLog("failover abort: manual disconnect requested");
          break;
        }
        if (generation != SelfHeal::generation()) {
          selfHealLog("failover abort stale generation: expected=" + std::to_string(generation) +
                      ", current=" + std::to_string(SelfHeal::generation()));
          break;
        }
        if (!SelfHeal::isEnabled() || !connected()) {
          outcome = "stopped_or_disconnected";
          break;
        }
        if (attempts >= kMaxAttempts) break;
        ++attempts;
        const bool tcpOk = co_await SelfHeal::probeTcpOpen(candidate, port);
        if (interrupted()) {
          outcome = "interrupted";
          break;
        }
        Json entry = {{"attempt", attempts}, {"candidate_ip", candidate}, {"preflight_tcp_ok", tcpOk}, {"changed", false}};
        if (!tcpOk) {
          attemptLog.push_back(entry);
          continue;
        }
        if (!current()) {
          endedEarly = true;
          break;
        }
        const auto switched = co_await FailoverCandidates::selectRecoveryEntry(target, candidate, current);
        if (!current()) {
          endedEarly = true;
          break;
        }
        entry["path"] = switched ? "selector" : "not_loaded";
        if (switched != true) {
          attemptLog.push_back(entry);
          continue;
        }
        // Work that spans the switch drops its results; this session adopts the new baseline.
        if (connected()) {
          Machine::routeChanged(false);
          baseline = Machine::transitionCounter();
        }
        if (isMain) DataPlane::clearCounters();
        entry["changed"] = true;
        selfHealLog("failover path=selector silent=true attempt=" + std::to_string(attempts));
        entry["connection_attempt_id"] = ProxyService::currentAttemptId();
        switchedToIp = candidate;
        if (!current()) {
          endedEarly = true;
          attemptLog.push_back(entry);
          break;
        }
        const auto traffic_ = co_await probeTargetTraffic(tag);
        entry["traffic_ok"] = traffic(traffic_);
        entry["recovered"] = traffic_ == true;
        attemptLog.push_back(entry);
        if (ProxyService::manualDisconnectRequested() || !owned() || generation != SelfHeal::generation()) {
          selfHealLog("failover abort after reprobe stale generation: expected=" + std::to_string(generation) +
                      ", current=" + std::to_string(SelfHeal::generation()));
          outcome = "stale_generation";
          break;
        }
        if (!current()) {
          endedEarly = true;
          break;
        }
        if (isMain) Machine::observeTraffic(traffic_);
        if (!traffic_) {
          outcome = "unverified";
          break;
        }
        if (*traffic_) {
          resetStreak();
          selfHealLog("failover success: node_id=" + std::to_string(nodeId) + ", switched=" + candidate + ", attempts=" +
                      std::to_string(attempts) + ", pinned=" + FailoverCandidates::normalizeIp(Json(candidate)) + "(hold 1800s)");
          outcome = "success";
          break;
        }
        selfHealLog("failover candidate failed: node_id=" + std::to_string(nodeId) + ", candidate=" + candidate +
                    ", attempts=" + std::to_string(attempts));
      }
      // A dead main route may move to another node of the main selector.
      if (isMain && reason == "tunnel_dead" && outcome == "unknown" && !endedEarly && current()) {
        const FailoverCandidates::TrafficProbe probe = [](std::string outboundTag) { return probeTargetTraffic(std::move(outboundTag)); };
        const bool changed = co_await FailoverCandidates::selectMainBackup(current, probe);
        if (changed) {
          baseline = Machine::transitionCounter();
          DataPlane::clearCounters();
        }
        if (!current()) {
          endedEarly = true;
        } else {
          ++attempts;
          Json entry = {{"attempt", attempts}, {"path", "node_selector"}, {"changed", changed}};
          if (changed) {
            const auto ok = co_await probeTargetTraffic("trojan-out");
            verificationTag = "trojan-out";
            if (!current()) {
              endedEarly = true;
            } else {
              Machine::observeTraffic(ok);
              entry["traffic_ok"] = traffic(ok);
              report["verification_outbound_tag"] = "trojan-out";
              const auto routed = Machine::routeNodeId();
              report["switched_to_node_id"] = routed ? Json(*routed) : Json();
              if (ok == true) {
                resetStreak();
                selfHealLog("failover success: node_id=" + std::to_string(nodeId) + ", backup=" +
                            (routed ? std::to_string(*routed) : std::string("?")) + ", attempts=" + std::to_string(attempts));
                outcome = "success";
              }
            }
          }
          attemptLog.push_back(entry);
        }
      }
      if (outcome != "success" && !endedEarly) {
        const int cooldown = owned() && generation == SelfHeal::generation() ? applyBackoffCooldown() : 0;
        selfHealLog("failover exhausted: node_id=" + std::to_string(nodeId) + ", attempts=" + std::to_string(attempts) +
                    ", failStreak=" + std::to_string(state().failStreak) + ", cooldown=" + std::to_string(cooldown) + "s");
        if (outcome == "unknown") outcome = "exhausted";
      }
    }
  } catch (const std::exception& error) {
    report["error"] = scrubError(error.what());
    const int cooldown = owned() && generation == SelfHeal::generation() ? applyBackoffCooldown() : 0;
    selfHealLog("failover error: exception, failStreak=" + std::to_string(state().failStreak) + ", cooldown=" + std::to_string(cooldown) + "s");
    outcome = "error";
  }

  if (attempts > 0 && userId() == user && signInToken() == token) {
    report["attempt_count"] = attempts;
    report["outcome"] = outcome;
    report["switched_to_ip"] = switchedToIp;
    report["attempt_logs"] = attemptLog;
    report["finished_at"] = FailoverReports::isoNow();
    auto executor = co_await asio::this_coro::executor;
    core::spawnDetached(executor, FailoverReports::reportFailoverEvent(report));
    if (owned() && generation == SelfHeal::generation()) {
      FinalReceipt receipt;
      receipt.connectionAttemptId = ProxyService::currentAttemptId();
      receipt.attempts = attempts;
      receipt.generation = generation;
      receipt.nodeId = nodeId;
      receipt.originalIp = target.value("ip", std::string());
      receipt.targetOutboundTag = tag;
      receipt.sessionId = id;
      receipt.sessionOutcome = outcome;
      receipt.switchedToIp = switchedToIp;
      if (report.contains("switched_to_node_id") && report["switched_to_node_id"].is_number_integer())
        receipt.switchedToNodeId = report["switched_to_node_id"].get<std::int64_t>();
      receipt.verificationOutboundTag = verificationTag;
      core::spawnDetached(executor, FailoverReports::scheduleFinalReceipt(std::move(receipt)));
    }
  }
  if (owned()) clearSession();
}

void FailoverSession::resetForTests() { state() = Statics{}; }

}  // namespace zvk::proxy
