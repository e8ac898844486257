#include "proxy/self_heal/main_route.h"

#include <boost/asio/ip/address.hpp>

#include "api/request/http_client.h"
#include "api/request/tls_policy.h"
#include "api/telemetry/network_health_telemetry.h"
#include "appdata/app_data.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/util/json_fields.h"
#include "proxy/exit_verify/exit_verification.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/self_heal/core_restart.h"
#include "proxy/self_heal/data_plane.h"
#include "proxy/self_heal/failover_candidates.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "psox/config_builder.h"
#include "psox/exit/outbound_probe.h"
#include "psox/exit/windows_reality.h"

namespace zvk::proxy {

namespace {

using psox::WindowsRealityExit;

struct Statics {
  std::optional<asio::any_io_executor> executor;
  std::shared_ptr<int> checkToken;
  std::optional<core::CancelToken> watch;
  std::shared_ptr<int> recoveryToken;
  std::uint64_t recoveryGeneration = 0;
};
Statics& state() {
  static Statics s;
  return s;
}

bool connected() { return Machine::current() == State::connected; }
std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }

std::int64_t userId() {
  try {
    return appdata::AppData::userId();
  } catch (const std::exception&) {
    return 0;
  }
}

bool cooldownRunning() {
  const auto until = FailoverSession::cooldownUntilMs();
  return until && nowMs() < *until;
}

std::string mainTagOf(const std::shared_ptr<Json>& config) {
  return WindowsRealityExit::mainTag(WindowsRealityExit::outbounds(config));
}

// The stall monitor, when start-up bound it.
psox::WindowsNetworkStall* stallMonitor() {
  try {
    return &api::NetworkHealthTelemetry::windowsStall();
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

Task<void> watchLoop(core::CancelToken token) {
  for (;;) {
    const bool ranOut = co_await core::Clock::current().sleep(std::chrono::milliseconds(MainRoute::kWatchMs), token);
    if (!ranOut || token.cancelled()) co_return;
    if (MainRoute::outageOngoing() || DataPlane::controllerUnresponsiveCount() > 0) {
      // A check still in flight makes this one return at once.
      if (state().executor) core::spawnDetached(*state().executor, MainRoute::check());
    } else {
      MainRoute::updateWatch();
    }
  }
}

// The steps of one check; `current` is its still-current test.
Task<void> checkSteps(int port, std::string mainTag, std::uint64_t generation, std::function<bool()> current) {
  const auto secret = [port]() -> std::optional<std::string> {
    return port == SessionPorts::controllerPort() ? ProxyService::controllerSecretFor(port) : std::nullopt;
  };
  const auto r1 = co_await psox::OutboundProbe::check(port, mainTag, psox::WindowsReality::connectivityCheckUrl, secret(), 500, 2500);
  if (!current()) co_return;
  if (!r1) {
    if (MainRoute::outageOngoing()) {
      const bool tunnel = co_await MainRoute::probeTunnelHttp204();
      if (tunnel && current()) Machine::observeTraffic(true);
    }
    if (!current()) co_return;
    const auto alive = co_await psox::OutboundProbe::responsive(port, secret());
    if (!current()) co_return;
    if (alive == false) {
      const int count = DataPlane::noteControllerUnresponsive();
      serviceLog().log("[self-heal] main route: controller unresponsive count=" + std::to_string(count) + "/" +
                       std::to_string(CoreRestart::kUnresponsiveChecks));
      if (count >= CoreRestart::kUnresponsiveChecks) co_await CoreRestart::maybeTrigger("controller_unresponsive");
    } else {
      DataPlane::clearControllerUnresponsive();
    }
    co_return;
  }
  DataPlane::clearControllerUnresponsive();
  Machine::observeTraffic(r1);
  if (*r1 || !SelfHeal::isEnabled()) co_return;
  const auto r2 =
      co_await psox::OutboundProbe::check(port, mainTag, psox::WindowsReality::secondaryConnectivityCheckUrl, secret(), 500, 2500);
  if (!current()) co_return;
  Machine::observeTraffic(r2);
  if (r2 != false || FailoverSession::running() || MainRoute::recoveryInFlight() ||
      SelfHealShared::get().networkFaulty(nowMs()) || cooldownRunning())
    co_return;
  const auto recovered = co_await MainRoute::recoverMainExit(nullptr);
  if (!current() || !recovered) co_return;
  if (*recovered) {
    Machine::observeTraffic(true);
    co_return;
  }
  co_await MainRoute::heal(generation);
}

}  // namespace

void MainRoute::install(asio::any_io_executor executor) { state().executor = std::move(executor); }
void MainRoute::uninstall() {
  stop();
  state().executor.reset();
}

bool MainRoute::checkInFlight() { return state().checkToken != nullptr; }
bool MainRoute::recoveryInFlight() { return state().recoveryToken != nullptr; }
std::uint64_t MainRoute::recoveryGeneration() { return state().recoveryGeneration; }
bool MainRoute::watchRunning() { return state().watch.has_value(); }
bool MainRoute::outageOngoing() { return Machine::outageObserving() || Machine::outageShown(); }

void MainRoute::cancelWatch() {
  auto& s = state();
  if (s.watch) s.watch->cancel();
  s.watch.reset();
}

void MainRoute::stop() {
  cancelWatch();
  state().checkToken.reset();
}

void MainRoute::updateWatch() {
  auto& s = state();
  const bool wanted = SelfHeal::isEnabled() && connected() && !ProxyService::manualDisconnectRequested() &&
                      (outageOngoing() || DataPlane::controllerUnresponsiveCount() > 0);
  if (wanted) {
    if (s.watch || !s.executor) return;
    s.watch.emplace();
    core::spawnDetached(*s.executor, watchLoop(*s.watch));
    return;
  }
  cancelWatch();
}

Task<void> MainRoute::check() {
  auto& s = state();
  const int port = SessionPorts::controllerPort();
  const auto config = ProxyService::runningConfig();
  if (!SelfHeal::isEnabled() || !connected() || Machine::isTransitioning() || ProxyService::manualDisconnectRequested() ||
      s.checkToken || s.recoveryToken || FailoverSession::running() || port < 1 || !config)
    co_return;
  const auto token = std::make_shared<int>(0);
  s.checkToken = token;
  const auto generation = SelfHeal::generation();
  const auto counter = Machine::transitionCounter();
  const auto user = userId();
  const auto signIn = signInToken();
  std::function<bool()> current = [=] {
    return state().checkToken == token && connected() && userId() == user && signInToken() == signIn &&
           SessionPorts::controllerPort() == port && Machine::transitionCounter() == counter &&
           SelfHeal::generation() == generation && ProxyService::runningConfig() == config &&
           !ProxyService::manualDisconnectRequested();
  };
  std::exception_ptr error;
  try {
    co_await checkSteps(port, mainTagOf(config), generation, current);
  } catch (...) {
    error = std::current_exception();
  }
  if (state().checkToken == token) state().checkToken.reset();
  if (!outageOngoing() && DataPlane::controllerUnresponsiveCount() == 0) DataPlane::clearTunnelFails();
  updateWatch();
  if (error) std::rethrow_exception(error);
}

Task<void> MainRoute::heal(std::uint64_t generation) {
  if (generation != SelfHeal::generation() || !connected() || ProxyService::manualDisconnectRequested() ||
      FailoverSession::running() || recoveryInFlight() || cooldownRunning())
    co_return;
  const auto config = ProxyService::runningConfig();
  const auto index = WindowsRealityExit::outbounds(config);
  const auto mainTag = WindowsRealityExit::mainTag(index);
  const Json* outbound = index.find(mainTag);
  if (outbound && core::field::member(*outbound, "type") == "selector") {
    const auto member = core::field::member(*outbound, "default");
    outbound = member.is_string() ? index.find(member.get<std::string>()) : nullptr;
  }
  if (!outbound) co_return;
  const auto type = core::field::member(*outbound, "type");
  if (type != "trojan" && type != "vless") co_return;
  const auto active = Machine::activeNode();
  const auto nodeId = active ? core::field::integer(*active, "node_id") : 0;
  if (nodeId <= 0) co_return;
  if (mainTag != "trojan-out" && psox::ProxySoxConfigBuilder::parseNodeIdFromOutboundTag(mainTag) != nodeId) co_return;
  const auto address = FailoverCandidates::normalizeIp(core::field::member(*outbound, "server"));
  const auto exit = WindowsRealityExit::resolve(index, mainTag);
  const auto port = exit && exit->trojan() ? core::field::integer(*exit->trojan(), "server_port")
                                           : core::field::integer(*outbound, "server_port");
  boost::system::error_code ec;
  asio::ip::make_address(address, ec);
  if (ec || port < 1 || port > 65535) co_return;
  const bool realityOnly = type == "vless" && (!exit || !exit->trojan());
  Json target = {{"outbound_tag", mainTag}, {"ip", address}, {"port", port}, {"node_id", nodeId}, {"reality_only", realityOnly}};
  co_await FailoverSession::run(std::move(target), "tunnel_dead", generation);
}

Task<std::optional<bool>> MainRoute::recoverMainExit(psox::WindowsNetworkStall::StallPtr stall) {
  auto& s = state();
  if (s.recoveryToken) co_return std::nullopt;
  const auto config = ProxyService::runningConfig();
  const auto index = WindowsRealityExit::outbounds(config);
  auto exit = WindowsRealityExit::resolve(index, WindowsRealityExit::mainTag(index));
  // Without a REALITY choice there is nothing to verify again.
  if (!exit || exit->usingTrojan()) co_return false;
  const auto token = std::make_shared<int>(0);
  s.recoveryToken = token;
  ++s.recoveryGeneration;
  std::optional<bool> outcome;
  std::exception_ptr error;
  try {
    const auto guard = ExitVerification::desktopRealityGuard(config);
    auto attempt = ExitVerification::windowsProtocolAttempt(*exit, "health", "main");
    ExitVerification::OnSelector onSelector = [stall](const std::string& protocol, bool ok) {
      if (auto* monitor = stallMonitor(); monitor && stall) monitor->selector(stall, protocol, ok);
    };
    const auto result = co_await ExitVerification::verifyDesktopReality(*exit, guard, &attempt, onSelector, false);
    bool tunnel = false;
    if (result.ok && guard()) tunnel = co_await probeTunnelHttp204();
    if (guard()) {
      auto reported = result;
      if (result.ok) {
        if (auto* monitor = stallMonitor(); monitor && stall) monitor->verify(stall, tunnel);
        attempt.record("tunnel_verify", result.protocol, tunnel ? "none" : "proxy_traffic", tunnel ? "ok" : "traffic_failed");
        if (!tunnel) {
          reported.ok = false;
          reported.failStage = "proxy_traffic";
        }
      }
      ProtocolReports::reportWindowsReality(attempt, reported);
      if (result.ok || result.resultCode() == "traffic_failed") outcome = tunnel;
    }
  } catch (...) {
    error = std::current_exception();
  }
  if (state().recoveryToken == token) state().recoveryToken.reset();
  if (error) std::rethrow_exception(error);
  co_return outcome;
}

Task<bool> MainRoute::probeTunnelHttp204() {
  const auto config = ProxyService::runningConfig();
  const int port = SessionPorts::getActiveMixedPort(config ? *config : Json());
  // The local port cannot be used from this process: the core's own verdict counts.
  if (ProxyService::coreVerifiedPort() == port) {
    const auto verified = co_await coreVerifiesTraffic();
    co_return verified != false;
  }
  if (port < 1) co_return true;
  api::HttpClientOptions options;
  options.connectTimeoutMs = kTunnelProbeMs;
  options.receiveTimeoutMs = kTunnelProbeMs;
  options.strictStatus = false;
  options.proxy = "127.0.0.1:" + std::to_string(port);
  auto client = api::TlsPolicy::createHttpClient(options, kTunnelProbeMs);
  std::exception_ptr error;
  try {
    co_await client->request("HEAD", psox::WindowsReality::connectivityCheckUrl);
  } catch (...) {
    error = std::current_exception();
  }
  client->close();
  if (!error) co_return true;
  if (!api::TlsPolicy::tunnelProbeOutcome(error)) {
    dataPlaneLog("tunnel probe inconclusive: certificate failure");
    co_return true;
  }
  co_return false;
}

Task<std::optional<bool>> MainRoute::coreVerifiesTraffic() {
  co_return co_await FailoverSession::probeTargetTraffic(mainTagOf(ProxyService::runningConfig()));
}

void MainRoute::resetForTests() {
  auto executor = state().executor;
  stop();
  state() = Statics{};
  state().executor = executor;
}

}  // namespace zvk::proxy
