// The connection operations the home scaffold and the screens ask of the proxy
// service: one seam, so a screen test records every call. Tests install their
// own; the default goes to ProxyService.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::shell {

class ScaffoldConnection {
 public:
  virtual ~ScaffoldConnection() = default;
  // Whether the proxy core runs; none when the runner gave no answer.
  virtual Task<std::optional<bool>> checkVpnIsOpen();
  virtual void clearManualDisconnectRequested(const std::string& reason);
  virtual Task<void> startProxy();
  // A stop the user asked for.
  virtual Task<void> stopProxy();
  // The stop after another account signed in; userStop as the proxy service takes it.
  virtual Task<void> stopAfterAccountSwitch(bool userStop);
  // false: the running core could not switch; the caller reloads.
  virtual Task<bool> switchNodeViaSelector();
  // The hot reload of a node switch (it falls back to a restart itself).
  virtual Task<void> reloadForNodeSwitch();
  // The mode is already stored; a running core is reloaded with it.
  virtual Task<void> setProxyMode(int mode);
  // A changed setting reaches a running core.
  virtual Task<void> reloadOrRestartProxy();
  virtual Task<void> restartProxy();
  virtual Task<void> clearTunFallback(bool resetInstall);
  // The configuration a start would build, indented; none without a node.
  virtual Task<std::optional<std::string>> generateCurrentConfigJson();
  // The runner's verdict on where a destination goes; none when it has none.
  virtual Task<std::optional<Json>> testRouteRuntime(std::string input, Json rules, int proxyMode);
  // Self-heal guards are built elsewhere; until then these do nothing.
  virtual void ensureSelfHealGuardsRunning() {}
  virtual void setSelfHealAppForeground(bool /*foreground*/) {}

  static ScaffoldConnection& get();
  // Null restores the proxy service.
  static void install(std::shared_ptr<ScaffoldConnection> connection);
};

}  // namespace zvk::shell
