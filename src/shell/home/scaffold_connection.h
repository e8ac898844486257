// The connection operations the home scaffold asks of the proxy service.
// Tests install their own; the default goes to ProxyService.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"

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
  // false: the running core could not switch; the caller reloads.
  virtual Task<bool> switchNodeViaSelector();
  // The hot reload of a node switch (it falls back to a restart itself).
  virtual Task<void> reloadForNodeSwitch();
  // Self-heal guards are built elsewhere; until then these do nothing.
  virtual void ensureSelfHealGuardsRunning() {}
  virtual void setSelfHealAppForeground(bool /*foreground*/) {}

  static ScaffoldConnection& get();
  // Null restores the proxy service.
  static void install(std::shared_ptr<ScaffoldConnection> connection);
};

}  // namespace zvk::shell
