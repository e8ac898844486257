/*
 * Forwards the screens' connection operations to ProxyService and holds the one process-wide
 * instance that get() hands out. Arguments pass through unchanged; stopProxy and
 * reloadForNodeSwitch take none and supply a fixed value that tells the service the user asked for
 * it.
 */
#include "shell/home/scaffold_connection.h"

#include "proxy/proxy_service.h"

namespace zvk::shell {

namespace {

std::shared_ptr<ScaffoldConnection>& installed() {
  // Built on first use, so get() works without an install() before it.
  static std::shared_ptr<ScaffoldConnection> connection = std::make_shared<ScaffoldConnection>();
  return connection;
}

}  // namespace

Task<std::optional<bool>> ScaffoldConnection::checkVpnIsOpen() { return proxy::ProxyService::checkVpnIsOpen(); }

void ScaffoldConnection::clearManualDisconnectRequested(const std::string& reason) {
  proxy::ProxyService::clearManualDisconnectRequested(reason);
}

Task<void> ScaffoldConnection::startProxy() { co_await proxy::ProxyService::startProxy(); }

// true marks the stop as the user's own; stopAfterAccountSwitch leaves that flag to its caller.
Task<void> ScaffoldConnection::stopProxy() { co_await proxy::ProxyService::stopProxy(true); }

Task<void> ScaffoldConnection::stopAfterAccountSwitch(bool userStop) {
  co_await proxy::ProxyService::stopProxy(userStop);
}

Task<bool> ScaffoldConnection::switchNodeViaSelector() { return proxy::ProxyService::switchNodeViaSelector(); }

Task<void> ScaffoldConnection::reloadForNodeSwitch() {
  co_await proxy::ProxyService::reloadProxy(proxy::ProxyReloadSource::userSwitchNode);
}

Task<void> ScaffoldConnection::setProxyMode(int mode) { co_await proxy::ProxyService::setProxyMode(mode); }

Task<void> ScaffoldConnection::reloadOrRestartProxy() { co_await proxy::ProxyService::reloadOrRestartProxy(); }

Task<void> ScaffoldConnection::restartProxy() { co_await proxy::ProxyService::restartProxy(); }

Task<void> ScaffoldConnection::clearTunFallback(bool resetInstall) {
  co_await proxy::ProxyService::clearTunFallback(resetInstall);
}

Task<std::optional<std::string>> ScaffoldConnection::generateCurrentConfigJson() {
  return proxy::ProxyService::generateCurrentConfigJson();
}

Task<std::optional<Json>> ScaffoldConnection::testRouteRuntime(std::string input, Json rules, int proxyMode) {
  return proxy::ProxyService::testRouteRuntime(std::move(input), std::move(rules), proxyMode);
}

ScaffoldConnection& ScaffoldConnection::get() { return *installed(); }

void ScaffoldConnection::install(std::shared_ptr<ScaffoldConnection> connection) {
  // The slot never holds null, which is what lets get() dereference it unchecked. The replaced
  // object dies here unless someone else shares it, so a reference from get() is good only until
  // the next install.
  installed() = connection ? std::move(connection) : std::make_shared<ScaffoldConnection>();
}

}  // namespace zvk::shell
