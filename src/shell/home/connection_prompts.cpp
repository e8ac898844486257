// The two prompts the node settings' developer tools open for inspection: the
// battery-optimisation advice and the notice of an unexpected end of the
// background connection. This platform has no battery optimisation, so "去设置"
// only records the press.
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "proxy/proxy_service_internal.h"
#include "shell/home/scaffold_page.h"
#include "shell/tools.h"
#include "shell/widgets/dialogs.h"

namespace zvk::proxy {

namespace {

constexpr char kDroppedToast[] = "VPN 连接已断开（可能被系统回收），请重新连接";

ui::Runtime* scaffoldRuntime() {
  const auto ctx = shell::HomeScaffold::get();
  return ctx ? ctx->runtime() : nullptr;
}

// The dialog's two buttons: both close it, then run their action on the page's loop.
ui::Element promptButtons(ui::Runtime& runtime, const std::string& yesLog, const std::string& noText) {
  auto* rt = &runtime;
  auto yes = [rt, yesLog] {
    serviceLog().log(yesLog);
    rt->spawn(ProxyService::requestBatteryOptWithFeedback());
  };
  auto no = [rt] { rt->spawn(ProxyService::disableBatteryOptimizationPrompt()); };
  return shell::StaticDialog::yesNoButtonRaw("去设置", &runtime.navigator(), yes, noText, {.onPressedNo = no}, rt);
}

}  // namespace

Task<void> ProxyService::showBatteryOptPromptDialog() { return showBatteryOptPromptDialog(scaffoldRuntime()); }

Task<void> ProxyService::showBatteryOptPromptDialog(ui::Runtime* scaffold) {
  if (!scaffold) co_return;
  try {
    shell::NoticeDialogOptions o;
    o.customHeader = shell::StaticDialog::diyHead("check", "GREEN");  // the success look
    o.headerAnimationLoop = false;
    o.animation = "slideDown";
    o.title = "已连接，建议优化";
    o.desc = "上次连接意外中断，关闭「电池优化」有助于保持后台稳定运行。";
    o.btnOk = promptButtons(*scaffold, "调试弹窗: 用户点击「去设置」", "不再提醒");
    shell::NoticeDialog(*scaffold, std::move(o)).show();
  } catch (const std::exception& error) {
    serviceLog().log(std::string("_showBatteryOptPromptDialog error: ") + error.what());
  }
}

Task<void> ProxyService::showHealthDropDialog() { return showHealthDropDialog(scaffoldRuntime()); }

Task<void> ProxyService::showHealthDropDialog(ui::Runtime* scaffold) {
  if (core::Settings::getNode("batteryOptimizationPromptDisabled") == true) {
    shell::Tools::showToast("VPN 连接已断开，请重新连接");
    co_return;
  }
  core::spawnDetached(co_await asio::this_coro::executor, core::Settings::setNode("batteryHealthDropped", true));
  if (!scaffold) {
    shell::Tools::showToast(kDroppedToast);
    co_return;
  }
  try {
    shell::NoticeDialogOptions o;
    o.dialogType = shell::DialogType::warning;
    o.title = "VPN 连接已中断";
    o.desc = "VPN 后台服务意外停止，可能与系统限制有关。\n可关闭本应用的「电池优化」以帮助保持后台运行稳定。";
    o.btnOk = promptButtons(*scaffold, "health_drop 弹窗: 用户点击「去设置」", "不再提醒电池优化");
    shell::NoticeDialog(*scaffold, std::move(o)).show();
  } catch (const std::exception& error) {
    serviceLog().log(std::string("_showHealthDropDialog error: ") + error.what());
    shell::Tools::showToast(kDroppedToast);
  }
}

Task<void> ProxyService::disableBatteryOptimizationPrompt() {
  co_await core::Settings::setNode("batteryOptimizationPromptDisabled", true);
  co_await core::Settings::setNode("batteryHealthDropped", false);
}

Task<void> ProxyService::requestBatteryOptWithFeedback() { co_return; }

}  // namespace zvk::proxy
