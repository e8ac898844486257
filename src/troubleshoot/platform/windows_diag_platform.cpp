#include "troubleshoot/platform/windows_diag_platform.h"

#include <stdexcept>

#include "api/api.h"
#include "appdata/app_data.h"
#include "proxy/connection_state_machine.h"
#include "psox/exit/probe_targets.h"
#include "runner/channels.h"
#include "runner/plugins.h"
#include "runner/proxy_service_channel.h"

namespace zvk::troubleshoot {

namespace {

[[noreturn]] void notBuilt(const char* what) { throw std::logic_error(std::string(what) + " is not built yet"); }

}  // namespace

std::string_view controlStateName(WindowsControlState state) {
  switch (state) {
    case WindowsControlState::unavailable: return "unavailable";
    case WindowsControlState::ok: return "ok";
    case WindowsControlState::noResponse: return "noResponse";
    case WindowsControlState::badResponse: return "badResponse";
  }
  return "unavailable";
}

std::string_view selectorStateName(WindowsSelectorState state) {
  switch (state) {
    case WindowsSelectorState::ok: return "ok";
    case WindowsSelectorState::mismatch: return "mismatch";
    case WindowsSelectorState::rejected: return "rejected";
    case WindowsSelectorState::unavailable: return "unavailable";
  }
  return "unavailable";
}

namespace {
constexpr std::array<std::pair<WindowsFix, std::string_view>, 10> kFixNames{{
    {WindowsFix::time, "time"},
    {WindowsFix::reinstall, "reinstall"},
    {WindowsFix::winsock, "winsock"},
    {WindowsFix::port, "port"},
    {WindowsFix::proxy, "proxy"},
    {WindowsFix::smartMode, "smartMode"},
    {WindowsFix::node, "node"},
    {WindowsFix::restart, "restart"},
    {WindowsFix::reconnect, "reconnect"},
    {WindowsFix::residualCore, "residualCore"},
}};
}  // namespace

std::string_view fixName(WindowsFix fix) {
  for (const auto& [member, name] : kFixNames) {
    if (member == fix) return name;
  }
  return "time";
}

std::optional<WindowsFix> parseFix(std::string_view name) {
  for (const auto& [member, text] : kFixNames) {
    if (text == name) return member;
  }
  return std::nullopt;
}

WindowsDiagPlatform::WindowsDiagPlatform(WindowsDiagPlatformOptions options)
    : channels_(options.channels ? options.channels : &runner::Channels::current()),
      nodeProbeTarget_(options.nodeProbeTarget.value_or(psox::ProbeTargets::connectivityTargetUrl())),
      nodeProbeReference_(options.nodeProbeReference.value_or(psox::ProbeTargets::cdnTraceUrl())),
      openDownloadPage_(std::move(options.openDownloadPage)),
      ownerToken_(api::Api::userToken()) {
  if (!openDownloadPage_) {
    openDownloadPage_ = [channels = channels_](std::string url) -> Task<bool> {
      try {
        runner::UrlPlugin plugin(*channels);
        co_return co_await plugin.launch(std::move(url));
      } catch (const std::exception&) {
        co_return false;
      }
    };
  }
}

WindowsDiagPlatform::~WindowsDiagPlatform() = default;

bool WindowsDiagPlatform::current() const { return ownerToken_ == api::Api::userToken(); }

bool WindowsDiagPlatform::recentDrop() const { return current() && proxy::ProxyService::hasRecentDiagnosticDrop(); }

SessionKey WindowsDiagPlatform::sessionKey() {
  return {proxy::ProxyService::currentAttemptId(), proxy::ProxyService::manualDisconnectRequested()};
}

RepairRevision WindowsDiagPlatform::repairRevision() const { return {sessionKey(), nodeId(node())}; }

std::optional<Json> WindowsDiagPlatform::node() {
  const Json& selected = appdata::AppData::selectedNode();
  if (!selected.is_object()) return std::nullopt;
  return selected;
}

std::int64_t WindowsDiagPlatform::nodeId(const std::optional<Json>& node) {
  if (!node || !node->is_object()) return 0;
  auto it = node->find("node_id");
  return it != node->end() && it->is_number_integer() ? it->get<std::int64_t>() : 0;
}

bool WindowsDiagPlatform::canRepair(const SessionKey& session) const {
  return current() && !proxy::ConnectionStateMachine::isTransitioning() && session == sessionKey();
}

bool WindowsDiagPlatform::tunInUse() {
  return proxy::ConnectionStateMachine::current() == proxy::ProxyConnectionState::connected &&
         proxy::ProxyService::isTunModeActive();
}

bool WindowsDiagPlatform::expectsProxy() {
  return proxy::ConnectionStateMachine::current() == proxy::ProxyConnectionState::connected &&
         !proxy::ProxyService::isTunModeActive() && appdata::AppData::selectedProxyMode() != 4;
}

Task<Json> WindowsDiagPlatform::invoke(std::string method, Json arguments, core::Clock::Ms wait) {
  runner::ProxyServiceChannel channel(*channels_);
  const auto result = co_await channel.diagnostic(method, std::move(arguments), wait);
  if (result.status() == runner::CallResult::Status::error) {
    throw DiagChannelError(method, result.error().code, result.error().message);
  }
  co_return result.ok() ? result.value() : Json();
}

Task<Json> WindowsDiagPlatform::read(std::string method, Json arguments, core::Clock::Ms wait) {
  Json answer = co_await invoke(std::move(method), std::move(arguments), wait);
  co_return answer.is_object() ? answer : Json::object();
}

Task<std::array<int, 2>> WindowsDiagPlatform::internet(DiagContextPtr) { notBuilt("internet"); }
Task<WindowsBackendResult> WindowsDiagPlatform::backend(DiagContextPtr) { notBuilt("backend"); }
Task<WindowsCoreResult> WindowsDiagPlatform::core() { notBuilt("core"); }
Task<int> WindowsDiagPlatform::loopback() { notBuilt("loopback"); }
Task<WindowsCorePortsResult> WindowsDiagPlatform::corePorts(DiagContextPtr) { notBuilt("corePorts"); }
Task<WindowsPortsResult> WindowsDiagPlatform::ports() { notBuilt("ports"); }
Task<std::vector<std::string>> WindowsDiagPlatform::software() { notBuilt("software"); }
Task<std::string> WindowsDiagPlatform::systemProxy() { notBuilt("systemProxy"); }
Task<std::optional<WindowsTunResult>> WindowsDiagPlatform::tun() { notBuilt("tun"); }
Task<WindowsExternalResult> WindowsDiagPlatform::external(DiagContextPtr) { notBuilt("external"); }
Task<WindowsControllerResult> WindowsDiagPlatform::controller(DiagContextPtr) { notBuilt("controller"); }
Task<std::optional<WindowsStartupResult>> WindowsDiagPlatform::startup() { notBuilt("startup"); }

Task<HttpProbeResult> WindowsDiagPlatform::http(DiagContextPtr, std::string, HttpProbeOptions) { notBuilt("http"); }
Task<asio::ip::tcp::socket> WindowsDiagPlatform::connect(DiagContextPtr, asio::ip::address, int, core::Clock::Ms,
                                                         std::optional<asio::ip::address>) {
  notBuilt("connect");
}
Task<std::optional<asio::ip::address>> WindowsDiagPlatform::directAddress() { notBuilt("directAddress"); }
Task<WindowsControllerResult> WindowsDiagPlatform::controllerVersion(DiagContextPtr, int, std::optional<std::string>) {
  notBuilt("controllerVersion");
}
Task<std::optional<std::string>> WindowsDiagPlatform::selectedOutbound(DiagContextPtr, int, std::string,
                                                                       std::optional<std::string>) {
  notBuilt("selectedOutbound");
}
std::optional<Json> WindowsDiagPlatform::object(std::string_view) { notBuilt("object"); }

}  // namespace zvk::troubleshoot
