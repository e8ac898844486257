/*
 * Sends each proxy-service request as a named method on a single channel, with a JSON argument and
 * a wait chosen for that method. The public functions all pass through the private call(), which
 * adds the channel name. None of them is a coroutine or looks at the reply: they return the task
 * for the caller to await and interpret, errors and time-outs included.
 */
#include "runner/proxy_service_channel.h"

namespace zvk::runner {

// The members are read before this returns, so the task does not refer back to this client object.
Task<CallResult> ProxyServiceChannel::call(std::string method, Json argument, Ms timeout) {
  return channels_->invoke(kProxyServiceChannel, std::move(method), std::move(argument), timeout);
}

// The flag changes only the wait, 65 s instead of 20 s; it is not sent to the runner, and the
// request goes out as given.
Task<CallResult> ProxyServiceChannel::startVpn(Json request, bool longWait) {
  return call("startVPN", std::move(request), longWait ? kStartVpnTun : kStartVpn);
}

Task<CallResult> ProxyServiceChannel::reloadProxy(Json request) {
  return call("reloadProxy", std::move(request), kReloadProxy);
}

// The optional is tested, not its number, so a ticket of 0 is still sent, as
// {"diagnosticResidualTicket": 0}.
Task<CallResult> ProxyServiceChannel::stopVpn(std::optional<std::int64_t> diagnosticResidualTicket) {
  Json argument;
  if (diagnosticResidualTicket) argument = {{"diagnosticResidualTicket", *diagnosticResidualTicket}};
  return call("stopVPN", std::move(argument), kStopVpn);
}

Task<CallResult> ProxyServiceChannel::tunLease() { return call("tunLease", nullptr, kTunLease); }

Task<CallResult> ProxyServiceChannel::tunInstallationResult() {
  return call("tunInstallationResult", nullptr, kTunInstallationResult);
}

Task<CallResult> ProxyServiceChannel::tunResetInstallFailure() {
  return call("tunResetInstallFailure", nullptr, kTunResetInstallFailure);
}

Task<CallResult> ProxyServiceChannel::checkVpnIsOpen(bool enableTun) {
  return call("checkVpnIsOpen", {{"enableTun", enableTun}}, kCheckVpnIsOpen);
}

Task<CallResult> ProxyServiceChannel::isCurrentProcessAdmin() {
  return call("isCurrentProcessAdmin", nullptr, kIsCurrentProcessAdmin);
}

Task<CallResult> ProxyServiceChannel::setLogEnabled(bool enabled, std::string level) {
  return call("setLogEnabled", {{"enabled", enabled}, {"level", std::move(level)}}, kSetLogEnabled);
}

Task<CallResult> ProxyServiceChannel::testRouteRuntime(Json argument) {
  return call("testRouteRuntime", std::move(argument), kTestRouteRuntime);
}

// Has the shortest of the fixed waits, half a second, so a slow runner soon shows up as a failed
// call.
Task<CallResult> ProxyServiceChannel::buildIdentity() { return call("buildIdentity", nullptr, kBuildIdentity); }

Task<CallResult> ProxyServiceChannel::restoreWindow(bool focus) {
  return call("restoreWindow", {{"focus", focus}}, kRestoreWindow);
}

Task<CallResult> ProxyServiceChannel::setTitleBarDarkMode(bool isDark) {
  return call("setTitleBarDarkMode", {{"isDark", isDark}}, kSetTitleBarDarkMode);
}

Task<CallResult> ProxyServiceChannel::setAutoStartOnBoot(bool enable) {
  return call("setAutoStartOnBoot", {{"enable", enable}}, kSetAutoStartOnBoot);
}

Task<CallResult> ProxyServiceChannel::diagSoftware() { return call("diagSoftware", nullptr, kDiagSoftware); }

// Opens the private call() to method names that have no function here; the name, argument and wait
// are passed on unchecked.
Task<CallResult> ProxyServiceChannel::diagnostic(std::string method, Json argument, Ms timeout) {
  return call(std::move(method), std::move(argument), timeout);
}

}  // namespace zvk::runner
