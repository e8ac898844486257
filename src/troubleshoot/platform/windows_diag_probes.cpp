// Isolated probe cores and the probes sent through them: the node probe
// behind W11, the selector probe behind W14, and the probe fall-backs of W6
// and W13 while no connection is up. The user's own connection is never used
// for these tests: the runner starts a short-lived core with its own ports and
// secret, the probe runs through it, and the core is stopped again.
#include "troubleshoot/platform/windows_diag_platform.h"

#include <algorithm>
#include <map>

#include <boost/system/errc.hpp>

#include "api/request/url.h"
#include "appdata/app_data.h"
#include "core/async/one_shot_timer.h"
#include "proxy/connection_state_machine.h"
#include "proxy/session_ports.h"
#include "psox/exit/windows_reality_exit.h"
#include "troubleshoot/platform/probe_outbounds.h"
#include "troubleshoot/platform/socks_exchange.h"
#include "troubleshoot/platform/started_task.h"

namespace zvk::troubleshoot {

namespace {

using proxy::ConnectionStateMachine;
using proxy::ProxyService;
using namespace std::chrono_literals;

constexpr core::Clock::Ms kTcpBudget{1400};
constexpr core::Clock::Ms kSocksBudget{1800};
constexpr core::Clock::Ms kProxiedHttpBudget{1800};
constexpr core::Clock::Ms kDirectHttpBudget{2200};
constexpr core::Clock::Ms kSelectorBudget{1100};

// The runner's words for a probe core it could not start.
constexpr std::array<std::string_view, 9> kProbeReasons{
    "no_direct_adapter", "install_path_unverified", "core_unverified",  "probe_busy",        "start_failed",
    "core_exited",       "invalid_config",          "port_unavailable", "connection_changed"};

const Json kDirectOnly = Json::array({{{"type", "direct"}, {"tag", "diag_direct"}}});

bool validPort(const Json& value) {
  return value.is_number_integer() && value.get<std::int64_t>() >= 1 && value.get<std::int64_t>() <= 65535;
}

std::optional<int> intField(const Json& map, const char* key) {
  const auto it = map.find(key);
  return it != map.end() && it->is_number_integer() ? std::optional<int>(it->get<int>()) : std::nullopt;
}

std::string tagOf(const Json& outbound) { return outbound.value("tag", std::string()); }

bool hasTag(const Json& outbounds, const std::string& tag) {
  return std::any_of(outbounds.begin(), outbounds.end(), [&](const Json& o) { return tagOf(o) == tag; });
}

bool normal(const std::optional<Json>& node) { return node && node->value("connect_status", Json()) == "NORMAL"; }

// A node the computer reaches directly but the core cannot use.
bool coreOnlyFailure(std::initializer_list<std::optional<NodeProbeRecord>> records) {
  bool any = false, reached = false;
  for (const auto& r : records) {
    if (!r) continue;
    any = true;
    reached |= r->tcp == true;
    if (r->handshake != false || r->targetHttp != 0 || r->referenceHttp != 0) return false;
  }
  return any && reached;
}

// The errors of a TCP attempt that lie on this computer, not on the way to the node.
bool localSocketError(const boost::system::error_code& error) {
  using boost::system::errc::errc_t;
  return error == errc_t::permission_denied || error == errc_t::address_not_available ||
         error == errc_t::network_down || error == errc_t::network_unreachable;
}

using Record = std::optional<NodeProbeRecord>;
using Pair = std::pair<Record, Record>;

}  // namespace

// ---------------------------------------------------------------------------
// The probe core and what is sent to it

Json WindowsDiagPlatform::outbounds(const Json& node, const std::string& prefix) const {
  return probeOutbounds(node, prefix);
}

std::vector<Json> WindowsDiagPlatform::alternatives(const Json& node) const {
  return alternativeNodes(node, appdata::AppData::nodeGroupList);
}

std::vector<std::pair<std::string, std::string>> WindowsDiagPlatform::expectedSelectors(const Json& configuration,
                                                                                        const Json& node) const {
  return troubleshoot::expectedSelectors(std::make_shared<Json>(configuration), node);
}

Task<bool> WindowsDiagPlatform::runProbe(DiagContextPtr context, Json outbounds,
                                         std::function<Task<void>(ProbeHandle)> body, ProbeOptions options) {
  const auto unavailable = [&options](const std::string& reason) {
    if (options.onUnavailable) options.onUnavailable(reason);
  };
  const Json port = co_await invoke("diagEphemeralPort");
  if (!current() || context->isCancelled()) co_return false;
  if (!validPort(port)) {
    unavailable("port_unavailable");
    co_return false;
  }
  ProbeHandle handle{0, std::nullopt, port.get<int>(), newProbeSecret()};
  Json arguments = {{"port", handle.port}};
  if (options.withMixed) {
    const int live = ConnectionStateMachine::isConnected() ? activeMixedPort() : 0;
    Json ask = {{"control", handle.port}};
    if (live > 0) ask["mixed"] = live;
    const Json mixed = co_await invoke("diagFreePort", std::move(ask));
    if (!current() || context->isCancelled()) co_return false;
    if (!validPort(mixed) || mixed == port || mixed == live) {
      unavailable("port_unavailable");
      co_return false;
    }
    handle.mixed = mixed.get<int>();
    arguments["mixed"] = *handle.mixed;
  }
  arguments["secret"] = handle.secret;
  arguments["outbounds"] = std::move(outbounds);
  if (options.routeByUser) arguments["routeByUser"] = true;
  if (options.installedImage) arguments["installedImage"] = true;
  if (options.bypassTun) arguments["bypassTun"] = true;
  if (options.selectorTarget) arguments["selectorTarget"] = *options.selectorTarget;
  const Json started = co_await read("diagProbeStart", std::move(arguments));
  const Json lease = started.value("lease", Json());
  if (!lease.is_number_integer() || lease.get<std::int64_t>() < 1) {
    const Json reason = started.value("reason", Json());
    const bool known = reason.is_string() && std::find(kProbeReasons.begin(), kProbeReasons.end(),
                                                       reason.get<std::string>()) != kProbeReasons.end();
    unavailable(known ? reason.get<std::string>() : "probe_unavailable");
    co_return false;
  }
  handle.lease = lease.get<std::int64_t>();
  bool ran = false;
  std::exception_ptr failure;
  if (current() && !context->isCancelled()) {
    try {
      co_await body(handle);
      ran = true;
    } catch (...) {
      failure = std::current_exception();
    }
  }
  // The probe core never outlives its probe, whatever the body did.
  try {
    co_await invoke("diagProbeStop", {{"lease", handle.lease}});
  } catch (const std::exception&) {
  }
  if (failure) std::rethrow_exception(failure);
  co_return ran;
}

Task<WindowsCorePortsResult> WindowsDiagPlatform::probeCorePorts(DiagContextPtr context) {
  WindowsCorePortsResult out;
  ProbeOptions options;
  options.withMixed = options.installedImage = true;
  co_await runProbe(
      context, kDirectOnly,
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): runProbe holds it until it ends, within this frame
      [&](ProbeHandle handle) -> Task<void> {
        const Json ports = co_await read("diagProbeLocalPorts", {{"lease", handle.lease}});
        out.control = intField(ports, "control");
        out.mixed = intField(ports, "mixed");
      },
      options);
  co_return out;
}

