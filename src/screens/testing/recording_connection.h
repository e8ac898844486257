// The connection seam for screen tests: every proxy call a screen makes, in
// order, as "name" or "name:argument"; starts and stops move the connection
// state machine as a core that always starts would.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "shell/home/scaffold_connection.h"

namespace zvk::screens::testing {

class RecordingConnection : public shell::ScaffoldConnection {
 public:
  // What a screen asked for: "start", "stop", "switch", "reload",
  // "setProxyMode:2", "reloadOrRestart", "restart", "clearTunFallback:true",
  // "config", "routeTest:example.com", "clear:reason".
  std::vector<std::string> calls;
  // How often the screens asked whether the core runs (the scaffold polls).
  int checks = 0;

  // checkVpnIsOpen's answer: none is a runner that does not answer.
  std::optional<bool> coreRunning;
  // switchNodeViaSelector's answer; false makes the scaffold reload.
  bool selectorSwitches = true;
  // generateCurrentConfigJson's and testRouteRuntime's answers.
  std::optional<std::string> config;
  std::optional<Json> routeVerdict;
  // testRouteRuntime answers after this long on the clock, and records each mode asked for.
  std::chrono::milliseconds routeVerdictAfter{0};
  std::vector<int> routeTestModes;

  Task<std::optional<bool>> checkVpnIsOpen() override;
  void clearManualDisconnectRequested(const std::string& reason) override;
  Task<void> startProxy() override;
  Task<void> stopProxy() override;
  // Recorded as "stop:account" (userStop) or "stop:account-auto".
  Task<void> stopAfterAccountSwitch(bool userStop) override;
  Task<bool> switchNodeViaSelector() override;
  Task<void> reloadForNodeSwitch() override;
  Task<void> setProxyMode(int mode) override;
  Task<void> reloadOrRestartProxy() override;
  Task<void> restartProxy() override;
  Task<void> clearTunFallback(bool resetInstall) override;
  Task<std::optional<std::string>> generateCurrentConfigJson() override;
  Task<std::optional<Json>> testRouteRuntime(std::string input, Json rules, int proxyMode) override;
};

}  // namespace zvk::screens::testing
