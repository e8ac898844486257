#include "proxy/connection_state_machine.h"

#include <charconv>
#include <exception>

#include "api/api.h"
#include "appdata/app_data.h"
#include "core/async/cancel_token.h"
#include "core/async/one_shot_timer.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "core/rules/rule_storage.h"

namespace zvk::proxy {

namespace {

using State = ProxyConnectionState;

struct Machine {
  State state = State::disconnected;
  std::uint64_t counter = 0;
  core::OneShotTimer safetyTimer;
  // Completed (cancelled) at the next change; shared by every waiter.
  std::optional<core::CancelToken> waiter;
  core::OneShotTimer outageTimer;
  bool outageShown = false;
  std::optional<std::int64_t> routeNodeId;
  std::optional<bool> lastSwitching;
  ConnectionStateSeams seams;
};

Machine& machine() {
  static Machine m;
  return m;
}

core::Logger& logger() { return core::Logger::get("/common/ConnectionStateMachine"); }

std::optional<std::int64_t> integerOf(const Json& value) {
  if (value.is_number_integer() || value.is_number_unsigned()) return value.get<std::int64_t>();
  if (value.is_string()) {
    const auto& text = value.get_ref<const std::string&>();
    std::int64_t parsed = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error == std::errc() && end == text.data() + text.size() && !text.empty()) return parsed;
  }
  return std::nullopt;
}

void reportConnected(const Json& params) {
  auto& m = machine();
  if (m.seams.reportConnected) {
    m.seams.reportConnected(params);
    return;
  }
  if (!m.seams.executor) return;
  core::spawnDetached(m.seams.executor, [](Json params) -> Task<void> {
    api::RequestOptions options;
    options.params = std::move(params);
    options.ignoreOkMessage = true;
    options.ignoreErrorMessage = true;
    co_await api::Api::invokeRequest("POST", "/user/node/on-connect", std::move(options));
  }(params));
}

void onBecameConnected() {
  try {
    auto& m = machine();
    Json nodeId;
    if (m.routeNodeId) {
      nodeId = *m.routeNodeId;
    } else {
      const Json& node = appdata::AppData::selectedNode();
      if (node.is_object()) {
        if (auto id = integerOf(node.value("node_id", Json()))) nodeId = *id;
      }
    }
    reportConnected(Json{{"node_id", nodeId}});
  } catch (...) {
    // The report is best effort.
  }
}

void notifyUi(State previous, bool repaint) {
  auto& m = machine();
  try {
    const auto& ui = m.seams.ui;
    if (ui && ui->scaffoldMounted()) {
      const bool wasConnected = previous == State::connected;
      const bool isConnected = m.state == State::connected;
      const bool switching = ConnectionStateMachine::isTransitioning() && m.state != State::backgroundReload;
      // A silent reload that ends disconnected changes the connected look too: the
      // button must not stay "已连接" beside a card that says otherwise.
      const auto looksConnected = [](State s) { return s == State::connected || s == State::backgroundReload; };
      const bool lookChanged = looksConnected(previous) != looksConnected(m.state);
      if (repaint || wasConnected != isConnected || lookChanged || m.lastSwitching != switching) {
        m.lastSwitching = ConnectionStateMachine::showSwitching();
        ui->switchingProxy(switching);
      }
      if (ui->scaffoldMounted()) ui->updateNodeMainUi();
    }
  } catch (const std::exception& e) {
    logger().log(std::string("_notifyUI error: ") + e.what());
  } catch (...) {
    logger().log("_notifyUI error: unknown");
  }
  try {
    if (m.seams.ui) m.seams.ui->connectionChanged();
  } catch (const std::exception& e) {
    logger().log(std::string("_notifyUI error: ") + e.what());
  }
  try {
    if (m.seams.ui) m.seams.ui->updateTrayMenu();
  } catch (...) {
    // The tray repaints at the next change.
  }
}

void clearOutage() {
  auto& m = machine();
  m.outageTimer.cancel();
  m.outageShown = false;
}

void onStateChanged(State previous, State next) {
  auto& m = machine();
  if (m.waiter) {
    auto waiter = std::move(*m.waiter);
    m.waiter.reset();
    waiter.cancel();
  }
  m.safetyTimer.cancel();
  if (ConnectionStateMachine::isTransitioning()) {
    ConnectionStateMachine::extendTransitionTimeout(ConnectionStateMachine::kTransitionTimeout);
  }
  if (next != State::connected && next != State::backgroundReload) clearOutage();
  if (next != State::backgroundReload) m.routeNodeId.reset();
  notifyUi(previous, false);
  if (next == State::connected && previous != State::connected) onBecameConnected();
}

}  // namespace

void ConnectionStateMachine::install(ConnectionStateSeams seams) { machine().seams = std::move(seams); }

std::shared_ptr<ConnectionUiSink> ConnectionStateMachine::ui() { return machine().seams.ui; }

State ConnectionStateMachine::current() { return machine().state; }

std::uint64_t ConnectionStateMachine::transitionCounter() { return machine().counter; }

bool ConnectionStateMachine::isValidTransition(State from, State to) {
  switch (from) {
    case State::disconnected: return to == State::connecting || to == State::reconnecting;
    case State::connecting:
      return to == State::connected || to == State::disconnected || to == State::reconnecting;
    case State::connected:
      return to == State::disconnected || to == State::backgroundReload || to == State::disconnecting ||
             to == State::reconnecting;
    case State::disconnecting: return to == State::disconnected;
    case State::reconnecting:
      return to == State::connected || to == State::connecting || to == State::disconnected;
    case State::backgroundReload:
      return to == State::reconnecting || to == State::connected || to == State::disconnecting ||
             to == State::disconnected;
  }
  return false;
}

