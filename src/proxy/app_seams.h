// The seams the application installs into the connect road: each override
// hands the step to the part that does the work (exit verification, reports).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/async/async.h"
#include "proxy/proxy_seams.h"
#include "proxy/self_heal/network_watch.h"
#include "psox/exit/windows_protocol_reports.h"

namespace zvk::proxy {

class AppProxySeams : public ProxySeams {
 public:
  // Background reports and verifications run on this loop.
  // Connectivity changes come from `connectivity` (by default the platform's, polled).
  explicit AppProxySeams(asio::any_io_executor executor, std::optional<ConnectivitySource> connectivity = std::nullopt);
  ~AppProxySeams() override;
  AppProxySeams(const AppProxySeams&) = delete;
  AppProxySeams& operator=(const AppProxySeams&) = delete;

  Task<psox::WindowsRealityResult> verifyDesktopReality(const std::string& source, const std::string& role) override;
  void reportWindowsReality(const std::string& source, const psox::WindowsRealityResult& result) override;
  void verifyWindowsRuleExits() override;
  void applyDesktopProtocolHolds(const std::shared_ptr<Json>& config) override;
  void revokeRealitySelection() override;
  void handleBackendNodeIpChanges() override;

  void recordStartAttempt(const Json& reply, const StartVpnResult& result) override;
  void reportNativeStartupError(const Json& node, int mode) override;
  Task<std::string> collectNativeErrorContext() override;
  void reportConnectionDiagnostics(const std::string& errorContext, const std::string& reason, std::int64_t elapsedMs) override;
  std::string scrubAutomaticDiagnostic(const std::string& text) override;

  // The core watch (core_watch.h): how the client learns its core is gone.
  void startHealthCheck() override;
  // The hint as a plain toast, once per key (the client's seams add the troubleshooter's button).
  void showClientDiagnosticsFailure(const std::string& hint, const std::string& key) override;
  void startSelfHeal() override;
  void stopSelfHeal(const std::string& reason) override;
  void triggerSelfHealImmediate(const std::string& reason) override;
  bool isSelfHealEnabled() override;
  void resetFailover() override;
  void resetRecoveryBudget() override;
  void reportPendingSlowStart(const std::string& attemptId, int thresholdSeconds, bool mayNeedAuth) override;
  // A connect, stop, reload or switch ends the running network-stall observation.
  void networkStallBoundary(const std::string& source) override;
  void invalidateProbeTargets(const std::string& reason) override;
  Json failoverCandidates(const std::string& address) override;
  void checkMainRoute() override;
  Task<bool> windowsCoreVerifiesTraffic() override;

 protected:
  asio::any_io_executor executor_;

 private:
  // The steps of the last verification per source, for the report that follows it.
  std::map<std::string, psox::WindowsProtocolAttempt> attempts_;
  std::set<std::string> hintKeys_;
};

}  // namespace zvk::proxy