Task<WindowsControllerResult> WindowsDiagPlatform::probeController(DiagContextPtr context) {
  const auto session = sessionKey();
  ProbeOptions options;
  options.withMixed = true;
  const auto answer = co_await withProbe<WindowsControllerResult>(
      context, kDirectOnly,
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): withProbe holds it until it ends, within this frame
      [&](ProbeHandle handle) -> Task<std::optional<WindowsControllerResult>> {
        const Json ports = co_await read("diagProbeLocalPorts", {{"lease", handle.lease}});
        if (intField(ports, "control") != 0) co_return WindowsControllerResult{};
        co_return co_await controllerVersion(context, handle.port, handle.secret);
      },
      options);
  if (!answer || !canRepair(session) || context->isCancelled()) co_return WindowsControllerResult{};
  co_return *answer;
}

// ---------------------------------------------------------------------------
// Single-outbound probes

Task<NodeTcpResult> WindowsDiagPlatform::nodeTcp(DiagContextPtr context, const Json& outbound, bool allowed,
                                                 std::optional<asio::ip::address> source) {
  boost::system::error_code parseError;
  const auto server = asio::ip::make_address(outbound.value("server", std::string()), parseError);
  const int port = intField(outbound, "server_port").value_or(0);
  if (!allowed || parseError || (source && source->is_v4() != server.is_v4())) co_return NodeTcpResult{};
  try {
    auto socket = co_await connect(context, server, port, kTcpBudget, source);
    boost::system::error_code ignored;
    socket.close(ignored);
    co_return NodeTcpResult{false, true};
  } catch (const boost::system::system_error& e) {
    co_return NodeTcpResult{localSocketError(e.code()), false};
  }
}

