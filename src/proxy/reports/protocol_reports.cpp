/*
 * Turns the outcomes of native starts and exit checks into client-log payloads and decides which
 * go out, when and with how much attached. A start reply becomes a shared context kept for later
 * readers, then passes sampling and an hourly cap before it is sent. An exit result is classed as
 * critical, routine or merely counted until its hour closes. Both paths end in enqueue, which
 * drops payloads until install has supplied an executor. Coroutines that wait compare the
 * telemetry owner before and after, so a report is not sent under a different owner.
 */
#include "proxy/reports/protocol_reports.h"

#include <deque>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/one_shot_timer.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/util/regex.h"
#include "core/util/version.h"
#include "proxy/exit_verify/exit_verification.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/diagnostic_scrub.h"
#include "proxy/rule_sets/rule_set_scan.h"
#include "proxy/windows_client_log.h"

namespace zvk::proxy {

namespace {

constexpr std::int64_t kHourMs = 3'600'000;
constexpr std::int64_t kDiagnosticEveryMs = 300'000;

struct Statics {
  std::optional<asio::any_io_executor> executor;
  std::unique_ptr<psox::WindowsClientLogQueue> queue;
  psox::WindowsProtocolReports protocolReports;
  std::optional<std::string> protocolReportOwner;
  std::unique_ptr<core::OneShotTimer> hourTimer;
  std::optional<std::int64_t> lastProtocolDiagnosticAt;
  // Monotonic times of the start reports let through in the last hour, oldest first.
  std::deque<std::int64_t> attemptReportsAt;
  // Shared with a running sendWindowsAttempt, which may still correct "tun_elevation" in it after
  // the start was recorded.
  std::shared_ptr<Json> startupDiagnostics = std::make_shared<Json>(Json::object());
};
Statics& state() {
  static Statics s;
  return s;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx): "中" is three bytes but adds
// 1.
std::size_t characters(std::string_view text) {
  std::size_t n = 0;
  for (const unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// "1.2.10" -> {1, 2, 10}; nothing unless every part is a decimal number.
const Json& replyValue(const Json& reply, const char* key) {
  // A static null, so the returned reference stays valid when the key is missing.
  static const Json none;
  const auto it = reply.find(key);
  return it == reply.end() ? none : *it;
}

std::string nonEmptyText(const Json& value) {
  if (value.is_null()) return {};
  return asString(value);
}

}  // namespace

void ProtocolReports::install(asio::any_io_executor executor) {
  auto& s = state();
  // The old queue is bound to the previous executor; queue() builds a new one on first use.
  s.queue.reset();
  s.executor = std::move(executor);
}

void ProtocolReports::uninstall() {
  auto& s = state();
  s.queue.reset();
  s.hourTimer.reset();
  // With no executor left, queue() cannot rebuild the queue and later payloads are dropped.
  s.executor.reset();
}

psox::WindowsClientLogQueue* ProtocolReports::queue() {
  auto& s = state();
  if (!s.queue && s.executor) s.queue = WindowsClientLog::makeQueue(*s.executor);
  return s.queue.get();
}

void ProtocolReports::enqueue(Json payload, bool critical) {
  if (auto* q = queue()) q->add(std::move(payload), critical);
}

bool ProtocolReports::versionTooOld(const std::string& own, const std::string& server) {
  const auto a = core::versionParts(server);
  const auto b = core::versionParts(own);
  // A version that cannot be parsed never blocks reporting.
  if (!a || !b) return false;
  // The server's own length, not the padded one, picks the part that gets the tolerance: server
  // 1.9 against own 1.6.5 gives the limit 1.6.0, so 1.6.5 passes.
  auto limit = *a;
  auto mine = *b;
  core::padVersions(limit, mine);
  // The tolerance counts on the server's last part: 1.2.10 lets 1.2.7 through.
  limit[a->size() - 1] -= 3;
  return mine < limit;
}

bool ProtocolReports::isClientVersionTooOld() {
  const auto* server = core::Tools::find(&appdata::AppData::apiBody, {"data", "app_version_data", "version_full"});
  if (!server || !server->is_string()) return false;
  return versionTooOld(appdata::AppData::appVersion, server->get<std::string>());
}

void ProtocolReports::trimPayloadIfNeeded(Json& context) {
  try {
    auto estimate = static_cast<std::int64_t>(characters(context.dump()));
    if (estimate <= static_cast<std::int64_t>(kPayloadLimit)) return;
    // Fields are given up in this order, and only until the estimate fits: with 20000 characters
    // in all, trimming a 9000-character "psox_log" leaves 11000 and the rest stays whole.
    for (const char* key : {"psox_log", "sox_last_error_log", "start_stderr_tail", "error_log", "startup_timing", "start_detail",
                            "net_diag_log", "psox_config"}) {
      if (estimate <= static_cast<std::int64_t>(kPayloadLimit)) return;
      const auto it = context.find(key);
      if (it == context.end() || !it->is_string()) continue;
      const auto length = characters(it->get<std::string>());
      if (length <= 200) continue;
      *it = "[trimmed, was " + std::to_string(length) + " chars]";
      estimate -= static_cast<std::int64_t>(length);
    }
  } catch (const std::exception&) {
  }
}

void ProtocolReports::flushWindowsProtocolHour() {
  auto& s = state();
  const auto owner = WindowsClientLog::windowsTelemetryOwner();
  // Counts gathered for one owner are discarded when the owner changes, so they are not reported
  // under the next.
  if (s.protocolReportOwner != owner) {
    s.protocolReports.reset();
    s.lastProtocolDiagnosticAt.reset();
    s.protocolReportOwner = owner;
  }
  for (auto& report : s.protocolReports.closeHour(core::Clock::current().wallMs())) enqueue(std::move(report), false);
}

void ProtocolReports::reportWindowsReality(const psox::WindowsProtocolAttempt& attempt, const psox::WindowsRealityResult& result) {
  auto& s = state();
  if (attempt.connectionAttemptId() != ProxyService::currentAttemptId() || isClientVersionTooOld()) return;
  // Closes finished hours first, so this result is not counted into an earlier one.
  flushWindowsProtocolHour();
  auto report = attempt.report(result, ExitVerification::coreVersionFor(attempt.connectionAttemptId()));
  switch (s.protocolReports.record(attempt, result, report)) {
    case psox::WindowsProtocolDisposition::critical: {
      const auto now = core::Clock::current().monotonicMs();
      // Log files go along only for a result with a failed stage or probe that was not cancelled,
      // at most once in five minutes. A failed "start" attempt gets none here.
      const bool wantsFiles = (attempt.source() != "start" || result.ok) &&
                              (result.failStage != "none" || attempt.hadProbeFailure()) && result.resultCode() != "cancelled" &&
                              (!s.lastProtocolDiagnosticAt || now - *s.lastProtocolDiagnosticAt >= kDiagnosticEveryMs);
      if (wantsFiles && s.executor) {
        // Set before the collection runs, so a second critical result meanwhile does not start
        // another.
        s.lastProtocolDiagnosticAt = now;
        core::spawnDetached(*s.executor, attachWindowsProtocolDiagnostic(attempt, std::move(report)));
      } else {
        enqueue(std::move(report), true);
      }
      break;
    }
    case psox::WindowsProtocolDisposition::routine:
      enqueue(std::move(report), false);
      break;
    case psox::WindowsProtocolDisposition::counted: {
      if (!s.executor) break;
      const auto wall = core::Clock::current().wallMs();
      if (!s.hourTimer) s.hourTimer = std::make_unique<core::OneShotTimer>();
      // Fires at the next full wall-clock hour: ten minutes past, wall % kHourMs is 600000 and the
      // wait is 3000000 ms.
      s.hourTimer->arm(*s.executor, std::chrono::milliseconds(kHourMs - wall % kHourMs), [] { flushWindowsProtocolHour(); });
      break;
    }
  }
}

// Parameters are taken by value because the coroutine outlives the caller's references.
Task<void> ProtocolReports::attachWindowsProtocolDiagnostic(psox::WindowsProtocolAttempt attempt, Json report) {
  const auto owner = WindowsClientLog::windowsTelemetryOwner();
  const auto config = ProxyService::runningConfig();
  try {
    // After two seconds the report goes on without the files.
    auto base = co_await core::withTimeout(ConnectionDiagnostics::collectBaseDiagnostics(true, true), std::chrono::seconds(2));
    // The scrub below knows only the secrets of the configuration running now. If that changed
    // during the wait, the logs could hold older ones, so nothing is attached.
    if (base && attempt.connectionAttemptId() == ProxyService::currentAttemptId() && ProxyService::runningConfig() == config) {
      auto& context = report["context"];
      for (const char* key : {"psox_config", "psox_log", "sox_last_error_log", "net_diag_log"}) {
        const auto it = base->find(key);
        if (it != base->end() && it->is_string()) context[key] = DiagnosticScrub::scrubAutomaticDiagnostic(it->get<std::string>());
      }
      trimPayloadIfNeeded(context);
    }
  } catch (const std::exception&) {
  }
  if (WindowsClientLog::windowsTelemetryOwner() == owner) enqueue(std::move(report), true);
}

// The reference holds only until the next recorded start replaces the object.
const Json& ProtocolReports::windowsStartupDiagnostics() { return *state().startupDiagnostics; }

void ProtocolReports::recordWindowsStartAttempt(const Json& reply) {
  static const core::Regex attemptPattern("^[0-9a-f]{32}$");
  static const core::Regex elevationPattern("^(service|service_installed|service_unavailable_[a-z_]{1,32}|runas_cancelled)$");
  auto& s = state();
  if (!reply.is_object()) return;
  const auto attemptId = asString(replyValue(reply, "attempt_id"));
  // Besides rejecting malformed ids, this guarantees that the stoull below gets eight hex digits
  // and cannot throw.
  if (!attemptPattern.search(attemptId)) return;

  auto context = std::make_shared<Json>(ConnectionDiagnostics::diagnosticCorrelation());
  auto& c = *context;
  c["diagnostic_schema"] = "3";
  c["native_attempt_id"] = replyValue(reply, "attempt_id");
  for (const char* key : {"stage", "build_id", "state", "reason", "elapsed_ms", "error_code", "tun_cleanup_reason", "tun_before",
                          "tun_after", "tun_cleanup_ms"})
    c[key] = replyValue(reply, key);
  for (const char* key : {"unsafe_detail", "tun_name", "core_error", "tun_prep"})
    if (const auto text = nonEmptyText(replyValue(reply, key)); !text.empty()) c[key] = text;
  const auto& elevation = replyValue(reply, "tun_elevation");
  // Only the listed forms are copied; an unexpected value is left out of the report.
  if (elevation.is_string() && elevationPattern.search(elevation.get<std::string>())) c["tun_elevation"] = elevation;
  if (ProxyService::tunFallback()) c["tun_fallback"] = "1";
  const auto& missingRuleSets = RuleSetScan::missing();
  if (!missingRuleSets.empty()) c["rule_sets_missing"] = missingRuleSets;
  // Stored before sampling and the cap, so readers see the latest start even when it is not sent.
  s.startupDiagnostics = context;

  const auto startState = asString(replyValue(reply, "state"));
  const bool ok = startState == "ready" || startState == "waiting";
  // An absent "tun_elevation" or plain "service" is ordinary; the other accepted values make the
  // start worth reporting.
  const bool notable = (c.contains("tun_elevation") && c["tun_elevation"] != "service") ||
                       !nonEmptyText(replyValue(reply, "unsafe_detail")).empty() ||
                       !nonEmptyText(replyValue(reply, "tun_name")).empty() || ProxyService::tunFallback() ||
                       !missingRuleSets.empty();
  // Ordinary successes are sampled at one in a hundred by id: 00000064 is 100 and goes, 00000065
  // is 101 and does not. Failures and notable starts skip this.
  if (ok && !notable && std::stoull(attemptId.substr(0, 8), nullptr, 16) % 100 != 0) return;

  const auto now = core::Clock::current().monotonicMs();
  while (!s.attemptReportsAt.empty() && now - s.attemptReportsAt.front() >= kHourMs) s.attemptReportsAt.pop_front();
  // The cap covers a sliding hour and counts failures and sampled successes together.
  if (s.attemptReportsAt.size() >= kStartAttemptsPerHour) return;
  s.attemptReportsAt.push_back(now);
  if (!s.executor) return;
  core::spawnDetached(*s.executor, sendWindowsAttempt(context, ok, notable, replyValue(reply, "tun_install_pending") == true));
}

Task<void> ProtocolReports::sendWindowsAttempt(std::shared_ptr<Json> context, bool ok, bool notable, bool installPending) {
  if (installPending) {
    const auto owner = WindowsClientLog::windowsTelemetryOwner();
    runner::ProxyServiceChannel channel;
    const auto answer = co_await channel.tunInstallationResult();
    const bool installed = answer.ok() && answer.value() == true;
    // The answer came after the owner changed, so neither the context nor the queue is touched.
    if (WindowsClientLog::windowsTelemetryOwner() != owner) co_return;
    (*context)["tun_elevation"] = installed ? "service_installed" : "service_unavailable_install";
  }
  // The copy keeps "sample_percent" out of the shared context and can be moved into the payload.
  Json copy = *context;
  // Tells the reader how to weigh the report: 1 stands for about a hundred such starts.
  copy["sample_percent"] = ok && !notable ? 1 : 100;
  // Copied out first, because the payload below moves the context away.
  const auto reason = replyValue(copy, "reason");
  enqueue(Json{{"type", "windows_start_attempt"},
               {"reason", reason},
               {"tags", {{"platform", "windows"}, {"app_version", appdata::AppData::appVersion}}},
               {"context", std::move(copy)}},
          !ok);
}

void ProtocolReports::resetForTests() {
  // The executor survives the reset, so tests can go on queueing without another install.
  auto executor = state().executor;
  state().queue.reset();
  state() = Statics{};
  state().executor = executor;
}

}  // namespace zvk::proxy
