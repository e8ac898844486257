// Everything that ends or replaces a running core: the stop and the native
// stop, the hot reload with its fall-back to a full restart, the restart entry
// points, the proxy mode change, the take-over of a silent reload by the user,
// and the reconciliation with a core the runner still runs.
#include <filesystem>

#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/fs/file_system.h"
#include "core/fs/path_text.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/node_drift.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

namespace {

bool isReloading() {
  const auto state = Machine::current();
  return state == State::reconnecting || state == State::backgroundReload;
}

}  // namespace

std::string_view reloadSourceWord(ProxyReloadSource source) {
  switch (source) {
    case ProxyReloadSource::userSwitchNode: return "user_switch_node";
    case ProxyReloadSource::configSync: return "config_sync";
    case ProxyReloadSource::networkRestore: return "network_restore";
    case ProxyReloadSource::selfHeal: return "self_heal";
    case ProxyReloadSource::other: return "other";
  }
  return "other";
}

// The silent sources reload as backgroundReload and give way to a user request. A node switch and
// "other" reload as reconnecting.
bool isSilentReload(ProxyReloadSource source) {
  return source == ProxyReloadSource::configSync || source == ProxyReloadSource::networkRestore ||
         source == ProxyReloadSource::selfHeal;
}

// Reads the residual cleanup out of a stop reply. It is accepted only with an integer error of
// exactly 32 and a positive integer time; a plain true, a missing field or a time of 0 gives
// nullopt. The type is tested before the value is read because reading text as a number throws.
std::optional<WindowsResidualCleanup> WindowsResidualCleanup::fromNative(const Json& reply, const std::string& attemptId) {
  if (!reply.is_object() || attemptId.empty()) return std::nullopt;
  const auto error = reply.find("residual_error");
  const auto cleaned = reply.find("residual_cleaned_ms");
  if (error == reply.end() || !error->is_number_integer() || error->get<std::int64_t>() != 32) return std::nullopt;
  if (cleaned == reply.end() || !cleaned->is_number_integer() || cleaned->get<std::int64_t>() <= 0) return std::nullopt;
  return WindowsResidualCleanup{attemptId, cleaned->get<std::int64_t>()};
}

// Reloads and restarts that are waiting read this flag after their awaits and give up, so it has
// to be set before a stop begins.
void ProxyService::markManualDisconnectRequested(const std::string& reason) {
  s_.manualDisconnect = true;
  seams().resetFailover();
  serviceLog().log("[self-heal] manual disconnect requested: reason=" + reason);
}

// Ends the running core and drives the state to disconnected even when the native stop hangs or
// throws. The state is read again after each wait, because other code can move it meanwhile.
Task<bool> ProxyService::stopProxy(bool userInitiated) {
  if (userInitiated) {
    seams().networkStallBoundary("user_stop");
    markManualDisconnectRequested("user_stop_proxy");
  }
  const bool takeOver = userInitiated && Machine::current() == State::backgroundReload;
  // The new id makes the running background reload fail its own id check, so it does not bring the
  // core back after this stop.
  if (takeOver) s_.attemptId = newDiagnosticId("stop");

  // With no connection to stop, the call reports success and sends nothing to the native side. A
  // reload keeps its state here, and an app stop during one also leaves self-heal running; another
  // state, such as connecting, is set to disconnected.
  if (Machine::current() != State::connected && !takeOver) {
    if (userInitiated || !isReloading()) seams().stopSelfHeal("already_stopped");
    if (Machine::current() != State::disconnected && !isReloading())
      Machine::transition(State::disconnected, "stop_already_stopped");
    co_return true;
  }
  Machine::transition(State::disconnecting, userInitiated ? "user_stop_proxy" : "stop_proxy");
  try {
    const auto done = co_await core::withTimeout(StopReload::stopNative(false, userInitiated ? "user_stop" : "app_stop"),
                                                 std::chrono::seconds(8));
    // The result is empty only on a time-out. A native answer of false still counts as done, and
    // the stop goes on in either case.
    if (!done) serviceLog().log("stopProxy: channel 调用超时(8s)，强制视为已停止");
  } catch (const std::exception& error) {
    serviceLog().log(std::string("stopProxy: 异常 ") + error.what() + "，强制视为已停止");
  }
  seams().stopSelfHeal("stop_proxy");
  if (Machine::current() == State::disconnecting) {
    serviceLog().log("stopProxy: Windows 200ms 后直接 transition(disconnected)");
    co_await core::Clock::current().sleep(std::chrono::milliseconds(200));
    // The state may have changed during the 200 ms, and a newer one must not be overwritten.
    if (Machine::current() == State::disconnecting) Machine::transition(State::disconnected, "windows_native_stopped");
  }
  // Reached when something other than this method moved the state on. The wait can end without a
  // confirmation, and then the state is forced.
  if (Machine::current() != State::disconnected) {
    serviceLog().log("stopProxy: 等待 native STOPPED 确认...");
    co_await Machine::waitForState({State::disconnected});
    if (Machine::current() != State::disconnected) {
      serviceLog().log("stopProxy: 等待超时，强制标记为已停止");
      Machine::forceTransition(State::disconnected, "stop_timeout");
    }
  }
  const bool stopped = Machine::current() != State::connected;
  serviceLog().log(std::string("stopProxy: 完成, stopped=") + (stopped ? "true" : "false"));
  // Comes after the core has ended, since the ports are needed until then. The next start chooses
  // afresh.
  SessionPorts::clear();
  // Runs detached, so the caller does not wait for the log files.
  core::spawnDetached(co_await asio::this_coro::executor, seams().trimPsoxLogs());
  co_return stopped;
}

