// A node picked while connected becomes the running core's selector member
// through the local controller; the hot reload and the full restart are the
// fall-backs.
#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "proxy/proxy_service_internal.h"
#include "psox/config_builder.h"
#include "psox/exit/controller_client.h"
#include "psox/exit/windows_reality_exit.h"

namespace zvk::proxy {

namespace {

constexpr char kSelector[] = "trojan-out";

Json* mainSelector(Json* config) {
  if (!config || !config->is_object() || !config->contains("outbounds") || !(*config)["outbounds"].is_array()) return nullptr;
  for (auto& outbound : (*config)["outbounds"]) {
    if (outbound.is_object() && outbound.value("type", Json("")) == "selector" && outbound.value("tag", Json("")) == kSelector)
      return &outbound;
  }
  return nullptr;
}

bool selectorHasMember(const std::string& tag) {
  const auto* selector = mainSelector(ProxyService::runningConfig().get());
  if (!selector || !selector->contains("outbounds") || !(*selector)["outbounds"].is_array()) return false;
  for (const auto& member : (*selector)["outbounds"])
    if (member == tag) return true;
  return false;
}

}  // namespace

Task<bool> ProxyService::switchNodeViaSelector() {
  const auto node = appdata::AppData::selectedNode();
  if (Machine::current() != State::connected || SessionPorts::controllerPort() <= 0 || !node.is_object() ||
      asInt(node.value("node_id", Json())) == 0)
    co_return false;
  const auto tag = psox::ProxySoxConfigBuilder::buildProxyOutboundTag(node);
  if (!selectorHasMember(tag)) {
    serviceLog().log("switchNodeViaSelector: 运行配置无 selector 或不含成员 " + tag + "，回退");
    co_return false;
  }
  const auto outbounds = psox::WindowsRealityExit::outbounds(s_.runningConfig);
  auto exit = psox::WindowsRealityExit::resolve(outbounds, tag);
  const Json* running = outbounds.find(tag);
  // The node's data changed since the configuration was built: the reload builds a fresh one.
  if (psox::WindowsReality::exitChanged(node, exit ? &*exit : nullptr, false, running)) co_return false;

  seams().networkStallBoundary("user_switch_node");
  const auto id = newDiagnosticId("connect");
  s_.attemptId = id;
  const auto token = signInToken();
  const StillCurrent guard = [id, token] { return s_.attemptId == id && signInToken() == token; };
  seams().resetFailover();
  if (Machine::current() != State::reconnecting && Machine::current() != State::backgroundReload)
    Machine::transition(State::reconnecting, "selector_switch");
  auto& clock = core::Clock::current();
  const auto began = clock.now();
  const bool ok = co_await clashApiSelectOutbound(SessionPorts::controllerPort(), kSelector, tag, guard);
  if (!guard()) co_return true;
  const auto ms = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - began).count());
  if (ok) {
    if (auto* selector = mainSelector(s_.runningConfig.get())) (*selector)["default"] = tag;
    Machine::transition(State::connected, "selector_switch_done");
    serviceLog().log("switchNodeViaSelector: 切换成功 -> " + tag + " (" + ms + "ms)");
    if (exit) {
      core::spawnDetached(co_await asio::this_coro::executor, [](StillCurrent guard) -> Task<void> {
        auto result = co_await seams().verifyDesktopReality("selector", "selector_member");
        if (guard()) seams().reportWindowsReality("selector", result);
      }(guard));
    }
    co_return true;
  }
  if (!exit) {
    Machine::transition(State::connected, "selector_switch_failed_revert");
    serviceLog().log("switchNodeViaSelector: clash_api 切换失败，回退 reloadProxy (" + ms + "ms)");
    co_return false;
  }
  co_await reloadProxy(ProxyReloadSource::userSwitchNode, true);
  co_return true;
}

Task<bool> ProxyService::clashApiSelectOutbound(int controllerPort, std::string selector, std::string member,
                                                StillCurrent guard) {
  s_.lastSelectorError.clear();
  if (!guard()) {
    s_.lastSelectorError = "not_current";
    co_return false;
  }
  psox::ControllerCall call;
  call.port = controllerPort;
  call.method = "PUT";
  call.target = "/proxies/" + psox::ControllerClient::encode(selector);
  call.body = Json{{"name", member}}.dump();
  call.secret = controllerSecretFor(controllerPort);
  call.connectTimeout = std::chrono::seconds(3);
  call.totalTimeout = std::chrono::seconds(4);  // the answer's head; the body is not read
  call.headersOnly = true;
  const auto response = co_await psox::ControllerClient::call(std::move(call));
  if (!response) {
    serviceLog().log("_clashApiSelectOutbound error: no answer from 127.0.0.1:" + std::to_string(controllerPort));
    s_.lastSelectorError = "socket_0";
    co_return false;
  }
  if (response->status >= 200 && response->status < 300) co_return true;
  s_.lastSelectorError = "http_" + std::to_string(response->status);
  co_return false;
}

}  // namespace zvk::proxy
