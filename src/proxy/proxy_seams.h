// Where the connect road, the stop and reload, and the node switch call into
// work that is built elsewhere or later: log files and levels, exit
// verification, reports, self-heal, the troubleshooter, telemetry and the
// screens. Every default does nothing (or answers as if the work passed), so
// the road runs whole without them; the owners install their own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"
#include "proxy/native_start_records.h"
#include "psox/exit/windows_reality.h"

namespace zvk::proxy {

class ProxySeams {
 public:
  virtual ~ProxySeams() = default;

  // --- the connect road, in the order of its steps ---
  // Log files: trim them before a start, keep them trimmed while connected, clear the error files
  // (CoreLogFiles by default).
  virtual Task<void> trimPsoxLogs();
  virtual void ensureConnectedLogTrimTimer(const asio::any_io_executor& executor);
  // The configured core log level handed to the runner (CoreLogSettings by default).
  virtual Task<void> syncLogSettingsToNative();
  virtual Task<void> clearWindowsErrorLogs();
  virtual Task<void> clearProxySoxOutputLog() { co_return; }
  // The user's account id for the feedback memory of failures (ProxyService's by default).
  virtual std::string feedbackAccountId();
  // A start still running after the slow-start threshold.
  virtual void reportPendingSlowStart(const std::string& /*attemptId*/, int /*thresholdSeconds*/, bool /*mayNeedAuth*/) {}
  // The exit of a REALITY main node, verified through the controller after a start, reload or switch.
  virtual Task<psox::WindowsRealityResult> verifyDesktopReality(const std::string& /*source*/, const std::string& /*role*/) {
    co_return psox::WindowsRealityResult(true, "trojan", "none", "none");
  }
  virtual void reportWindowsReality(const std::string& /*source*/, const psox::WindowsRealityResult& /*result*/) {}
  // After a local-port time-out on the retry: whether the core's own traffic check passes.
  virtual Task<bool> windowsCoreVerifiesTraffic() { co_return false; }
  virtual void rememberFeedbackFailure(const std::string& stage, const std::string& word);
  virtual Task<std::string> collectNativeErrorContext() { co_return std::string(); }
  virtual void reportConnectionDiagnostics(const std::string& /*errorContext*/, const std::string& /*reason*/,
                                           std::int64_t /*elapsedMs*/) {}
  // The hint toast with the troubleshooter button, once per key.
  virtual void showClientDiagnosticsFailure(const std::string& /*hint*/, const std::string& /*key*/) {}
  // Connection telemetry of one attempt: begun at the door, finished with its outcome word.
  // (ConnectionTelemetry by default.)
  virtual void attemptStage(const std::string& attemptId, const std::string& stage);
  virtual void attemptFinished(const std::string& attemptId, const std::string& outcome);
  // Self-heal and health checks of a connected core.
  virtual void startHealthCheck() {}
  virtual void startSelfHeal() {}
  virtual void triggerSelfHealImmediate(const std::string& /*reason*/) {}
  virtual void stopSelfHeal(const std::string& /*reason*/) {}
  virtual bool isSelfHealEnabled() { return false; }
  virtual void verifyWindowsRuleExits() {}
  // The failover session and the recovery budget stand down.
  virtual void resetFailover() {}
  virtual void resetRecoveryBudget() {}
  // The network-stall observation ends at a connection boundary.
  virtual void networkStallBoundary(const std::string& /*source*/) {}

  // --- the native start ---
  // Tags of the valid rule-set files in the directory; nothing when it cannot be scanned
  // (RuleSetScan by default).
  virtual Task<std::optional<std::set<std::string>>> scanRuleSets(const std::string& dir, bool overseas);
  // Extra entry addresses of a node's server for the recovery selectors.
  virtual Json failoverCandidates(const std::string& /*address*/) { return Json::array(); }
  virtual void invalidateProbeTargets(const std::string& /*reason*/) {}
  // Exits whose REALITY failed lately start on their trojan member (the built configuration, in place).
  virtual void applyDesktopProtocolHolds(const std::shared_ptr<Json>& /*config*/) {}
  virtual void recordStartAttempt(const Json& /*reply*/, const StartVpnResult& /*result*/) {}
  virtual void reportNativeStartupError(const Json& /*node*/, int /*mode*/) {}
  // A text of an automatic report, scrubbed of secrets.
  virtual std::string scrubAutomaticDiagnostic(const std::string& text) { return text; }

  // --- stop, reload, restart ---
  virtual void checkMainRoute() {}
  // The runner's view of the core changed the connected state the tray shows.
  virtual void updateTrayMenu() {}

  // --- after every applied global-data answer ---
  // The selected node came back from the server: a running core whose nodes changed reloads.
  virtual void handleBackendNodeIpChanges() {}
  // The selected REALITY-only node vanished from the list: its exit model goes.
  virtual void revokeRealitySelection() {}
  // The feedback memory, connection telemetry, Windows reports and crash scope re-read the signed-in user.
  virtual void syncFeedbackDiagnosticAccount();
  virtual void syncTelemetryAccount();

  // The process's seams: the installed ones, else these defaults.
  static ProxySeams& current();
  static void install(ProxySeams* seams);
};

}  // namespace zvk::proxy
