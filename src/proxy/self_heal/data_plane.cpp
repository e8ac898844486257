#include "proxy/self_heal/data_plane.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "api/request/name_lookup.h"
#include "api/telemetry/network_health_telemetry.h"
#include "core/async/cancel_token.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "proxy/exit_verify/exit_verification.h"
#include "proxy/proxy_service_internal.h"
#include "proxy/self_heal/core_restart.h"
#include "proxy/self_heal/failover_session.h"
#include "proxy/self_heal/main_route.h"
#include "proxy/self_heal/network_watch.h"
#include "proxy/self_heal/self_heal.h"
#include "proxy/self_heal/self_heal_state.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

namespace {

struct Statics {
  std::optional<asio::any_io_executor> executor;
  std::optional<core::CancelToken> timer;
  std::int64_t roundSeq = 0;  // never reset
  int fullFails = 0;
  int tunnelFails = 0;
  int unresponsive = 0;
};
Statics& state() {
  static Statics s;
  return s;
}

const char* flag(bool value) { return value ? "true" : "false"; }
std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }

// Connected, nobody stopping, no transition and no failover session.
bool roundMayRun() {
  return Machine::current() == State::connected && !ProxyService::manualDisconnectRequested() && !Machine::isTransitioning() &&
         !FailoverSession::running();
}

std::string settingText(const char* key, const std::string& fallback) {
  try {
    const auto value = core::Settings::getNode(key);
    if (value.is_string() && !core::text::trim(value.get<std::string>()).empty()) return value.get<std::string>();
  } catch (const std::exception&) {
  }
  return fallback;
}

// A direct TCP probe of the address a setting names (its default when the setting is unusable).
Task<bool> probeSetting(const char* key, std::string fallback) {
  auto address = ProbeAddress::parse(settingText(key, fallback));
  if (!address) address = ProbeAddress::parse(fallback);
  co_return co_await SelfHeal::probeTcpOpen(address->host, address->port);
}

std::string networkKind() {
  const auto kind = NetworkWatch::lastConnectivity();
  if (!kind || *kind == api::Connectivity::none) return "unknown";
  if (*kind == api::Connectivity::wifi) return "wifi";
  if (*kind == api::Connectivity::ethernet) return "ethernet";
  return "other";
}