// Asks the runner to stop the core and drops what belonged to that core: both secrets and the note
// of what it was started for. It does not touch the state machine; the callers set the state and
// bound the wait.
Task<bool> StopReload::stopNative(bool recordResidualCleanup, std::string stopSource) {
  auto& s = ProxyService::s_;
  serviceLog().log("_stopProxyNative: 调用原生停止");
  s.leaseSecret.reset();
  s.sessionSecret.reset();
  seams().networkStallBoundary(stopSource);
  // Copied because attemptId can change during the stop, and the reply must be matched with the
  // attempt that asked.
  const auto id = s.attemptId;
  // Compares just the part before the bar, so unlike ownsWindowsDiagnosticStartup it still holds
  // after another node was selected.
  const bool owns = !s.acceptedAttemptKey.empty() && s.acceptedAttemptKey.rfind(id + "|", 0) == 0;
  // 0 means a plain stop. A ticket is sent only when the caller wants the cleanup recorded and the
  // last start belongs to this attempt.
  std::int64_t ticket = 0;
  if (recordResidualCleanup && owns && s.lastStartResult) ticket = s.lastStartResult->diagnosticResidualTicket;
  runner::ProxyServiceChannel channel;
  bool result = false;
  if (ticket < 1) {
    const auto reply = co_await channel.stopVpn();
    result = reply.ok() && reply.value() == true;
  } else {
    const auto reply = co_await channel.stopVpn(ticket);
    const auto& value = reply.value();
    result = reply.ok() && (value == true || (value.is_object() && value.value("running", Json(false)) == true));
    // A cleanup is stored only while its attempt is still the current one and the user has not
    // disconnected, so it cannot be credited to a later start.
    if (reply.ok() && s.attemptId == id && !s.manualDisconnect && owns)
      s.residualCleanup = WindowsResidualCleanup::fromNative(value, id);
  }
  s.coreStartedFor.clear();
  serviceLog().log(std::string("_stopProxyNative: 完成, nativeResult=") + (result ? "true" : "false"));
  co_return result;
}

// Turns a running background reload into one the user sees. The new id makes the silent one stop
// at its next check, and the caller then does the restart. Returns false when no background reload
// runs or a manual disconnect is in force.
bool StopReload::takeOverBackground() {
  auto& s = ProxyService::s_;
  if (Machine::current() != State::backgroundReload || s.manualDisconnect) return false;
  s.attemptId = ProxyService::newDiagnosticId("connect");
  seams().resetFailover();
  return Machine::transition(State::reconnecting, "user_takeover");
}

