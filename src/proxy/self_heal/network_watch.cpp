#include "proxy/self_heal/network_watch.h"

#include "api/telemetry/network_health_telemetry.h"
#include "core/async/clock.h"
#include "core/async/one_shot_timer.h"
#include "core/async/spawn.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/self_heal_state.h"

namespace zvk::proxy {

namespace {

struct Statics {
  std::optional<asio::any_io_executor> executor;
  ConnectivitySource source;
  std::shared_ptr<void> subscription;
  std::optional<std::int64_t> startedAtMs;
  std::optional<api::Connectivity> last;
  std::unique_ptr<core::OneShotTimer> reloadTimer;
  bool reloadRunning = false;
};
Statics& state() {
  static Statics s;
  return s;
}

void log(const std::string& text) { serviceLog().log("[net-watch] " + text); }
std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }
std::string nameOf(std::optional<api::Connectivity> kind) { return kind ? std::string(api::connectivityName(*kind)) : "none"; }

void scheduleReload(const std::string& reason);

Task<void> runReload(std::string reason) {
  auto& s = state();
  s.reloadTimer.reset();
  if (Machine::current() != State::connected) {
    log("reload skipped: vpn not open");
    co_return;
  }
  if (s.reloadRunning) {
    log("reload skipped: previous reload in progress");
    co_return;
  }
  if (Machine::isTransitioning()) {
    log("reload deferred: state transitioning");
    scheduleReload(reason);
    co_return;
  }
  s.reloadRunning = true;
  log("reload start: reason=" + reason);
  try {
    const auto ok = co_await ProxyService::reloadProxy(ProxyReloadSource::networkRestore);
    log("reload done: reason=" + reason + ", ok=" + (ok == true ? "true" : "false"));
    SelfHealShared::get().networkFaultUntilMs = nowMs() + NetworkWatch::kAfterReloadMs;
  } catch (const std::exception& error) {
    log("reload error: reason=" + reason + ", error=" + error.what());
  }
  state().reloadRunning = false;
}

void scheduleReload(const std::string& reason) {
  auto& s = state();
  if (!s.executor) return;
  s.reloadTimer = std::make_unique<core::OneShotTimer>();
  s.reloadTimer->arm(*s.executor, std::chrono::milliseconds(NetworkWatch::kDebounceMs), [reason] {
    if (auto& st = state(); st.executor) core::spawnDetached(*st.executor, runReload(reason));
  });
  log("reload scheduled: reason=" + reason + ", after=" + std::to_string(NetworkWatch::kDebounceMs) + "ms");
}

Task<void> storeFirstKind(std::weak_ptr<void> subscription) {
  try {
    auto& source = state().source;
    if (!source.current) co_return;
    const auto kind = co_await source.current();
    auto& s = state();
    if (subscription.lock() == s.subscription && s.subscription && !s.last) s.last = kind;
  } catch (const std::exception&) {
  }
}

}  // namespace

void NetworkWatch::install(asio::any_io_executor executor, ConnectivitySource source) {
  stop();
  state().executor = std::move(executor);
  state().source = std::move(source);
}

void NetworkWatch::uninstall() {
  stop();
  state() = Statics{};
}

void NetworkWatch::start() {
  stop();
  auto& s = state();
  s.startedAtMs = nowMs();
  s.last.reset();
  try {
    if (!s.source.subscribe) return;
    auto previous = std::make_shared<std::optional<api::Connectivity>>();
    s.subscription = s.source.subscribe([previous](api::Connectivity kind) {
      if (*previous == kind) return;
      *previous = kind;
      onConnectivityChanged(kind);
    });
    if (s.executor) core::spawnDetached(*s.executor, storeFirstKind(s.subscription));
    log("started: guard=20000ms, debounce=4000ms");
  } catch (const std::exception& error) {
    log(std::string("start failed: ") + error.what());
  }
}

void NetworkWatch::stop() {
  auto& s = state();
  s.reloadTimer.reset();
  s.subscription.reset();
  s.reloadRunning = false;
  s.startedAtMs.reset();
}

void NetworkWatch::onConnectivityChanged(api::Connectivity kind) {
  auto& s = state();
  const auto previous = s.last;
  s.last = kind;
  const bool connected = Machine::current() == State::connected;
  log("connectivity changed: " + nameOf(previous) + " -> " + nameOf(kind) + ", vpnIsOpen=" + (connected ? "true" : "false"));
  if (!connected) return;
  if (previous && *previous != kind) stallBoundary("network_event", "environment_change");
  if (!ProxyService::isTunModeActive()) {
    log("skip: not tun mode");
    return;
  }
  const auto elapsed = s.startedAtMs ? nowMs() - *s.startedAtMs : 0;
  if (elapsed < kStartupGuardMs) {
    log("skip: within startup guard (" + std::to_string(elapsed) + "ms)");
    return;
  }
  auto& shared = SelfHealShared::get();
  const auto faultEnd = nowMs() + kFaultWindowMs;
  if (!shared.networkFaultUntilMs || *shared.networkFaultUntilMs < faultEnd) shared.networkFaultUntilMs = faultEnd;
  if (kind == api::Connectivity::none) {
    s.reloadTimer.reset();
    log("network down (" + nameOf(kind) + "), wait for recovery");
    return;
  }
  if (previous != kind) shared.recoveryBudget.reset();
  scheduleReload(nameOf(kind));
}

std::optional<api::Connectivity> NetworkWatch::lastConnectivity() { return state().last; }
bool NetworkWatch::running() { return state().subscription != nullptr; }

}  // namespace zvk::proxy