psox::WindowsNetworkStall* stallMonitor() {
  try {
    return &api::NetworkHealthTelemetry::windowsStall();
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

Task<void> periodic(int period, core::CancelToken token) {
  for (;;) {
    const bool ranOut = co_await core::Clock::current().sleep(std::chrono::seconds(period), token);
    if (!ranOut || token.cancelled()) co_return;
    try {
      co_await DataPlane::runRound();
    } catch (const std::exception& error) {
      dataPlaneLog(std::string("round error: ") + error.what());
    }
  }
}

// An extra round after a first tunnel failure, while nothing changed and the failure stands.
Task<void> confirmRound(int delaySeconds, std::uint64_t generation, std::uint64_t counter) {
  co_await core::Clock::current().sleep(std::chrono::seconds(delaySeconds));
  if (generation != SelfHeal::generation() || counter != Machine::transitionCounter() || !roundMayRun() ||
      state().tunnelFails == 0)
    co_return;
  co_await DataPlane::runRound();
}

}  // namespace

void dataPlaneLog(const std::string& text) { serviceLog().log("[data-plane] " + text); }

std::optional<ProbeAddress> ProbeAddress::parse(const std::string& input) {
  const auto text = core::text::trim(input);
  ProbeAddress out;
  std::string rest;
  if (text.starts_with("[")) {
    const auto close = text.find(']');
    if (close == std::string::npos) return std::nullopt;
    out.host = text.substr(1, close - 1);
    rest = text.substr(close + 1);
  } else if (std::count(text.begin(), text.end(), ':') > 1) {
    out.host = text;  // a bare IPv6 address
  } else {
    const auto colon = text.find(':');
    out.host = text.substr(0, colon);
    if (colon != std::string::npos) rest = text.substr(colon);
  }
  if (!rest.empty()) {
    if (rest.size() < 2 || rest.front() != ':' || rest.size() > 6) return std::nullopt;
    int port = 0;
    for (const char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
    }
    out.port = port;
  }
  if (out.host.empty() || out.port < 1 || out.port > 65535) return std::nullopt;
  return out;
}

void DataPlane::install(asio::any_io_executor executor) { state().executor = std::move(executor); }
void DataPlane::uninstall() {
  stop("app_stop");
  state().executor.reset();
}

int DataPlane::periodSeconds() { return SelfHeal::appForeground() ? 60 : 180; }
bool DataPlane::running() { return state().timer.has_value(); }

void DataPlane::start(const std::string& reason) {
  auto& s = state();
  MainRoute::cancelWatch();
  if (s.timer) s.timer->cancel();
  s.timer.reset();
  if (!SelfHeal::isEnabled()) return;
  MainRoute::updateWatch();
  const int period = periodSeconds();
  s.timer.emplace();
  if (s.executor) core::spawnDetached(*s.executor, periodic(period, *s.timer));
  dataPlaneLog("started: period=" + std::to_string(period) + "s, reason=" + reason);
}

void DataPlane::stop(const std::string& reason) {
  auto& s = state();
  MainRoute::stop();
  if (s.timer) s.timer->cancel();
  s.timer.reset();
  CoreRestart::dropToken();
  s.unresponsive = 0;
  s.fullFails = 0;
  s.tunnelFails = 0;
  dataPlaneLog("stopped: reason=" + reason);
}

int DataPlane::fullFailCount() { return state().fullFails; }
int DataPlane::tunnelFailCount() { return state().tunnelFails; }
int DataPlane::controllerUnresponsiveCount() { return state().unresponsive; }
int DataPlane::noteControllerUnresponsive() { return ++state().unresponsive; }
void DataPlane::clearControllerUnresponsive() { state().unresponsive = 0; }
void DataPlane::clearTunnelFails() { state().tunnelFails = 0; }
void DataPlane::clearFailCounts() {
  state().fullFails = 0;
  state().tunnelFails = 0;
}
void DataPlane::clearCounters() {
  clearFailCounts();
  clearControllerUnresponsive();
}

Task<bool> DataPlane::probeDnsResolve() {
  const auto host = settingText(kDnsHostKey, defaultDnsHost);
  core::CancelToken deadline, disarm;
  auto executor = co_await asio::this_coro::executor;
  core::spawnDetached(executor, [](core::CancelToken deadline, core::CancelToken disarm) -> Task<void> {
    if (co_await core::Clock::current().sleep(std::chrono::seconds(4), disarm)) deadline.cancel();
  }(deadline, disarm));
  bool resolved = false;
  try {
    std::vector<core::CancelToken> stops{deadline};
    const auto endpoints = co_await api::NameLookup::until(api::NameLookup::current(), host, 443, stops);
    resolved = endpoints && !endpoints->empty();
  } catch (const std::exception&) {
    resolved = false;
  }
  disarm.cancel();
  co_return resolved;
}

Task<void> DataPlane::runRound() {
  using namespace asio::experimental::awaitable_operators;
  auto& s = state();
  if (!roundMayRun()) co_return;
  const auto seq = ++s.roundSeq;
  const auto generation = SelfHeal::generation();
  const auto counter = Machine::transitionCounter();
  const auto startedMs = nowMs();
  const auto recoveryGeneration = MainRoute::recoveryGeneration();
  std::optional<psox::StallScope> scope;
  std::optional<std::string> protocol;
  auto* monitor = stallMonitor();
  if (!MainRoute::recoveryInFlight() && monitor) {
    scope = monitor->scope();
    protocol = psox::WindowsRealityExit::mainProtocol(ProxyService::runningConfig());
  }

  auto dnsProbe = probeDnsResolve();
  auto directProbe = probeSetting(kDomesticKey, defaultDomestic);
  auto proxyProbe = probeSetting(kOverseasKey, defaultOverseas);
  auto tunnelProbe = MainRoute::probeTunnelHttp204();
  const auto [dns, direct, proxy, tunnelOk] =
      co_await (std::move(dnsProbe) && std::move(directProbe) && std::move(proxyProbe) && std::move(tunnelProbe));
  bool tunnel = tunnelOk;
  const auto stale = [&] { return generation != SelfHeal::generation() || counter != Machine::transitionCounter() || !roundMayRun(); };
  if (stale()) co_return;

  const bool wantRecovery = !tunnel && (direct || proxy) && !SelfHealShared::get().networkFaulty(nowMs());
  if (wantRecovery && (MainRoute::recoveryInFlight() || MainRoute::checkInFlight() || FailoverSession::running())) co_return;
  psox::WindowsNetworkStall::StallPtr stall;
  if (scope && monitor && MainRoute::recoveryGeneration() == recoveryGeneration)
    stall = monitor->observe(*scope, seq, direct, tunnel, SelfHeal::appForeground(), networkKind(), protocol);
  if (wantRecovery) {
    const auto recovered = co_await MainRoute::recoverMainExit(stall);
    tunnel = recovered.value_or(false);
    if (stale()) co_return;
  }

  SelfHealShared::get().recoveryBudget.observeTunnel(tunnel, core::Clock::current().wallMs());
  if (auto& st = state(); st.executor) core::spawnDetached(*st.executor, ExitVerification::verifyWindowsRuleExits(false));
  Machine::observeTraffic(tunnel);
  if (tunnel) state().unresponsive = 0;
  MainRoute::updateWatch();

  dataPlaneLog("round seq=" + std::to_string(seq) + " dns=" + flag(dns) + " direct=" + flag(direct) + " proxy=" + flag(proxy) +
               " tunnel=" + flag(tunnel) + " dur=" + std::to_string(nowMs() - startedMs) + "ms fg=" + flag(SelfHeal::appForeground()) +
               " screen=true");

  auto& st = state();
  if (!direct && !proxy && !tunnel) {
    ++st.fullFails;
    dataPlaneLog("full-fail count=" + std::to_string(st.fullFails) + "/" + std::to_string(kFailuresBeforeRestart));
    if (st.fullFails >= kFailuresBeforeRestart) co_await CoreRestart::maybeTrigger("all_fail");
  } else if (st.fullFails > 0) {
    dataPlaneLog("full-fail counter reset (was=" + std::to_string(st.fullFails) + ")");
    st.fullFails = 0;
  }

  auto& t = state();
  if (tunnel || !(direct || proxy)) {
    if (t.tunnelFails > 0) dataPlaneLog("tunnel-fail counter reset (was=" + std::to_string(t.tunnelFails) + ")");
    t.tunnelFails = 0;
    co_return;
  }
  if (SelfHealShared::get().networkFaulty(nowMs())) {
    dataPlaneLog("tunnel-fail ignored: within network fault window");
    co_return;
  }
  ++t.tunnelFails;
  dataPlaneLog("tunnel-fail count=" + std::to_string(t.tunnelFails) + "/" + std::to_string(kFailuresBeforeRestart));
  if (t.tunnelFails >= kFailuresBeforeRestart) {
    co_await CoreRestart::maybeTrigger("tunnel_dead");
  } else if (t.tunnelFails == 1) {
    dataPlaneLog("tunnel-fail confirm scheduled");
    if (t.executor) {
      core::spawnDetached(*t.executor, confirmRound(8, generation, counter));
      core::spawnDetached(*t.executor, confirmRound(16, generation, counter));
    }
  }
}

void DataPlane::resetForTests() {
  auto executor = state().executor;
  if (state().timer) state().timer->cancel();
  state() = Statics{};
  state().executor = executor;
}

}  // namespace zvk::proxy
