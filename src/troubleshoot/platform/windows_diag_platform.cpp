#include "troubleshoot/platform/windows_diag_platform.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "api/api.h"
#include "appdata/app_data.h"
#include "core/util/text.h"
#include "proxy/connection_state_machine.h"
#include "proxy/session_ports.h"
#include "psox/exit/probe_targets.h"
#include "runner/channels.h"
#include "runner/plugins.h"
#include "runner/proxy_service_channel.h"

namespace zvk::troubleshoot {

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
    openDownloadPage_ = [channels = channels_](std::string url) {
      return [](decltype(channels) channels, std::string url) -> Task<bool> {
        try {
          runner::UrlPlugin plugin(*channels);
          co_return co_await plugin.launch(std::move(url));
        } catch (const std::exception&) {
          co_return false;
        }
      }(channels, std::move(url));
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

bool WindowsDiagPlatform::connected() { return proxy::ConnectionStateMachine::isConnected(); }

bool WindowsDiagPlatform::tunInUse() { return connected() && proxy::ProxyService::isTunModeActive(); }

// In mode 4 the client only opens its local port and leaves Windows alone.
bool WindowsDiagPlatform::expectsProxy() {
  return connected() && !proxy::ProxyService::isTunModeActive() && appdata::AppData::selectedProxyMode() != 4;
}

int WindowsDiagPlatform::activeMixedPort() {
  const auto config = proxy::ProxyService::runningConfig();
  return proxy::SessionPorts::getActiveMixedPort(config ? *config : Json());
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

// ---- check operations --------------------------------------------------------

namespace {

// The runner's answers are typed: a value of another type than stated ends
// the operation (the check is then skipped), absent and null read as none.
const Json* field(const Json& map, const char* key) {
  auto it = map.find(key);
  return it == map.end() || it->is_null() ? nullptr : &*it;
}

[[noreturn]] void typeError(std::string_view method, const char* key, const char* type) {
  throw std::runtime_error(std::string(method) + ": \"" + key + "\" is not " + type);
}

std::optional<std::int64_t> intField(const Json& map, const char* key, std::string_view method) {
  const Json* value = field(map, key);
  if (!value) return std::nullopt;
  if (!value->is_number_integer()) typeError(method, key, "an int");
  return value->get<std::int64_t>();
}

std::optional<int> portField(const Json& map, const char* key, std::string_view method) {
  const auto value = intField(map, key, method);
  if (!value) return std::nullopt;
  if (*value < INT32_MIN || *value > INT32_MAX) typeError(method, key, "an int");
  return static_cast<int>(*value);
}

std::optional<bool> boolField(const Json& map, const char* key, std::string_view method) {
  const Json* value = field(map, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) typeError(method, key, "a bool");
  return value->get<bool>();
}

bool statusIs(const DiagCheckContext& context, const char* id, DiagStatus status) {
  const DiagResult* result = context.result(id);
  return result && result->status == status;
}

std::optional<asio::ip::address> ipAddress(std::string_view text) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(std::string(text), ec);
  if (ec || text.empty()) return std::nullopt;
  return address;
}

// The first line of a CDN trace of the form "ip=ADDRESS".
std::optional<std::string> traceAddress(const std::string& body) {
  for (auto line : core::text::split(body, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 3 && line.starts_with("ip=") && line.find('\r') == std::string::npos) return line.substr(3);
  }
  return std::nullopt;
}

// Start categories that explain why no core runs after a failed start.
constexpr std::array<std::string_view, 6> kStartupExplains{"readiness_timeout",   "local_port_failed",
                                                            "native_timeout",      "control_api_pending",
                                                            "process_died",        "process_create_failed"};

}  // namespace

Task<std::array<int, 2>> WindowsDiagPlatform::internet(DiagContextPtr context) {
  std::optional<asio::ip::address> source;
  if (tunInUse()) {
    // Through the TUN adapter the check would measure the tunnel, not the line.
    source = co_await directAddress();
    if (!source) co_return std::array<int, 2>{-1, -1};
  }
  const auto& urls = psox::ProbeTargets::plainCheckUrls;
  if (urls.size() < 2) throw std::logic_error("two plain check addresses are needed");
  HttpProbeOptions options;
  options.useGet = true;
  options.source = source;
  using namespace asio::experimental::awaitable_operators;
  auto [first, second] = co_await (http(context, urls[0], options) && http(context, urls[1], options));
  co_return std::array<int, 2>{first.status, second.status};
}

Task<WindowsBackendResult> WindowsDiagPlatform::backend(DiagContextPtr context) {
  auto stillValid = [this, context] { return current() && !(context && context->isCancelled()); };
  co_return co_await api::Api::diagnoseService(stillValid,
                                               context ? context->cancelSignal() : core::CancelToken());
}

Task<WindowsCoreResult> WindowsDiagPlatform::core() {
  const Json answer = co_await read("diagCore");
  WindowsCoreResult result;
  if (const Json* state = field(answer, "state")) {
    if (!state->is_string()) typeError("diagCore", "state", "a text");
    result.state = state->get<std::string>();
  }
  result.size = intField(answer, "size", "diagCore");
  result.expectedSize = intField(answer, "expectedSize", "diagCore");
  co_return result;
}

Task<int> WindowsDiagPlatform::loopback() {
  const Json answer = co_await invoke("diagLoopback");
  if (answer.is_null()) co_return -2;
  if (!answer.is_number_integer()) typeError("diagLoopback", "answer", "an int");
  co_return answer.get<int>();
}

Task<WindowsCorePortsResult> WindowsDiagPlatform::corePorts(DiagContextPtr context) {
  const auto startup = proxy::ProxyService::windowsDiagnosticStartup();
  const int controlPort = proxy::SessionPorts::controllerPort();
  const Json answer = co_await read("diagCorePorts", {{"control", controlPort}, {"mixed", activeMixedPort()}});
  const auto control = portField(answer, "control", "diagCorePorts");
  const auto mixed = portField(answer, "mixed", "diagCorePorts");
  if (connected() || boolField(answer, "running", "diagCorePorts") == true) co_return WindowsCorePortsResult{control, mixed, "none"};

  // No core runs: the last start may already say why.
  const bool explained = std::find(kStartupExplains.begin(), kStartupExplains.end(), startup.category) !=
                         kStartupExplains.end();
  if (!(context && context->isRecheck()) && explained) {
    co_return WindowsCorePortsResult{std::nullopt, startup.socketError, startup.category};
  }
  const bool prerequisites = context && statusIs(*context, "W4", DiagStatus::normal) &&
                             statusIs(*context, "W5", DiagStatus::normal) &&
                             !statusIs(*context, "W7", DiagStatus::abnormal);
  if (proxy::ConnectionStateMachine::isTransitioning() || !prerequisites) co_return WindowsCorePortsResult{};

  // Else a probe core of the installed program shows whether a core can listen at all.
  co_return co_await probeCorePorts(context);
}

Task<WindowsPortsResult> WindowsDiagPlatform::ports() {
  const int mixed = connected() ? activeMixedPort() : proxy::ProxyService::diagnosticConfiguredPort();
  const Json answer = co_await read("diagPorts", {{"mixed", mixed}, {"control", proxy::SessionPorts::controllerPort()}});
  co_return WindowsPortsResult{boolField(answer, "occupied", "diagPorts"), portField(answer, "port", "diagPorts"),
                               boolField(answer, "reserved", "diagPorts")};
}

Task<std::vector<std::string>> WindowsDiagPlatform::software() {
  const Json answer = co_await invoke("diagSoftware");
  // Without an answer the check is skipped rather than reported clean.
  if (answer.is_null()) throw std::runtime_error("Cannot read installed software");
  if (!answer.is_array()) typeError("diagSoftware", "answer", "a list");
  std::vector<std::string> keys;
  for (const auto& key : answer) {
    if (!key.is_string()) typeError("diagSoftware", "entry", "a text");
    keys.push_back(key.get<std::string>());
  }
  co_return keys;
}

Task<std::string> WindowsDiagPlatform::systemProxy() {
  const Json answer = co_await invoke("diagSystemProxy", {{"mixed", activeMixedPort()}, {"expectOurs", expectsProxy()}});
  if (answer.is_null()) co_return std::string("unknown");
  if (!answer.is_string()) typeError("diagSystemProxy", "answer", "a text");
  co_return answer.get<std::string>();
}

Task<std::optional<WindowsTunResult>> WindowsDiagPlatform::tun() {
  const Json answer = co_await read("diagTun");
  const Json* driver = field(answer, "driver");
  const Json* conflict = field(answer, "conflict");
  if (!driver || !conflict || !driver->is_boolean() || !conflict->is_boolean()) co_return std::nullopt;
  const auto startup = proxy::ProxyService::windowsDiagnosticStartup();
  co_return WindowsTunResult{conflict->get<bool>(), driver->get<bool>(),
                             startup.tunFallback || startup.category == "tun_adapter_conflict"};
}

Task<WindowsExternalResult> WindowsDiagPlatform::external(DiagContextPtr context) {
  const int mixed = activeMixedPort();
  const auto nodeBefore = nodeId(node());
  const auto session = sessionKey();
  const auto exitService =
      psox::ProbeTargets::diagnosticExitServiceUri(appdata::AppData::pageLinkData, appdata::AppData::localData);

  HttpProbeOptions head;
  head.mixedPort = mixed;
  HttpProbeOptions withBody = head;
  withBody.readBody = true;
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): a named closure awaited before this scope ends
  auto tool = [&]() -> Task<std::optional<HttpProbeResult>> {
    if (!exitService) co_return std::nullopt;
    co_return co_await http(context, *exitService, withBody);
  };
  using namespace asio::experimental::awaitable_operators;
  auto [target, echo, trace, service] =
      co_await (http(context, psox::ProbeTargets::connectivityTargetUrl(), head) &&
                http(context, psox::ProbeTargets::exitIpUrl, withBody) &&
                http(context, psox::ProbeTargets::cdnTraceUrl(), withBody) && tool());

  // Only an answer about the same connection counts.
  if (!current() || !connected() || activeMixedPort() != mixed || nodeId(node()) != nodeBefore ||
      sessionKey() != session) {
    co_return WindowsExternalResult{};
  }
  const bool echoGood = echo.status == 200 && ipAddress(core::text::trim(echo.body)).has_value();
  bool serviceGood = false;
  if (service && service->status == 200) {
    const auto answer = object(service->body);
    const Json ip = answer ? answer->value("ip", Json()) : Json();
    serviceGood = ip.is_string() && ipAddress(ip.get<std::string>()).has_value();
  }
  const auto traced = trace.status == 200 ? traceAddress(trace.body) : std::nullopt;

  std::optional<std::int64_t> latency;
  auto consider = [&latency](bool qualifies, std::int64_t ms) {
    if (qualifies && (!latency || ms < *latency)) latency = ms;
  };
  consider(target.status == 200 || target.status == 204, target.ms);
  consider(echoGood, echo.ms);
  consider(serviceGood, service ? service->ms : 0);
  co_return WindowsExternalResult{echoGood || serviceGood || (traced && ipAddress(*traced)), latency};
}

Task<WindowsControllerResult> WindowsDiagPlatform::controller(DiagContextPtr context) {
  const WindowsControllerResult unavailable{};
  const auto session = sessionKey();
  const int port = proxy::SessionPorts::controllerPort();
  auto valid = [&] { return canRepair(session) && !(context && context->isCancelled()); };
  auto samePort = [&] { return valid() && proxy::SessionPorts::controllerPort() == port; };
  if (!valid()) co_return unavailable;

  const Json answer = co_await read("diagCorePorts", {{"control", port}});
  if (!samePort()) co_return unavailable;
  if (boolField(answer, "running", "diagCorePorts") == true) {
    if (portField(answer, "control", "diagCorePorts") != 0) co_return unavailable;
    auto result = co_await controllerVersion(context, port, proxy::ProxyService::controllerSecretFor(port));
    co_return samePort() ? result : unavailable;
  }

  // No core runs: ask a probe core's controller instead.
  const bool prerequisites =
      context && statusIs(*context, "W4", DiagStatus::normal) && statusIs(*context, "W5", DiagStatus::normal);
  if (connected() || !prerequisites) co_return unavailable;
  const auto probed = co_await probeController(context);
  co_return valid() ? probed : unavailable;
}

}  // namespace zvk::troubleshoot