// Tries a hot reload first and a full restart when that fails. A request from the selector skips
// the state checks at the top. The new attempt id is compared after the long awaits, so a reload
// that was overtaken returns false without changing the state.
Task<std::optional<bool>> ProxyService::reloadProxy(ProxyReloadSource source, bool fromSelector) {
  const bool silent = isSilentReload(source);
  const std::string word(reloadSourceWord(source));
  if (!fromSelector) {
    // Stands before the transition check so that a background reload yields to the user instead of
    // turning the request away.
    if (!silent && StopReload::takeOverBackground()) {
      co_await StopReload::fullRestart(word);
      co_return Machine::current() == State::connected;
    }
    if (Machine::isTransitioning()) co_return false;
    if (Machine::current() != State::connected) {
      // A silent source must not start a proxy that is off; a user request does start it.
      if (silent) co_return false;
      co_return co_await startProxy();
    }
    if (silent && s_.manualDisconnect) co_return false;
  }
  // A reload by self-heal keeps the failover state; other sources begin it anew.
  if (source != ProxyReloadSource::selfHeal) seams().resetFailover();
  if (!isReloading()) {
    Machine::transition(silent ? State::backgroundReload : State::reconnecting, "reload_proxy:" + word);
    serviceLog().log("reload_proxy source=" + word + " silent=" + (silent ? "true" : "false"));
  }
  seams().networkStallBoundary(word);
  const auto id = newDiagnosticId("connect");
  s_.attemptId = id;
  // A core that the core service runs is not reloaded in place.
  if (s_.leaseSecret) {
    co_await StopReload::fullRestart(word);
    co_return Machine::current() == State::connected;
  }
  auto& clock = core::Clock::current();
  const auto began = clock.now();
  const auto ok = co_await NativeStart::connect(source);
  const auto state = Machine::current();
  // A newer attempt, a manual disconnect or a state outside the reload means that someone else now
  // decides what happens to the core.
  if (s_.attemptId != id || s_.manualDisconnect ||
      !(state == State::reconnecting || state == State::backgroundReload || state == State::connected))
    co_return false;

  const auto outbounds = psox::WindowsRealityExit::outbounds(s_.runningConfig);
  const bool hasExit = s_.runningConfig &&
                       psox::WindowsRealityExit::resolve(outbounds, psox::WindowsRealityExit::mainTag(outbounds)).has_value();
  if (ok == true && hasExit) {
    // The probe runs before connected is set. A failed probe is reported and logged but does not
    // fail the reload; a newer attempt during the probe ends it.
    const auto result = co_await seams().verifyDesktopReality("reload", "main");
    if (s_.attemptId != id) co_return false;
    seams().reportWindowsReality("reload", result);
    if (!result.ok) serviceLog().log("reloadProxy: 重载后出口探测未通过，保持连接");
  } else if (ok != true && hasExit) {
    seams().reportWindowsReality("reload", psox::WindowsRealityResult(false, "trojan", "core_reload", "none"));
  }
  // The time includes the exit probe, not just the reload of the core.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began).count();
  if (ok == true) {
    Machine::transition(State::connected, "reload_proxy_done");
    if (silent) StopReload::verifyAfterReload();
    serviceLog().log("reloadProxy: 热重载成功 (" + std::to_string(ms) + "ms)");
    seams().verifyWindowsRuleExits();
    co_return true;
  }
  serviceLog().log("reloadProxy: 热重载失败，回退完整重启 (" + std::to_string(ms) + "ms)");
  co_await StopReload::fullRestart(word);
  co_return Machine::current() == State::connected;
}

// Stops the core, waits 100 ms and starts it again under the caller's attempt id. It returns
// nothing, so callers read the outcome from the state. A changed id or a manual disconnect at
// either check ends it with the core stopped.
Task<void> StopReload::fullRestart(std::string stopSource) {
  auto& s = ProxyService::s_;
  const auto id = s.attemptId;
  if (!isReloading()) Machine::transition(State::reconnecting, "full_restart");
  serviceLog().log("完整重启代理服务，停止中...");
  try {
    // A hanging or failing stop does not block the restart: after 8 s, or on an exception, it goes
    // on as if the core had ended.
    const auto done = co_await core::withTimeout(stopNative(false, stopSource), std::chrono::seconds(8));
    if (!done) serviceLog().log("_fullRestartProxy: stop 超时(8s)，强制继续");
  } catch (const std::exception& error) {
    serviceLog().log(std::string("_fullRestartProxy: stop 异常 ") + error.what() + "，强制继续");
  }
  if (s.attemptId != id || s.manualDisconnect) co_return;
  if (Machine::current() == State::backgroundReload && seams().isSelfHealEnabled()) Machine::observeTraffic(false);
  serviceLog().log("完整重启代理服务，停止完成");
  serviceLog().log("完整重启代理服务，100ms后启动...");
  co_await core::Clock::current().sleep(std::chrono::milliseconds(100));
  // Checked again because a stop, a take-over or a new start can come in during the pause.
  if (s.attemptId != id || s.manualDisconnect || !isReloading()) co_return;
  serviceLog().log("完整重启代理服务，启动中...");
  // Read before the start, which moves the state away from backgroundReload.
  const bool wasSilent = Machine::current() == State::backgroundReload;
  const auto ok = co_await ConnectRoad::start(false, true);
  if (wasSilent && ok == true && Machine::current() == State::connected) verifyAfterReload();
  serviceLog().log("完整重启代理服务，启动完成");
}

Task<std::shared_ptr<Json>> StopReload::runtimeConfig() { return NodeDrift::loadRuntimePsoxConfig(); }

void StopReload::verifyAfterReload() {
  if (seams().isSelfHealEnabled()) seams().checkMainRoute();
}

