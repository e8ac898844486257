// The proxy service's steps that its own files call on each other; not for other parts.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>

#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_seams.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "proxy/windows_client_log.h"
#include "core/util/tools.h"
#include "runner/proxy_service_channel.h"

namespace zvk::proxy {

using State = ProxyConnectionState;
using Machine = ConnectionStateMachine;

inline core::Logger& serviceLog() { return core::Logger::get("/common/ProxyService"); }
inline ProxySeams& seams() { return ProxySeams::current(); }

struct ConnectRoad {
  static Task<std::optional<bool>> start(bool loopbackRetry, bool restarting);
  static Task<std::optional<bool>> runAcceptedStart(std::string id, bool loopbackRetry);
  static Task<bool> confirmConnectedAfterPortReady(bool loopbackRetry);
  static Task<bool> failProxyReadiness(std::string id, bool counts, std::string reason = "proxy_port_timeout");
  static Task<bool> mayNeedUserAuthorization();
  static Task<bool> checkIsProcessAdmin();
  static Task<bool> isPortConflictFromLogs();
  // The attempt id is still the one in charge and the user did not stop.
  static bool current(const std::string& id) {
    return ProxyService::s_.attemptId == id && !ProxyService::s_.manualDisconnect;
  }
};

struct NativeStart {
  // true: started or reloaded; false: failed or no longer current; nothing: no node, or an exception.
  static Task<std::optional<bool>> connect(std::optional<ProxyReloadSource> reloadSource);
  static Task<bool> restoreTunLease(ProxyService::StillCurrent test);
  static Task<Json> startVpnTimeoutResult(int seconds);
  static Task<std::string> startupTimingTail();
  static Json collectAllVisibleNodes();
  static std::string runDirectory();
  // The directory of the running program + "bin/": where the core and its rule sets live.
  static std::string filesDirectory();
  // `nodeLogLevel` when it is warn, info or debug, else "warn".
  static std::string configuredLogLevel();
  // The rule nodes carry the protocols of their current data.
  static void attachRuleProtocols(Json& ruleNodes);
};

struct StopReload {
  static Task<bool> stopNative(bool recordResidualCleanup, std::string stopSource);
  static bool takeOverBackground();
  static Task<void> fullRestart(std::string stopSource = "full_restart");
  static void verifyAfterReload();
  // The running configuration, else the one the last start wrote.
  static Task<std::shared_ptr<Json>> runtimeConfig();
};

// The selected node's id, 0 without one.
inline std::int64_t selectedNodeId() {
  const auto& node = appdata::AppData::selectedNode();
  if (!node.is_object()) return 0;
  return asInt(node.value("node_id", Json()));
}

// The troubleshooter's key of a start: attempt id, owner and node, so that the
// facts of one user's start never reach another user on the same attempt.
inline std::string diagnosticAttemptKey(const std::string& attemptId, std::int64_t nodeId) {
  return attemptId + "|" + WindowsClientLog::windowsTelemetryOwner() + "|" + std::to_string(nodeId);
}

// The signed-in user's token ("" before sign-in); work drops its results when it changes.
inline std::string signInToken() {
  const auto* token = core::Tools::find(&appdata::AppData::apiBody, {"data", "user_data", "token"});
  return token && token->is_string() ? token->get<std::string>() : std::string();
}

}  // namespace zvk::proxy
