#include "proxy/self_heal/self_heal.h"

#include <map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>

#include "api/telemetry/network_health_telemetry.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/async/with_timeout.h"
#include "core/net/loopback_rule.h"
#include "core/settings/settings.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "proxy/core_logs/core_log_stream.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/network_watch.h"
#include "proxy/self_heal/probe_targets.h"
#include "proxy/self_heal/self_heal_log.h"

namespace zvk::proxy {

namespace {

struct Statics {
  std::optional<asio::any_io_executor> executor;
  std::uint64_t generation = 0;
  std::optional<core::CancelToken> timer;
  bool foreground = true;
  bool roundRunning = false;
  int roundSeq = 0;
  std::map<std::string, int> failCounts;
  std::optional<std::int64_t> lastDriftCheckMs;
  runner::Subscription logObserver;
};
Statics& state() {
  static Statics s;
  return s;
}

const char* flag(bool value) { return value ? "true" : "false"; }
bool connected() { return Machine::current() == State::connected; }
std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }

std::string boundaryFor(const std::string& reason) {
  if (reason == "native_stopped") return "service_stopped";
  if (reason == "restart") return "guard_replaced";
  if (reason == "connect_fail") return "start_cleanup";
  return "guard_closed";
}

Task<void> periodic(std::uint64_t generation, int period, core::CancelToken token) {
  for (;;) {
    const bool ranOut = co_await core::Clock::current().sleep(std::chrono::seconds(period), token);
    if (!ranOut || token.cancelled() || state().generation != generation) co_return;
    co_await SelfHeal::runProbeRound(generation, "periodic");
  }
}

void scheduleTimer(const std::string& reason) {
  auto& s = state();
  if (s.timer) s.timer->cancel();
  s.timer.emplace();
  const int period = SelfHeal::periodSeconds();
  if (s.executor) core::spawnDetached(*s.executor, periodic(s.generation, period, *s.timer));
  selfHealLog("timer scheduled: period=" + std::to_string(period) + "s, generation=" + std::to_string(s.generation) +
              ", reason=" + reason + ", foreground=" + flag(s.foreground));
}

Task<void> immediateWithRetry(std::string reason, int retry) {
  for (;; ++retry) {
    const bool enabled = SelfHeal::isEnabled();
    if (!enabled || !connected()) {
      selfHealLog(std::string("immediate retry stop: enabled=") + flag(enabled) + ", vpnIsOpen=" + flag(connected()) +
                  ", reason=" + reason + ", retry=" + std::to_string(retry));
      co_return;
    }
    if (!Machine::isTransitioning()) {
      selfHealLog("immediate trigger execute: reason=" + reason + ", retry=" + std::to_string(retry));
      co_await SelfHeal::runProbeRound(state().generation, reason);
      co_return;
    }
    if (retry >= SelfHeal::kImmediateRetries) {
      selfHealLog("immediate retry exhausted: reason=" + reason + ", retry=" + std::to_string(retry));
      co_return;
    }
    selfHealLog("immediate delayed by waiting switch: reason=" + reason + ", retry=" + std::to_string(retry));
    co_await core::Clock::current().sleep(std::chrono::milliseconds(500));
  }
}

}  // namespace

void SelfHeal::install(asio::any_io_executor executor) { state().executor = std::move(executor); }
void SelfHeal::uninstall() {
  stop("app_stop");
  state().executor.reset();
}

bool SelfHeal::isEnabled() {
  try {
    return core::Settings::getNode("nodeSelfHealEnabled") != false;
  } catch (const std::exception&) {
    return true;
  }
}

void SelfHeal::start() {
  stop("restart");
  if (!isEnabled()) {
    selfHealLog("start skipped: disabled or web");
    return;
  }
  if (!state().logObserver) {
    state().logObserver = CoreLogStream::shared().listen([](const std::string& lines) { ProbeTargets::onLogBatch(lines); });
    selfHealLog("log observer started");
  }
  ProbeTargets::invalidate("start_self_heal");
  scheduleTimer("start");
  DataPlane::start("start_self_heal");
  NetworkWatch::start();
}

void SelfHeal::stop(const std::string& reason) {
  auto& s = state();
  if (reason == "setting_off") Machine::observeTraffic(true);
  stallBoundary(boundaryFor(reason));
  ++s.generation;
  if (s.timer) s.timer->cancel();
  s.timer.reset();
  s.roundRunning = false;
  FailoverSession::standDown();
  s.roundSeq = 0;
  s.lastDriftCheckMs.reset();
  s.failCounts.clear();
  ProbeTargets::clearObservations();
  s.logObserver.reset();
  selfHealLog("stopped: reason=" + reason + ", generation=" + std::to_string(s.generation));
  DataPlane::stop("stop_self_heal:" + reason);
  NetworkWatch::stop();
}

