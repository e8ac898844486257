// The two prompts the node settings' developer tools open for inspection: the
// battery-optimisation advice and the notice of an unexpected end of the
// background connection. The screen side draws them; what they store is here.
// This platform has no battery optimisation, so "去设置" only records the press.
#include "appdata/toasts.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service_internal.h"

namespace zvk::proxy {

namespace {

constexpr char kDroppedToast[] = "VPN 连接已断开（可能被系统回收），请重新连接";

}  // namespace

Task<void> ProxyService::showBatteryOptPromptDialog() {
  if (const auto ui = ConnectionStateMachine::ui()) ui->showBatteryOptPrompt();
  co_return;
}

Task<void> ProxyService::showHealthDropDialog() {
  if (core::Settings::getNode("batteryOptimizationPromptDisabled") == true) {
    appdata::Toasts::show("VPN 连接已断开，请重新连接");
    co_return;
  }
  core::spawnDetached(co_await asio::this_coro::executor, core::Settings::setNode("batteryHealthDropped", true));
  const auto ui = ConnectionStateMachine::ui();
  if (!ui || !ui->showHealthDropPrompt()) appdata::Toasts::show(kDroppedToast);
}

Task<void> ProxyService::disableBatteryOptimizationPrompt() {
  co_await core::Settings::setNode("batteryOptimizationPromptDisabled", true);
  co_await core::Settings::setNode("batteryHealthDropped", false);
}

Task<void> ProxyService::requestBatteryOptWithFeedback() { co_return; }

}  // namespace zvk::proxy