Task<std::optional<bool>> WindowsDiagPlatform::nodeHandshake(DiagContextPtr context, const ProbeHandle& handle,
                                                             std::string tag) {
  const auto target = api::Url::parse(nodeProbeTarget());
  if (!target || !handle.mixed) co_return std::nullopt;
  const std::string secret = handle.secret;
  const int mixed = *handle.mixed;
  // The timer and the run's cancel end the exchange by closing the socket.
  auto socket = std::make_shared<std::optional<asio::ip::tcp::socket>>();
  auto ended = std::make_shared<bool>(false);
  const auto end = [socket, ended] {
    *ended = true;
    boost::system::error_code ignored;
    if (*socket) (*socket)->close(ignored);
  };
  core::OneShotTimer timer;
  timer.arm(co_await asio::this_coro::executor, kSocksBudget, end);
  const auto registration = context->cancelSignal().onCancel(end);
  try {
    socket->emplace(co_await connect(context, asio::ip::address_v4::loopback(), mixed, kSocksBudget));
  } catch (const boost::system::system_error&) {
    co_return std::nullopt;
  }
  if (*ended || context->isCancelled()) co_return std::nullopt;
  const auto answer = co_await socksConnectThrough(**socket, std::move(tag), secret, target->host, target->port);
  boost::system::error_code ignored;
  (*socket)->close(ignored);
  co_return answer;
}

// ---------------------------------------------------------------------------
// The node probe (W11)

