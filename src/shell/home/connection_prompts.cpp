/*
 * Builds two notice dialogs and shows each over the page it is given, turning a std::exception on
 * the way into a log line and false. Both take their buttons from promptButtons: the accepting one
 * logs and spawns the battery-optimisation request, the refusing one spawns the call that turns
 * the prompt off.
 */
#include "shell/home/connection_prompts.h"

#include "core/log/logger.h"
#include "proxy/proxy_service.h"
#include "shell/widgets/dialogs.h"

namespace zvk::shell {

namespace {

core::Logger& log() { return core::Logger::get("/common/ProxyService"); }

// The dialog's two buttons: both close it, then run their action on the page's loop.
ui::Element promptButtons(ui::Runtime& runtime, const std::string& yesLog, const std::string& noText) {
  // The button callbacks run after this function has returned, so they hold the runtime by pointer
  // and the log line by copy; the runtime has to outlive the dialog.
  auto* rt = &runtime;
  auto yes = [rt, yesLog] {
    log().log(yesLog);
    rt->spawn(proxy::ProxyService::requestBatteryOptWithFeedback());
  };
  auto no = [rt] { rt->spawn(proxy::ProxyService::disableBatteryOptimizationPrompt()); };
  return StaticDialog::yesNoButtonRaw("去设置", &runtime.navigator(), yes, noText, {.onPressedNo = no}, rt);
}

}  // namespace

bool showBatteryOptPrompt(ui::Runtime& page) {
  try {
    NoticeDialogOptions o;
    o.customHeader = StaticDialog::diyHead("check", "GREEN");  // the success look
    o.headerAnimationLoop = false;
    o.animation = "slideDown";
    o.title = "已连接，建议优化";
    o.desc = "上次连接意外中断，关闭「电池优化」有助于保持后台稳定运行。";
    o.btnOk = promptButtons(page, "调试弹窗: 用户点击「去设置」", "不再提醒");
    NoticeDialog(page, std::move(o)).show();
    // True means the dialog was put up, not that the user answered it.
    return true;
  } catch (const std::exception& error) {
    log().log(std::string("_showBatteryOptPromptDialog error: ") + error.what());
    return false;
  }
}

bool showHealthDropPrompt(ui::Runtime& page) {
  try {
    NoticeDialogOptions o;
    o.dialogType = DialogType::warning;
    o.title = "VPN 连接已中断";
    o.desc = "VPN 后台服务意外停止，可能与系统限制有关。\n可关闭本应用的「电池优化」以帮助保持后台运行稳定。";
    o.btnOk = promptButtons(page, "health_drop 弹窗: 用户点击「去设置」", "不再提醒电池优化");
    NoticeDialog(page, std::move(o)).show();
    return true;
  } catch (const std::exception& error) {
    log().log(std::string("_showHealthDropDialog error: ") + error.what());
    return false;
  }
}

}  // namespace zvk::shell