// Restarts from connected, disconnected or a background reload; other transitions are left to
// finish and the call does nothing. From disconnected it goes to connecting first, and fullRestart
// then asks for reconnecting.
Task<void> ProxyService::restartProxy() {
  if (Machine::isTransitioning() && Machine::current() != State::backgroundReload) co_return;
  // The result is not needed: false just means that there was no background reload to take over.
  StopReload::takeOverBackground();
  serviceLog().log("restartProxy: 立即重启...");
  if (Machine::current() == State::connected)
    Machine::transition(State::reconnecting, "restart_proxy");
  else if (Machine::current() == State::disconnected)
    Machine::transition(State::connecting, "restart_proxy_from_disconnected");
  co_await StopReload::fullRestart();
}

// Differs from restartProxy in leaving the change to reconnecting to fullRestart, whatever the
// state was.
Task<void> ProxyService::reloadOrRestartProxy() {
  if (Machine::isTransitioning() && Machine::current() != State::backgroundReload) co_return;
  StopReload::takeOverBackground();
  co_await StopReload::fullRestart();
}

// Stores nothing: it reloads a running core and hands the mode back unchanged. The source "other"
// is not silent, so a background reload is taken over.
Task<int> ProxyService::setProxyMode(int mode) {
  const auto state = Machine::current();
  if (state == State::connected || state == State::backgroundReload) co_await reloadProxy(ProxyReloadSource::other);
  co_return mode;
}

// Compares the state with what the runner reports and settles the difference. True and false are
// answers, nullopt means that none came. The transition count taken at the start shows after each
// await whether a newer start or stop has made the answer stale.
Task<std::optional<bool>> ProxyService::checkVpnIsOpen() {
  const auto generation = Machine::transitionCounter();
  const bool modeFour = asInt(appdata::AppData::selectedProxyModeValue()) == 4;
  try {
    const auto reply =
        co_await runner::ProxyServiceChannel().checkVpnIsOpen(isTunModeActive() && !s_.manualDisconnect && !modeFour);
    // A time-out or a channel error is no answer: callers reconcile only on one.
    const std::optional<bool> open = reply.ok() ? reply.boolValue() : std::nullopt;
    const bool connected = Machine::current() == State::connected;
    // An empty answer differs from both true and false, so a time-out while disconnected logs
    // "false -> null" and refreshes the tray as well.
    if (open != std::optional<bool>(connected)) {
      serviceLog().log(std::string("checkVpnIsOpen 状态变化: ") + (connected ? "true" : "false") + " -> " +
                       (open ? (*open ? "true" : "false") : "null"));
      seams().updateTrayMenu();
    }
    // A core runs but no ports are chosen, as when this process did not start it, so they are
    // recovered from that core.
    if (open == true && SessionPorts::mixedPort() == 0) {
      RunningCoreSources sources;
      sources.tunModeActive = [] { return isTunModeActive(); };
      sources.restoreTunLease = [](std::function<bool()> test) { return NativeStart::restoreTunLease(std::move(test)); };
      sources.locateConfigFile = []() -> Task<std::optional<std::filesystem::path>> {
        const auto path = core::fs::pathOf(configPath());
        std::error_code ec;
        // With the error code the check does not throw; a path that cannot be examined counts as
        // missing.
        if (!std::filesystem::exists(path, ec)) co_return std::nullopt;
        co_return path;
      };
      co_await SessionPorts::restoreSessionPortsFromConfig(
          [generation] { return Machine::transitionCounter() == generation; }, sources);
    }
    // After a manual disconnect a core that still runs is reported as closed and is not adopted.
    if (s_.manualDisconnect && Machine::current() != State::connected) co_return false;
    // The core runs although the state says otherwise. One vless outbound in its configuration is
    // enough for a full restart; without one the runner's answer is returned and the state stays
    // as it is.
    if (open == true && Machine::current() != State::connected && !Machine::isTransitioning()) {
      const auto outbounds = psox::WindowsRealityExit::outbounds(co_await StopReload::runtimeConfig());
      // Loading the configuration took time, and a start or stop in between must not be undone by
      // a restart.
      if (Machine::transitionCounter() != generation) co_return Machine::current() == State::connected;
      for (const auto& tag : outbounds.tags()) {
        const auto* outbound = outbounds.find(tag);
        if (outbound && outbound->value("type", Json("")) == "vless") {
          co_await StopReload::fullRestart();
          co_return Machine::current() == State::connected;
        }
      }
    }
    co_return open;
  } catch (const std::exception& error) {
    serviceLog().log(std::string("checkVpnIsOpen error: ") + error.what());
    co_return std::nullopt;
  }
}

Task<void> ProxyService::clearTunFallback(bool resetInstall) {
  // Cleared before the await, so the flag is already off while the runner call is pending.
  s_.tunFallback = false;
  if (resetInstall) co_await runner::ProxyServiceChannel().tunResetInstallFailure();  // failures are ignored
}

}  // namespace zvk::proxy