void SelfHeal::triggerImmediate(const std::string& reason) {
  const bool enabled = isEnabled();
  if (!enabled || !connected()) {
    selfHealLog(std::string("immediate skipped: enabled=") + flag(enabled) + ", vpnIsOpen=" + flag(connected()) + ", reason=" + reason);
    return;
  }
  if (state().executor) core::spawnDetached(*state().executor, immediateWithRetry(reason, 0));
}

void SelfHeal::setAppForeground(bool foreground) {
  auto& s = state();
  if (s.foreground == foreground) return;
  s.foreground = foreground;
  selfHealLog(std::string("app foreground changed: ") + flag(foreground));
  if (isEnabled() && connected() && s.timer) {
    scheduleTimer("lifecycle");
    if (DataPlane::running()) DataPlane::start(std::string("lifecycle_fg=") + flag(foreground));
    if (foreground) triggerImmediate("app_resumed");
  }
}

void SelfHeal::ensureGuardsRunning() {
  if (!isEnabled()) return;
  if (connected() && !Machine::isTransitioning()) {
    selfHealLog("ensure guards: health check started, reason=reconcile_check_vpn");
    if (!state().timer) {
      start();
      triggerImmediate("ensure_reconcile_check_vpn");
      selfHealLog("ensure guards: self-heal started, reason=reconcile_check_vpn");
    }
    return;
  }
  selfHealLog(std::string("ensure guards skipped: vpnIsOpen=") + flag(connected()) + ", waiting=" + flag(Machine::isTransitioning()) +
              ", reason=reconcile_check_vpn");
}

std::uint64_t SelfHeal::generation() { return state().generation; }
bool SelfHeal::running() { return state().timer.has_value(); }
int SelfHeal::periodSeconds() { return state().foreground ? 30 : 120; }
bool SelfHeal::appForeground() { return state().foreground; }
bool SelfHeal::roundRunning() { return state().roundRunning; }
int SelfHeal::roundSeq() { return state().roundSeq; }
int SelfHeal::failCount(const std::string& key) {
  const auto it = state().failCounts.find(key);
  return it == state().failCounts.end() ? 0 : it->second;
}

Task<void> SelfHeal::runProbeRound(std::uint64_t generation, std::string reason) {
  auto& s = state();
  if (ProxyService::manualDisconnectRequested()) {
    selfHealLog("round skipped: manual disconnect requested");
    co_return;
  }
  if (generation != s.generation) {
    selfHealLog("round skipped stale generation: expected=" + std::to_string(generation) + ", current=" + std::to_string(s.generation) +
                ", reason=" + reason);
    co_return;
  }
  if (!isEnabled() || !connected()) {
    selfHealLog(std::string("round skipped: enabled=") + flag(isEnabled()) + ", vpnIsOpen=" + flag(connected()) + ", reason=" + reason);
    co_return;
  }
  if (s.roundRunning || FailoverSession::running() || Machine::isTransitioning()) {
    selfHealLog(std::string("round skipped busy: round=") + flag(s.roundRunning) + ", session=" + flag(FailoverSession::running()) +
                ", waiting=" + flag(Machine::isTransitioning()) + ", reason=" + reason);
    co_return;
  }
  if (const auto until = FailoverSession::cooldownUntilMs(); until && nowMs() < *until) {
    selfHealLog("round skipped cooldown: until=" + std::to_string(*until) + ", reason=" + reason);
    co_return;
  }
  s.roundRunning = true;
  ++s.roundSeq;
  const auto counter = Machine::transitionCounter();
  try {
    const auto all = co_await ProbeTargets::buildActiveProbeTargets();
    const auto selected = ProbeTargets::selectForRound(ProbeTargets::filterWithFailoverCandidates(all), reason, s.roundSeq);
    if (generation != state().generation) {
      selfHealLog("round abort after build targets: expected=" + std::to_string(generation) + ", current=" + std::to_string(state().generation));
      co_return;
    }
    std::vector<std::string> keys;
    for (const auto& t : selected) keys.push_back(ProbeTargets::targetKey(t));
    selfHealLog("round start: reason=" + reason + ", seq=" + std::to_string(s.roundSeq) + ", targets=" + std::to_string(selected.size()) +
                "/" + std::to_string(all.size()) + ", keys=" + core::text::join(keys, ","));
    const auto startedAt = core::Clock::current().now();
    for (std::size_t i = 0; i < selected.size(); ++i) {
      if (ProxyService::manualDisconnectRequested()) {
        selfHealLog("round abort: manual disconnect requested");
        break;
      }
      if (generation != state().generation) {
        selfHealLog("round abort before probe: expected=" + std::to_string(generation) + ", current=" + std::to_string(state().generation));
        break;
      }
      if (!isEnabled() || !connected()) break;
      const auto due = startedAt + std::chrono::seconds(i);
      const auto now = core::Clock::current().now();
      if (due > now) co_await core::Clock::current().sleep(std::chrono::duration_cast<core::Clock::Ms>(due - now));
      if (generation != state().generation) {
        selfHealLog("round abort after wait: expected=" + std::to_string(generation) + ", current=" + std::to_string(state().generation));
        break;
      }
      if (Machine::transitionCounter() != counter) break;
      co_await probeAndMaybeHealTarget(selected[i], reason, generation);
    }
    // Now and then, in the background, fetch the node data so that a moved server is noticed.
    auto& st = state();
    if (!st.lastDriftCheckMs) {
      st.lastDriftCheckMs = nowMs();
    } else if (nowMs() - *st.lastDriftCheckMs >= 600'000 && generation == st.generation && connected() &&
               !ProxyService::manualDisconnectRequested() && !st.foreground) {
      st.lastDriftCheckMs = nowMs();
      selfHealLog("background ip-drift check: calling updateGlobalData");
      try {
        co_await FailoverSession::refreshGlobalData();
      } catch (const std::exception& error) {
        selfHealLog(std::string("background ip-drift check error: ") + error.what());
      }
    }
    selfHealLog("round finished: reason=" + reason);
  } catch (const std::exception& error) {
    selfHealLog("round error: reason=" + reason + ", error=" + error.what());
  }
  if (generation == state().generation) state().roundRunning = false;
}