bool ConnectionStateMachine::transition(State target, std::string_view reason) {
  auto& m = machine();
  if (m.state == target) return true;
  if (!isValidTransition(m.state, target)) {
    logger().log("ILLEGAL transition: " + proxyConnectionStateText(m.state) + " -> " + proxyConnectionStateText(target) +
                 " (reason=" + std::string(reason) + "), ignored");
    return false;
  }
  const State previous = m.state;
  m.state = target;
  appdata::AppData::setConnectionState(target);
  ++m.counter;
  logger().log("state: " + proxyConnectionStateText(previous) + " -> " + proxyConnectionStateText(target) +
               " (reason=" + std::string(reason) + ")");
  onStateChanged(previous, target);
  return true;
}

void ConnectionStateMachine::forceTransition(State target, std::string_view reason) {
  auto& m = machine();
  if (m.state == target) return;
  const State previous = m.state;
  m.state = target;
  appdata::AppData::setConnectionState(target);
  ++m.counter;
  logger().log("state: " + proxyConnectionStateText(previous) + " -> " + proxyConnectionStateText(target) +
               " (FORCED, reason=" + std::string(reason) + ")");
  onStateChanged(previous, target);
}

void ConnectionStateMachine::extendTransitionTimeout(core::Clock::Ms duration) {
  auto& m = machine();
  if (!isTransitioning()) return;
  m.safetyTimer.cancel();
  if (!m.seams.executor) return;
  m.safetyTimer.arm(m.seams.executor, duration, [duration] {
    if (!isTransitioning()) return;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    logger().log("SAFETY TIMEOUT: stuck in " + proxyConnectionStateText(current()) + " for " + std::to_string(seconds) +
                 "s, force -> disconnected");
    forceTransition(State::disconnected, "safety_timeout");
  });
}

Task<bool> ConnectionStateMachine::waitForState(std::vector<State> wanted) {
  auto contains = [&wanted] {
    for (auto s : wanted) {
      if (s == machine().state) return true;
    }
    return false;
  };
  if (contains()) co_return true;
  auto& m = machine();
  if (!m.waiter) m.waiter.emplace();
  const core::CancelToken waiter = *m.waiter;
  co_await core::Clock::current().sleep(kWaitForStateLimit, waiter);
  co_return contains();
}

void ConnectionStateMachine::observeTraffic(std::optional<bool> ok) {
  auto& m = machine();
  if (!ok || (m.state != State::connected && m.state != State::backgroundReload)) return;
  if (*ok) {
    const bool wasShown = m.outageShown;
    clearOutage();
    if (wasShown) notifyUi(m.state, true);
    return;
  }
  if (m.outageTimer.pending() || !m.seams.executor) return;
  m.outageTimer.arm(m.seams.executor, kOutageDelay, [] {
    auto& m = machine();
    if (m.state != State::connected && m.state != State::backgroundReload) return;
    m.outageShown = true;
    notifyUi(m.state, true);
  });
}

void ConnectionStateMachine::routeChanged(bool nodeChanged, std::optional<std::int64_t> nodeId) {
  auto& m = machine();
  if (m.state != State::connected) return;
  ++m.counter;
  if (!nodeChanged) return;
  m.routeNodeId = nodeId;
  notifyUi(State::connected, true);
  onBecameConnected();
}

bool ConnectionStateMachine::isTransitioning() {
  const auto s = machine().state;
  return s == State::connecting || s == State::disconnecting || s == State::reconnecting ||
         s == State::backgroundReload;
}

bool ConnectionStateMachine::showSwitching() { return isTransitioning() && machine().state != State::backgroundReload; }

bool ConnectionStateMachine::showConnected() {
  return machine().state == State::connected || machine().state == State::backgroundReload;
}

bool ConnectionStateMachine::silent() { return machine().state == State::backgroundReload; }

bool ConnectionStateMachine::isReloading() {
  return machine().state == State::reconnecting || machine().state == State::backgroundReload;
}

bool ConnectionStateMachine::isConnected() { return machine().state == State::connected; }

State ConnectionStateMachine::displayState() {
  return machine().state == State::backgroundReload ? State::connected : machine().state;
}

std::optional<std::int64_t> ConnectionStateMachine::routeNodeId() { return machine().routeNodeId; }

bool ConnectionStateMachine::outageObserving() { return machine().outageTimer.pending(); }

bool ConnectionStateMachine::outageShown() { return machine().outageShown; }

std::optional<Json> ConnectionStateMachine::activeNode() {
  try {
    if (const auto id = machine().routeNodeId) {
      auto node = core::RuleStorage::findNodeById(*id);
      if (node && node->is_object()) return node;
      return std::nullopt;
    }
    if (const Json& node = appdata::AppData::selectedNode(); node.is_object()) return node;
  } catch (...) {
  }
  return std::nullopt;
}

void ConnectionStateMachine::resetForTests() {
  auto& m = machine();
  m.safetyTimer.cancel();
  m.outageTimer.cancel();
  if (m.waiter) m.waiter->cancel();
  m.waiter.reset();
  m.state = State::disconnected;
  appdata::AppData::setConnectionState(State::disconnected);
  m.counter = 0;
  m.outageShown = false;
  m.routeNodeId.reset();
  m.lastSwitching.reset();
  m.seams = {};
}

}  // namespace zvk::proxy