Task<WindowsNodeResult> WindowsDiagPlatform::nodes(DiagContextPtr context) {
  const auto selected = node();
  nodeCandidate_.reset();
  if (ConnectionStateMachine::isTransitioning()) co_return WindowsNodeResult::withReason("connection_changed");
  if (!normal(selected)) co_return WindowsNodeResult::withReason("no_node");
  const auto session = sessionKey();
  const auto valid = [this, context, session, selected] {
    return canRepair(session) && !context->isCancelled() && node() == selected;
  };

  if (context->afterReconnect()) {
    const int port = activeMixedPort();
    if (ConnectionStateMachine::isConnected() && port > 0 && valid()) {
      HttpProbeOptions through;
      through.mixedPort = port;
      through.useGet = true;
      const auto live = co_await http(context, nodeProbeTarget(), through);
      if (ConnectionStateMachine::isConnected() && valid() && activeMixedPort() == port) {
        WindowsNodeResult out;
        out.liveTargetHttp = live.status;
        co_return out;
      }
    }
    co_return WindowsNodeResult::withReason("connection_changed");
  }

  auto nearby = alternatives(*selected);
  if (nearby.size() > 2) nearby.resize(2);
  const Json current = outbounds(*selected, "current");
  if (current.empty()) co_return WindowsNodeResult::withReason("node_config");
  Json all = current;
  for (std::size_t i = 0; i < nearby.size(); ++i)
    for (auto& o : outbounds(nearby[i], "alternate" + std::to_string(i))) all.push_back(std::move(o));

  const bool tun = tunInUse();
  const auto direct = tun ? co_await directAddress() : std::nullopt;
  if (!valid()) co_return WindowsNodeResult::withReason("connection_changed");
  const bool allowed = !tun || direct.has_value();

  // Everything direct starts before the probe core, so the core's start hides their time.
  auto executor = co_await asio::this_coro::executor;
  const auto directGet = [](WindowsDiagPlatform* self, DiagContextPtr context,
                            std::optional<asio::ip::address> source) -> Task<std::optional<int>> {
    HttpProbeOptions options;
    options.useGet = true;
    options.source = source;
    options.budget = kDirectHttpBudget;
    co_return (co_await self->http(context, self->nodeProbeTarget(), options)).status;
  };
  StartedTask<std::optional<int>> directProbe(
      executor,
      allowed ? directGet(this, context, direct) : []() -> Task<std::optional<int>> { co_return std::nullopt; }());
  std::map<std::string, StartedTask<NodeTcpResult>> tcp;
  for (const auto& outbound : all)
    tcp.emplace(tagOf(outbound), StartedTask<NodeTcpResult>(executor, nodeTcp(context, outbound, allowed, direct)));

  // One outbound: its TCP result, the SOCKS exchange and both requests through it, at the same time.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): a named closure awaited before this scope ends
  const auto check = [this, context, valid, &tcp](ProbeHandle handle, std::string tag) -> Task<Record> {
    const auto found = tcp.find(tag);
    if (found == tcp.end() || !valid()) co_return std::nullopt;
    auto executor = co_await asio::this_coro::executor;
    const auto through = [](WindowsDiagPlatform* self, DiagContextPtr context, std::string url, ProbeHandle handle,
                            std::string tag) -> Task<int> {
      HttpProbeOptions options;
      options.mixedPort = handle.mixed;
      options.proxyUser = std::move(tag);
      options.proxyPassword = handle.secret;
      options.budget = kProxiedHttpBudget;
      co_return (co_await self->http(context, std::move(url), std::move(options))).status;
    };
    StartedTask<std::optional<bool>> handshake(executor, nodeHandshake(context, handle, tag));
    StartedTask<int> target(executor, through(this, context, nodeProbeTarget(), handle, tag));
    StartedTask<int> reference(executor, through(this, context, nodeProbeReference(), handle, tag));
    const auto direct = co_await found->second.get();
    const auto shook = co_await handshake.get();
    const int targetStatus = co_await target.get();
    const int referenceStatus = co_await reference.get();
    NodeProbeRecord record;
    record.handshake = targetStatus > 0 || referenceStatus > 0 ? std::optional<bool>(true) : shook;
    record.localSocketError = direct.localError;
    record.tcp = direct.ok;
    if (shook || targetStatus > 0 || referenceStatus > 0) {
      record.targetHttp = targetStatus;
      record.referenceHttp = referenceStatus;
    }
    co_return record;
  };
  // The trojan outbound of a node is probed only when its REALITY outbound did not reach the target.
  // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): a named closure awaited before this scope ends
  const auto pair = [&check](ProbeHandle handle, std::string prefix) -> Task<Pair> {
    auto rvv = co_await check(handle, prefix + "_rvv");
    if (rvv && rvv->targetHttp == 204) co_return Pair{rvv, std::nullopt};
    co_return Pair{rvv, co_await check(handle, prefix + "_trojan")};
  };

  std::string reason = "mixed_unavailable";
  std::optional<WindowsNodeResult> probed;
  ProbeOptions options;
  options.withMixed = options.routeByUser = options.installedImage = true;
  options.bypassTun = tun;
  options.onUnavailable = [&reason](const std::string& why) { reason = why; };
  std::exception_ptr failure;
  try {
    co_await runProbe(
        context, all,
        // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): runProbe holds it until it ends, within this frame
        [&](ProbeHandle handle) -> Task<void> {
          const Json ports = co_await read("diagProbeLocalPorts", {{"lease", handle.lease}});
          if (!valid() || intField(ports, "mixed") != 0) co_return;
          std::vector<StartedTask<Pair>> started;
          started.emplace_back(executor, pair(handle, "current"));
          for (std::size_t i = 0; i < nearby.size(); ++i)
            started.emplace_back(executor, pair(handle, "alternate" + std::to_string(i)));
          std::vector<Pair> pairs;
          for (auto& p : started) pairs.push_back(co_await p.get());
          if (!valid()) co_return;

          WindowsNodeResult out;
          std::vector<std::string> servers;
          for (const auto& o : current) servers.push_back(o.value("server", std::string()));
          out.coreOnlyFailuresByNode.push_back(coreOnlyFailure({pairs[0].first, pairs[0].second}));
          const auto reachedTarget = [](const Record& r) { return r && r->targetHttp == 204; };
          for (std::size_t i = 0; i < nearby.size(); ++i) {
            const auto& [rvv, trojan] = pairs[i + 1];
            if (!rvv && !trojan)
              out.alternatives.push_back(std::nullopt);
            else
              out.alternatives.push_back(reachedTarget(rvv) || reachedTarget(trojan));
            if (out.alternatives.back() == true && !out.replacementNodeId) {
              out.replacementNodeId = nodeId(nearby[i]);
              nodeCandidate_ = NodeCandidate{candidateText(nearby[i]), nodeId(selected), *out.replacementNodeId};
            }
            // A node on the same server as the selected one tells nothing new about the core.
            const auto theirs = outbounds(nearby[i], "alternate");
            const bool sharesServer = std::any_of(theirs.begin(), theirs.end(), [&](const Json& o) {
              return std::find(servers.begin(), servers.end(), o.value("server", std::string())) != servers.end();
            });
            if (!sharesServer) out.coreOnlyFailuresByNode.push_back(coreOnlyFailure({rvv, trojan}));
          }
          out.directTargetHttp = co_await directProbe.get();
          out.rvv = pairs[0].first;
          out.trojan = pairs[0].second;
          probed = std::move(out);
        },
        options);
  } catch (...) {
    failure = std::current_exception();
  }
  // The direct probes end within their budgets; none is left running behind the answer.
  const auto directStatus = co_await directProbe.get();
  std::map<std::string, NodeTcpResult> reached;
  for (auto& [tag, task] : tcp) reached[tag] = co_await task.get();
  if (failure) std::rethrow_exception(failure);

  if (!valid()) co_return WindowsNodeResult::withReason("connection_changed");
  if (probed && (probed->rvv || probed->trojan)) co_return *probed;
  // No probe core to go through: what the direct attempts alone tell.
  WindowsNodeResult out;
  out.directTargetHttp = directStatus;
  const auto tcpOnly = [&](const std::string& tag) -> Record {
    if (!hasTag(current, tag)) return std::nullopt;
    NodeProbeRecord record;
    record.tcp = reached[tag].ok;
    record.localSocketError = reached[tag].localError;
    return record;
  };
  out.rvv = tcpOnly("current_rvv");
  out.trojan = tcpOnly("current_trojan");
  out.reason = reason;
  co_return out;
}

