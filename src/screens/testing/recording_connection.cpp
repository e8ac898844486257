/*
 * Calls are appended to `calls` as strings and answered from public fields the test sets
 * beforehand, so no proxy core is needed. The start and the two stops also move the process-wide
 * connection state machine and coreRunning; the other calls leave both alone. Only
 * testRouteRuntime can wait, on the current clock.
 */
#include "screens/testing/recording_connection.h"

#include "core/async/clock.h"

#include "proxy/connection_state_machine.h"

namespace zvk::screens::testing {

using Machine = proxy::ConnectionStateMachine;
using State = proxy::ProxyConnectionState;

Task<std::optional<bool>> RecordingConnection::checkVpnIsOpen() {
  // Counted apart from `calls`, so that polling does not put entries between the ones a test
  // compares in order.
  ++checks;
  co_return coreRunning;
}

void RecordingConnection::clearManualDisconnectRequested(const std::string& reason) { calls.push_back("clear:" + reason); }

Task<void> RecordingConnection::startProxy() {
  calls.push_back("start");
  // The machine passes through connecting with no suspension before connected. coreRunning turns
  // true after both, so code run by a transition still reads the old value.
  Machine::transition(State::connecting, "user_connect");
  Machine::transition(State::connected, "connected");
  coreRunning = true;
  co_return;
}

Task<void> RecordingConnection::stopProxy() {
  calls.push_back("stop");
  Machine::transition(State::disconnecting, "user_stop");
  Machine::transition(State::disconnected, "stopped");
  coreRunning = false;
  co_return;
}

Task<void> RecordingConnection::stopAfterAccountSwitch(bool userStop) {
  calls.push_back(userStop ? "stop:account" : "stop:account-auto");
  Machine::transition(State::disconnecting, "account_switch");
  Machine::transition(State::disconnected, "stopped");
  coreRunning = false;
  co_return;
}

Task<bool> RecordingConnection::switchNodeViaSelector() {
  calls.push_back("switch");
  co_return selectorSwitches;
}

Task<void> RecordingConnection::reloadForNodeSwitch() {
  calls.push_back("reload");
  co_return;
}

Task<void> RecordingConnection::setProxyMode(int mode) {
  calls.push_back("setProxyMode:" + std::to_string(mode));
  co_return;
}

Task<void> RecordingConnection::reloadOrRestartProxy() {
  calls.push_back("reloadOrRestart");
  co_return;
}

Task<void> RecordingConnection::restartProxy() {
  calls.push_back("restart");
  co_return;
}

Task<void> RecordingConnection::clearTunFallback(bool resetInstall) {
  calls.push_back(std::string("clearTunFallback:") + (resetInstall ? "true" : "false"));
  co_return;
}

Task<std::optional<std::string>> RecordingConnection::generateCurrentConfigJson() {
  calls.push_back("config");
  co_return config;
}

Task<std::optional<Json>> RecordingConnection::testRouteRuntime(std::string input, Json, int proxyMode) {
  calls.push_back("routeTest:" + input);
  routeTestModes.push_back(proxyMode);
  // With 0 ms the clock is not touched. The call and its mode are recorded before the wait, but
  // routeVerdict is read after it, so a verdict set in the meantime is the one returned.
  if (routeVerdictAfter.count() > 0) co_await core::Clock::current().sleep(routeVerdictAfter);
  co_return routeVerdict;
}

}  // namespace zvk::screens::testing