Task<void> SelfHeal::probeAndMaybeHealTarget(Json target, std::string reason, std::uint64_t generation) {
  auto& s = state();
  if (generation != s.generation) co_return;
  const auto key = ProbeTargets::targetKey(target);
  if (reason == "periodic" && ProbeTargets::isRecentlyActive(target) && s.roundSeq % 3 != 0) {
    s.failCounts[key] = 0;
    selfHealLog("probe skip by recent outbound: key=" + key + ", within=25s");
    co_return;
  }
  const auto counter = Machine::transitionCounter();
  const auto ip = target.value("ip", std::string());
  const auto ok = co_await probeTcpOpen(ip, static_cast<int>(core::field::integer(target, "port")));
  if (Machine::transitionCounter() != counter || generation != state().generation) co_return;
  selfHealLog("probe tcp: key=" + key + ", ok=" + flag(ok) + ", reason=" + reason);
  auto& count = state().failCounts[key];
  if (ok) {
    count = 0;
    co_return;
  }
  ++count;
  selfHealLog("probe tcp fail count: key=" + key + ", fails=" + std::to_string(count));
  if (count < kFailuresBeforeFailover) co_return;
  count = 0;
  co_await FailoverSession::run(target, reason, generation);
}

Task<bool> SelfHeal::probeTcpOpen(std::string address, int port) {
  try {
    boost::system::error_code ec;
    const auto ip = asio::ip::make_address(FailoverCandidates::normalizeIp(Json(address)), ec);
    if (ec || port < 1 || port > 65535) co_return false;
    const asio::ip::tcp::endpoint target(ip, static_cast<unsigned short>(port));
    core::LoopbackRule::checkDial(address, {target});
    auto executor = co_await asio::this_coro::executor;
    auto socket = std::make_shared<asio::ip::tcp::socket>(executor);
    auto connect = [](std::shared_ptr<asio::ip::tcp::socket> socket, asio::ip::tcp::endpoint endpoint) -> Task<bool> {
      boost::system::error_code error;
      co_await socket->async_connect(endpoint, asio::redirect_error(useTask, error));
      co_return !error;
    };
    const auto connected = co_await core::withTimeout(connect(socket, target), std::chrono::seconds(3));
    boost::system::error_code ignored;
    socket->close(ignored);
    co_return connected.value_or(false);
  } catch (const std::exception&) {
    co_return false;
  }
}

void SelfHeal::resetForTests() {
  auto executor = state().executor;
  if (state().timer) state().timer->cancel();
  state().logObserver.reset();
  state() = Statics{};
  state().executor = executor;
}

}  // namespace zvk::proxy
