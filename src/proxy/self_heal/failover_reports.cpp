#include "proxy/self_heal/failover_reports.h"

#include <ctime>
#include <deque>
#include <map>

#include "api/global_data/data_update_policy.h"
#include "appdata/app_data.h"
#include "appdata/data_updates.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/util/json_fields.h"
#include "core/util/local_time.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/diagnostic_scrub.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_log.h"
#include "proxy/self_heal/self_heal_state.h"
#include "psox/exit/self_heal_targets.h"

namespace zvk::proxy {

namespace {

struct Statics {
  std::map<std::string, std::deque<std::int64_t>> receiptsAt;
  std::optional<std::int64_t> enumHotTriggeredAtMs;
};
Statics& state() {
  static Statics s;
  return s;
}

std::int64_t userId() {
  try {
    return appdata::AppData::userId();
  } catch (const std::exception&) {
    return 0;
  }
}

std::string isoOf(std::int64_t ms) {
  const std::time_t seconds = ms / 1000;
  const std::tm local = core::localTime(seconds).value_or(std::tm{});
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  char out[48];
  std::snprintf(out, sizeof out, "%s.%03d", text, static_cast<int>(ms % 1000));
  return out;
}

}  // namespace

std::string FailoverReports::isoNow() { return isoOf(core::Clock::current().wallMs()); }

Json FailoverReports::captureContext(const Json& target, const std::string& reason, std::uint64_t generation, int roundSeq) {
  const auto& fault = SelfHealShared::get().networkFaultUntilMs;
  const auto& clock = core::Clock::current();
  Json context = {{"reason", reason},
                  {"target_key", target.value("node_id", Json(0)).dump() + "|" + target.value("ip", std::string()) + ":" +
                                     std::to_string(core::field::integer(target, "port"))},
                  {"target_outbound_tag", target.value("outbound_tag", Json(""))},
                  {"target_node_id", core::field::integer(target, "node_id")},
                  {"target_ip", target.value("ip", Json(""))},
                  {"target_port", core::field::integer(target, "port")},
                  {"self_heal_generation", generation},
                  {"round_seq", roundSeq},
                  {"network_fault_until",
                   fault && clock.monotonicMs() < *fault ? Json(isoOf(clock.wallMs() + (*fault - clock.monotonicMs()))) : Json()},
                  {"started_at", isoNow()}};
  if (const auto config = ProxyService::runningConfig()) {
    try {
      auto text = DiagnosticScrub::sanitizeConfig(Json::parse(config->dump())).dump();
      if (text.size() > kConfigLimit) text = text.substr(0, kConfigLimit) + "...(truncated)";
      context["psox_config"] = text;
    } catch (const std::exception&) {
    }
  }
  const auto correlation = ConnectionDiagnostics::diagnosticCorrelation();
  for (const auto& [key, value] : correlation.items()) context[key] = value;
  context["silent"] = true;
  return context;
}

Task<void> FailoverReports::reportFailoverEvent(Json context) {
  try {
    if (ProtocolReports::isClientVersionTooOld()) co_return;
    const auto user = userId();
    const auto token = signInToken();
    auto base = co_await ConnectionDiagnostics::collectBaseDiagnostics(false, true);
    if (userId() != user || signInToken() != token) co_return;
    // Reports leave scrubbed: the log tails pass the same scrubber as every automatic report.
    for (const char* key : {"psox_log", "sox_last_error_log", "net_diag_log"})
      if (auto it = base.find(key); it != base.end() && it->is_string()) *it = DiagnosticScrub::scrubAutomaticDiagnostic(it->get<std::string>());
    for (const auto& [key, value] : base.items())
      if (!context.contains(key)) context[key] = value;
    const auto outcome = context.value("outcome", std::string());
    Json tags = {{"platform", base.value("platform", "")},
                 {"event", "self_heal_failover"},
                 {"node_id", base.value("node_id", "")},
                 {"server_ip", base.value("server_ip", "")}};
    const auto attempts = context.value("attempt_count", 0);
    ProtocolReports::enqueue({{"type", "self_heal_failover"}, {"reason", outcome}, {"tags", tags}, {"context", std::move(context)}}, true);
    selfHealLog("failover event reported: outcome=" + outcome + ", attempts=" + std::to_string(attempts));
  } catch (const std::exception& error) {
    selfHealLog(std::string("failover event report error: ") + error.what());
  }
}

Task<void> FailoverReports::scheduleFinalReceipt(FinalReceipt r) {
  try {
    const auto user = userId();
    const auto token = signInToken();
    auto counter = Machine::transitionCounter();
    if (r.generation != SelfHeal::generation()) co_return;
    co_await core::Clock::current().sleep(std::chrono::seconds(30));
    if (ProxyService::manualDisconnectRequested()) {
      selfHealLog("final_receipt skipped: manual_disconnect");
      co_return;
    }
    if (userId() != user || signInToken() != token || r.generation != SelfHeal::generation() || Machine::transitionCounter() != counter) {
      selfHealLog("final_receipt skipped: stale generation (expected=" + std::to_string(r.generation) +
                  ", current=" + std::to_string(SelfHeal::generation()) + ")");
      co_return;
    }
    const bool stillConnected = Machine::current() == State::connected;
    const auto finalState = proxyConnectionStateText(Machine::current());
    counter = Machine::transitionCounter();
    std::optional<bool> traffic = false;
    if (stillConnected) traffic = co_await FailoverSession::probeTargetTraffic(r.verificationOutboundTag.value_or(r.targetOutboundTag));
    if (userId() != user || signInToken() != token || r.generation != SelfHeal::generation() || Machine::transitionCounter() != counter ||
        ProxyService::manualDisconnectRequested())
      co_return;
    const auto final = psox::SelfHealTargets::finalOutcome(r.sessionOutcome, stillConnected, traffic);
    auto& times = state().receiptsAt[final];
    const auto now = core::Clock::current().monotonicMs();
    while (!times.empty() && now - times.front() >= 3'600'000) times.pop_front();
    if (times.size() >= static_cast<std::size_t>(kReceiptsPerHour)) {
      selfHealLog("final_receipt skipped: hourly cap(3) for " + final);
      co_return;
    }
    times.push_back(now);
    Json context = {{"diagnostic_schema", "2"},
                    {"silent", true},
                    {"self_heal_session_id", r.sessionId},
                    {"connection_attempt_id", r.connectionAttemptId},
                    {"traffic_ok", traffic ? Json(*traffic) : Json()},
                    {"target_outbound_tag", r.targetOutboundTag},
                    {"session_outcome", r.sessionOutcome},
                    {"final_outcome", final},
                    {"final_state", finalState},
                    {"still_connected", stillConnected},
                    {"switched_to_ip", r.switchedToIp},
                    {"original_ip", r.originalIp},
                    {"attempts", r.attempts},
                    {"node_id", r.nodeId},
                    {"platform", "windows"},
                    {"app_version", appdata::AppData::appVersion},
                    {"evaluated_at", isoNow()}};
    if (r.verificationOutboundTag && *r.verificationOutboundTag != r.targetOutboundTag)
      context["verification_outbound_tag"] = *r.verificationOutboundTag;
    if (r.switchedToNodeId) context["switched_to_node_id"] = *r.switchedToNodeId;
    Json tags = {{"platform", "windows"},
                 {"event", "self_heal_final_receipt"},
                 {"session_outcome", r.sessionOutcome},
                 {"final_outcome", final},
                 {"node_id", std::to_string(r.nodeId)}};
    ProtocolReports::enqueue({{"type", "self_heal_final_receipt"}, {"reason", final}, {"tags", tags}, {"context", context}}, true);
    selfHealLog("final_receipt reported: session=" + r.sessionOutcome + ", final=" + final + ", state=" + finalState);
  } catch (const std::exception& error) {
    selfHealLog(std::string("final_receipt error: ") + error.what());
  }
}

void FailoverReports::triggerEnumHotRefresh(asio::any_io_executor executor) {
  auto& at = state().enumHotTriggeredAtMs;
  const auto now = core::Clock::current().monotonicMs();
  if (at && now - *at < 30'000) return;
  if (!api::DataUpdatePolicy::needsUpdate("enum_data_hot")) return;
  at = now;
  selfHealLog("enum_hot refresh trigger before failover");
  core::spawnDetached(executor, refreshEnumHotData());
}

Task<void> FailoverReports::refreshEnumHotData() {
  try {
    appdata::DataUpdateRequest options;
    options.fields = "enum_data_hot";
    options.needDispatchCheckResult = false;
    const bool ok = co_await appdata::DataUpdates::update(true, std::move(options));
    selfHealLog(ok ? "enum_hot refresh done" : "enum_hot refresh error: no answer");
  } catch (const std::exception& error) {
    selfHealLog(std::string("enum_hot refresh error: ") + error.what());
  }
}

void FailoverReports::resetForTests() { state() = Statics{}; }

}  // namespace zvk::proxy
