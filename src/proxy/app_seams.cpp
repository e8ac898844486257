#include "proxy/app_seams.h"

#include "api/telemetry/network_health_telemetry.h"
#include "appdata/toasts.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "proxy/core_watch.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/main_route.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/node_drift.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "proxy/exit_verify/exit_verification.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/diagnostic_scrub.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/telemetry/connection_telemetry.h"

namespace zvk::proxy {

namespace {

// The running configuration's main exit, when it is a REALITY exit.
std::optional<psox::WindowsRealityExit> mainExit(const std::shared_ptr<Json>& config) {
  if (!config) return std::nullopt;
  const auto index = psox::WindowsRealityExit::outbounds(config);
  return psox::WindowsRealityExit::resolve(index, psox::WindowsRealityExit::mainTag(index));
}

// Without connectivity events from the platform: its primary kind asked every 5 s.
ConnectivitySource polledConnectivity(asio::any_io_executor executor) {
  ConnectivitySource source;
  source.current = [] { return api::WindowsClientInfo::checkPrimaryConnectivity(); };
  source.subscribe = [executor](ConnectivitySource::Listener listener) -> std::shared_ptr<void> {
    auto token = std::make_shared<core::CancelToken>();
    core::spawnDetached(executor, [](std::shared_ptr<core::CancelToken> token, ConnectivitySource::Listener listener) -> Task<void> {
      for (;;) {
        const bool ranOut = co_await core::Clock::current().sleep(std::chrono::seconds(5), *token);
        if (!ranOut || token->cancelled()) co_return;
        try {
          const auto kind = co_await api::WindowsClientInfo::checkPrimaryConnectivity();
          if (token->cancelled()) co_return;
          listener(kind);
        } catch (const std::exception&) {
        }
      }
    }(token, std::move(listener)));
    return std::shared_ptr<void>(token.get(), [token](void*) { token->cancel(); });
  };
  return source;
}

}  // namespace

AppProxySeams::AppProxySeams(asio::any_io_executor executor, std::optional<ConnectivitySource> connectivity)
    : executor_(std::move(executor)) {
  ProtocolReports::install(executor_);
  SelfHeal::install(executor_);
  DataPlane::install(executor_);
  MainRoute::install(executor_);
  NetworkWatch::install(executor_, connectivity ? std::move(*connectivity) : polledConnectivity(executor_));
  // The daily connection summary lives in the application's store.
  ConnectionTelemetry::bind(executor_, nullptr);
}

AppProxySeams::~AppProxySeams() {
  CoreWatch::stop();
  ConnectionTelemetry::unbind();
  NetworkWatch::uninstall();
  SelfHeal::uninstall();
  MainRoute::uninstall();
  DataPlane::uninstall();
  ProtocolReports::uninstall();
}

void AppProxySeams::startHealthCheck() { CoreWatch::start(executor_); }

void AppProxySeams::showClientDiagnosticsFailure(const std::string& hint, const std::string& key) {
  if (!key.empty() && !hintKeys_.insert(key).second) return;
  appdata::Toasts::show(hint, 6500);
}
void AppProxySeams::startSelfHeal() { SelfHeal::start(); }
void AppProxySeams::stopSelfHeal(const std::string& reason) { SelfHeal::stop(reason); }
void AppProxySeams::triggerSelfHealImmediate(const std::string& reason) { SelfHeal::triggerImmediate(reason); }
bool AppProxySeams::isSelfHealEnabled() { return SelfHeal::isEnabled(); }
void AppProxySeams::resetFailover() { FailoverSession::clearSession(); }
// Called on a manual connect only: the user's own attempt also ends the failover back-off.
void AppProxySeams::reportPendingSlowStart(const std::string& attemptId, int thresholdSeconds, bool mayNeedAuth) {
  core::spawnDetached(executor_, ConnectionDiagnostics::reportPendingSlowStart(attemptId, thresholdSeconds, mayNeedAuth));
}

void AppProxySeams::networkStallBoundary(const std::string& source) {
  try {
    api::NetworkHealthTelemetry::windowsStall().boundary(source);
  } catch (const std::logic_error&) {
    // No monitor before the telemetry is bound.
  }
}

void AppProxySeams::resetRecoveryBudget() {
  SelfHealShared::get().recoveryBudget.reset();
  FailoverSession::resetStreak();
}
Json AppProxySeams::failoverCandidates(const std::string& address) {
  return FailoverCandidates::getFailoverCandidates(Json(address));
}

void AppProxySeams::checkMainRoute() { core::spawnDetached(executor_, MainRoute::check()); }
Task<bool> AppProxySeams::windowsCoreVerifiesTraffic() {
  const auto verified = co_await MainRoute::coreVerifiesTraffic();
  co_return verified == true;
}

void AppProxySeams::invalidateProbeTargets(const std::string& reason) { ProbeTargets::invalidate(reason); }

Task<psox::WindowsRealityResult> AppProxySeams::verifyDesktopReality(const std::string& source, const std::string& role) {
  const auto config = ProxyService::runningConfig();
  auto exit = mainExit(config);
  if (!exit) co_return psox::WindowsRealityResult(true, "trojan", "none", "none");
  auto attempt = std::make_shared<psox::WindowsProtocolAttempt>(ExitVerification::windowsProtocolAttempt(*exit, source, role));
  const auto guard = ExitVerification::desktopRealityGuard(config);
  const auto& last = ProxyService::lastStartResult();
  const bool waitForController = source == "start" && last && last->state == "waiting";
  const ExitVerification::OnSelector noSelectorCallback;
  auto result = co_await ExitVerification::verifyDesktopReality(*exit, guard, attempt.get(), noSelectorCallback, waitForController);
  attempts_.insert_or_assign(source, *attempt);
  co_return result;
}

void AppProxySeams::reportWindowsReality(const std::string& source, const psox::WindowsRealityResult& result) {
  auto it = attempts_.find(source);
  if (it == attempts_.end()) {
    // Reported without a verification (a failed start or reload): the exit's attempt without steps.
    const auto exit = mainExit(ProxyService::runningConfig());
    if (!exit) return;
    ProtocolReports::reportWindowsReality(ExitVerification::windowsProtocolAttempt(*exit, source, source == "selector" ? "selector_member" : "main"), result);
    return;
  }
  const auto attempt = std::move(it->second);
  attempts_.erase(it);
  ProtocolReports::reportWindowsReality(attempt, result);
}

void AppProxySeams::verifyWindowsRuleExits() { core::spawnDetached(executor_, ExitVerification::verifyWindowsRuleExits(true)); }

void AppProxySeams::applyDesktopProtocolHolds(const std::shared_ptr<Json>& config) {
  ExitVerification::applyDesktopProtocolHolds(config);
}

void AppProxySeams::revokeRealitySelection() { core::spawnDetached(executor_, ExitVerification::revokeRealitySelection()); }

void AppProxySeams::handleBackendNodeIpChanges() { core::spawnDetached(executor_, NodeDrift::handleBackendNodeIpChanges()); }

void AppProxySeams::recordStartAttempt(const Json& reply, const StartVpnResult&) { ProtocolReports::recordWindowsStartAttempt(reply); }

void AppProxySeams::reportNativeStartupError(const Json& node, int mode) {
  core::spawnDetached(executor_, ConnectionDiagnostics::reportNativeStartupError(node, mode));
}

Task<std::string> AppProxySeams::collectNativeErrorContext() {
  auto text = co_await ConnectionDiagnostics::collectNativeErrorContext();
  co_return text ? *text : std::string();
}

void AppProxySeams::reportConnectionDiagnostics(const std::string& errorContext, const std::string& reason, std::int64_t elapsedMs) {
  core::spawnDetached(executor_, ConnectionDiagnostics::reportConnectionDiagnostics(errorContext, reason, elapsedMs));
}

std::string AppProxySeams::scrubAutomaticDiagnostic(const std::string& text) {
  return DiagnosticScrub::scrubAutomaticDiagnostic(text);
}

}  // namespace zvk::proxy