// ---------------------------------------------------------------------------
// The selector probe (W14)

Task<WindowsSelectorResult> WindowsDiagPlatform::selector(DiagContextPtr context) {
  const WindowsSelectorResult unavailable{};
  const auto selected = node();
  const auto session = sessionKey();
  const auto configuration = ProxyService::runningConfig();
  const auto valid = [this, context, session, selected, configuration] {
    return canRepair(session) && !context->isCancelled() && node() == selected &&
           ProxyService::runningConfig() == configuration;
  };
  if (!normal(selected) || !valid()) co_return unavailable;
  const Json running = configuration ? *configuration : Json::object();

  std::optional<bool> liveMatches;
  if (ConnectionStateMachine::isConnected()) {
    const auto expected = expectedSelectors(running, *selected);
    if (!expected.empty()) {
      const int port = proxy::SessionPorts::controllerPort();
      const Json ports = co_await read("diagCorePorts", {{"control", port}});
      if (!valid() || proxy::SessionPorts::controllerPort() != port || intField(ports, "control") != 0)
        co_return unavailable;
      const auto secret = port > 0 ? ProxyService::controllerSecretFor(port) : std::nullopt;
      auto executor = co_await asio::this_coro::executor;
      std::vector<StartedTask<std::optional<std::string>>> reads;
      for (const auto& [tag, member] : expected)
        reads.emplace_back(executor, selectedOutbound(context, port, tag, secret));
      std::vector<std::optional<std::string>> now;
      for (auto& r : reads) now.push_back(co_await r.get());
      if (!valid() || !ConnectionStateMachine::isConnected() || proxy::SessionPorts::controllerPort() != port ||
          expectedSelectors(running, *selected) != expected ||
          std::any_of(now.begin(), now.end(), [](const auto& n) { return !n.has_value(); }))
        co_return unavailable;
      for (std::size_t i = 0; i < expected.size(); ++i)
        if (*now[i] != expected[i].second)
          co_return WindowsSelectorResult{std::nullopt, false, WindowsSelectorState::mismatch};
      liveMatches = true;
    }
  } else {
    const auto* controller = context->result("W13");
    if (!(controller && controller->status == DiagStatus::normal) && !context->afterReconnect()) co_return unavailable;
  }

  const Json current = outbounds(*selected, "current");
  if (current.empty())
    co_return WindowsSelectorResult{std::nullopt, liveMatches,
                                    liveMatches == true ? WindowsSelectorState::ok : WindowsSelectorState::unavailable};
  std::string target = tagOf(current[0]);
  if (ConnectionStateMachine::isConnected() && psox::WindowsRealityExit::mainProtocol(configuration) == "trojan" &&
      current.size() == 2)
    target = "current_trojan";

  ProbeOptions options;
  options.selectorTarget = target;
  const auto probed = co_await withProbe<WindowsSelectorState>(
      context, current,
      // NOLINTNEXTLINE(cppcoreguidelines-avoid-capturing-lambda-coroutines): withProbe holds it until it ends, within this frame
      [&](ProbeHandle handle) -> Task<std::optional<WindowsSelectorState>> {
        using State = WindowsSelectorState;
        const Json ports = co_await read("diagProbeLocalPorts", {{"lease", handle.lease}});
        if (!valid() || intField(ports, "control") != 0) co_return State::unavailable;
        const auto before = co_await selectedOutbound(context, handle.port, "diag_selector", handle.secret);
        if (!before || !valid()) co_return State::unavailable;
        if (*before != "diag_direct") co_return State::mismatch;
        HttpProbeOptions put;
        put.putBody = Json{{"name", target}};
        put.bearer = handle.secret;
        put.budget = kSelectorBudget;
        const auto switched =
            co_await http(context, "http://127.0.0.1:" + std::to_string(handle.port) + "/proxies/diag_selector", put);
        if (!valid() || switched.status == 0) co_return State::unavailable;
        if (switched.status < 200 || switched.status > 299) co_return State::rejected;
        const auto after = co_await selectedOutbound(context, handle.port, "diag_selector", handle.secret);
        if (!after) co_return State::unavailable;
        co_return *after == target ? State::ok : State::mismatch;
      },
      options);

  if (!valid()) co_return unavailable;
  const auto state = probed.value_or(WindowsSelectorState::unavailable);
  // Without an isolated answer the live selectors alone decide, and the
  // isolated test counts as not made (none), not as matched.
  if (state == WindowsSelectorState::unavailable)
    co_return WindowsSelectorResult{std::nullopt, liveMatches,
                                    liveMatches == true ? WindowsSelectorState::ok : WindowsSelectorState::unavailable};
  co_return WindowsSelectorResult{state == WindowsSelectorState::ok, liveMatches, state};
}

}  // namespace zvk::troubleshoot
