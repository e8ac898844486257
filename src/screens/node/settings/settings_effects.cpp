// The node settings page's effects: they store the settings, restart a running
// core, talk to the runner and copy or open the proxy links.
#include <algorithm>
#include <string>

#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/util/text.h"
#include "core/util/tools.h"
#include "proxy/proxy_seams.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "runner/proxy_service_channel.h"
#include "screens/node/settings/forced_api_url.h"
#include "screens/node/settings/proxy_mode.h"
#include "screens/node/settings/settings_page.h"
#include "shell/app_data_store.h"
#include "shell/app_links.h"
#include "shell/clipboard_helper.h"
#include "shell/global.h"
#include "shell/home/scaffold_connection.h"
#include "shell/routes/navigation.h"
#include "shell/shell_services.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/validator.h"
#include "shell/window_utils.h"
#include "shell/scaffold_context.h"
#include "shell/widgets/loading_overlay.h"
#include "ui/nav/route_navigator.h"

namespace zvk::screens::settings {

using namespace ui;
namespace A = SettingsAction;
using Ctx = SettingsCtx;

namespace {

core::Logger& log() { return core::Logger::get("/node/settings/effect"); }

std::string port() { return std::to_string(proxy::SessionPorts::currentSocks5Port()); }

// ---- switches

// A switch's work, then the line the page logs as it takes the value.
template <class F>
auto switchEffect(const char* name, F work) {
  return [name, work](bool v, const Ctx& ctx) {
    work(v, ctx);
    core::Logger::get("/node/settings/reducer").log(std::string(name) + ", payload: " + (v ? "true" : "false"));
  };
}

void storeAndRestart(const char* key, bool value, const Ctx& ctx) {
  storeNodeSetting(ctx.runtime(), key, value);
  restartIfRunning(ctx.runtime());
}

void setOpenOnStart(bool enable, const Ctx& ctx) {
  storeSystemSetting(ctx.runtime(), "systemOpenOnStart", enable);
  ctx.spawn([](bool enable) -> Task<void> {
    const auto result = co_await runner::ProxyServiceChannel().setAutoStartOnBoot(enable);
    if (result.ok()) {
      log().log(std::string("_onSetOpenOnStartAction - setAutoStartOnBoot: ") + (enable ? "true" : "false"));
    } else {
      log().log("_onSetOpenOnStartAction - channel error: " + result.describe());
    }
  }(enable), "settings.setAutoStartOnBoot");
}

void setEnableTunMode(bool enable, const Ctx& ctx) {
  storeNodeSetting(ctx.runtime(), "nodeEnableTun", enable);
  const bool running = coreRunsForSettings();
  ctx.spawn([](bool enable, bool running) -> Task<void> {
    co_await shell::ScaffoldConnection::get().clearTunFallback(enable);
    if (running) co_await shell::ScaffoldConnection::get().restartProxy();
  }(enable, running), "settings.tun");
}

void setSelfHealEnabled(bool on, const Ctx& ctx) {
  storeNodeSetting(ctx.runtime(), "nodeSelfHealEnabled", on);
  ctx.spawn(proxy::ProxyService::syncNativeSelfHealSetting(), "settings.selfHealSync");
  auto& seams = proxy::ProxySeams::current();
  if (!on) {
    seams.stopSelfHeal("setting_off");
  } else if (coreRunsForSettings()) {
    seams.startSelfHeal();
    seams.triggerSelfHealImmediate("setting_on");
  }
}

// ---- developer options

void onLongPressTitle(const Ctx& ctx) {
  const int count = ctx.state().titleLongPressCount;
  if (isTrue(systemSetting("developerOptions"))) {
    storeSystemSetting(ctx.runtime(), "developerOptions", false);
    shell::AppDataStore::shared()->refresh();
    core::Logger::setGlobalMute(true);
    core::Logger::unmuteAll();
    shell::Tools::showToast("已关闭开发者模式");
  } else if (count == 5) {
    shell::Tools::showToast("再按2次开启开发者模式");
  } else if (count >= 7) {
    storeSystemSetting(ctx.runtime(), "developerOptions", true);
    shell::AppDataStore::shared()->refresh();
    core::Logger::setGlobalMute(false);
    core::Logger::unmuteAll();
    shell::Tools::showToast("已开启开发者模式");
  }
}

// ---- forced API root

// The forced fetch; false when the global data did not apply.
Task<bool> fetchAppData() {
  if (shell::ShellServices::get().refreshGlobalData) {
    co_await shell::ShellServices::refresh(true);
    co_return true;
  }
  co_return co_await shell::Global::updateGlobalData(true);
}

Task<void> submitForcedApiUrl(Ctx ctx) {
  const std::string text = cleanForcedApiUrl(ctx.state().forcedApiUrlFieldController->text());
  if (!text.empty() && !shell::Validator::url(text)) {
    shell::Tools::showToast("接口地址不合规范，请重新检查输入");
    co_return;
  }
  if (core::Settings::initialized()) co_await core::Settings::setSystem("forcedApiUrl", text);
  if (!ctx.mounted()) co_return;
  ctx.dispatch(A::onUpdateUi());
  shell::LoadingOverlay overlay(ctx.runtime(), "请求数据中..");
  const bool fetched = co_await fetchAppData();
  const Json* serverTime = core::Tools::find(&appdata::AppData::imageTextData, {"server_time"});
  const std::string time = shell::Tools::formatServerTimeDisplay(
      serverTime && serverTime->is_string() ? serverTime->get<std::string>() : "", "");
  overlay.close();
  if (fetched && !time.empty()) {
    shell::Tools::showToast("连接成功，服务器时间: " + time);
  } else {
    shell::Tools::showToast("连接失败或超时，请重试");
  }
}

// ---- links and copies

Task<void> setProxyToTelegram() {
  const std::string p = port();
  const std::string link = "tg://socks?server=127.0.0.1&port=" + p;
  log().log("_onSetProxyToTelegramAction, 内容: " + link);
  if (co_await shell::AppLinks::open(link) == shell::AppLinkOpen::failed) {
    shell::Tools::showToast("无法打开Telegram，请手动添加socks5代理 127.0.0.1:" + p, 4000);
  }
}

Task<void> copyHttpProxies() {
  const std::string p = port();
  const std::string line =
      "export http_proxy=http://127.0.0.1:" + p + ";export https_proxy=http://127.0.0.1:" + p + ";";
  log().log("_onTapCopyHttpProxiesAction, 内容: " + line);
  co_await shell::ClipboardHelper::copy(line, {.successTip = "终端HTTP代理命令已复制"});
}

Task<void> copySubscribeLink() {
  const std::string link = core::Tools::getStringValue(appdata::AppData::localData, {"user", "subscribe_link"});
  log().log("_onCopySubscribeLink, len=" + std::to_string(link.size()));
  co_await shell::ClipboardHelper::copy(link, {.successTip = "Trojan协议订阅链接已复制"});
}

// ---- the rules screens and the log page

Task<void> loadRulesCount(Ctx ctx) {
  int count = 0;
  try {
    count = co_await core::RuleStorage::getEnabledCount();
  } catch (const std::exception& e) {
    log().log(std::string("自定义规则计数失败: ") + e.what());
    co_return;
  }
  if (ctx.mounted()) ctx.dispatch(A::customRulesCounted(count));
}

Task<void> openRules(Ctx ctx) {
  co_await shell::RouteNavigator::jump(ctx.navigator(), "/node/rules").wait();
  if (!ctx.mounted()) co_return;
  ctx.spawn(loadRulesCount(ctx), "settings.rulesCount");
  ctx.dispatch(A::customRulesReread(notFalse(nodeSetting("nodeCustomRulesEnabled"))));
}

Task<void> viewLog(Ctx ctx) {
  co_await shell::RouteNavigator::jump(ctx.navigator(), "/node/log").wait();
  if (ctx.mounted()) ctx.dispatch(A::onUpdateUi());
}

void selectThemeMode(const std::string& name, const Ctx& ctx) {
  for (auto mode : {shell::ThemeMode::system, shell::ThemeMode::light, shell::ThemeMode::dark}) {
    if (shell::themeModeName(mode) != name) continue;
    if (auto* manager = shell::ThemeManager::installed()) manager->setThemeMode(mode);
    shell::AppDataStore::shared()->refresh();
    ctx.dispatch(A::onUpdateUi());
    if (auto scaffold = shell::Global::scaffoldContext.lock()) scaffold->updateUI();
    const bool platformDark = ctx.metrics() && ctx.metrics()->dark;
    const bool dark = mode == shell::ThemeMode::dark || (mode == shell::ThemeMode::system && platformDark);
    ctx.spawn(shell::WindowUtils::setTitleBarDarkMode(dark), "settings.titleBar");
  }
}

// One slot for the page's brightness observer: a new page's replaces an old one's.
struct BrightnessSlot {
  std::shared_ptr<shell::BrightnessObserver> observer;
  ~BrightnessSlot() { shell::BrightnessObserver::unregister(observer); }
  static std::weak_ptr<BrightnessSlot>& current() {
    static std::weak_ptr<BrightnessSlot> slot;
    return slot;
  }
};

}  // namespace

void addSettingsEffects(PageDef<SettingsState>& def) {
  def.hold([](const Ctx& ctx) -> std::shared_ptr<BrightnessSlot> {
    if (auto old = BrightnessSlot::current().lock()) {
      shell::BrightnessObserver::unregister(old->observer);
      old->observer.reset();
    }
    auto slot = std::make_shared<BrightnessSlot>();
    if (auto* rt = ctx.runtime()) {
      slot->observer = shell::BrightnessObserver::registerObserver(*rt, [ctx] {
        if (ctx.mounted()) ctx.dispatch(A::onUpdateUi());
      });
    }
    BrightnessSlot::current() = slot;
    return slot;
  });
  def.effect
      .then(lifecycle::init,
            [](const Action&, const Ctx& ctx) { ctx.spawn(loadRulesCount(ctx), "settings.rulesCount"); })
      .on(A::setProxyMode,
          [](int mode, Ctx ctx) -> Task<void> {
            const bool unchanged = co_await handleSettingsSetProxyMode(mode);
            if (!unchanged && ctx.mounted()) ctx.dispatch(A::proxyModeChanged(mode));
          })
      .then(A::setOpenOnStart, switchEffect("_onSetOpenOnStartAction", setOpenOnStart))
      .then(A::setAllowLanConnect,
            switchEffect("_onSetAllowLanConnectAction",
                         [](bool v, const Ctx& ctx) { storeAndRestart("nodeAllowLanConnect", v, ctx); }))
      .then(A::setAutoConnectOnOpen,
            switchEffect("_onSetAutoConnectOnOpenAction",
                         [](bool v, const Ctx& ctx) { storeNodeSetting(ctx.runtime(), "nodeAutoConnectOnOpen", v); }))
      .then(A::setEnableTunMode, switchEffect("_onSetEnableTunModeAction", setEnableTunMode))
      .then(A::setEnableMux, switchEffect("_onSetEnableMuxAction",
                                          [](bool v, const Ctx& ctx) { storeAndRestart("nodeEnableMux", v, ctx); }))
      .then(A::setEnableTfo, switchEffect("_onSetEnableTfoAction",
                                          [](bool v, const Ctx& ctx) { storeAndRestart("nodeEnableTfo", v, ctx); }))
      .then(A::setSelfHealEnabled, switchEffect("_onSetSelfHealEnabledAction", setSelfHealEnabled))
      .then(A::setCustomRulesEnabled,
            [](bool v, const Ctx& ctx) {
              storeAndRestart("nodeCustomRulesEnabled", v, ctx);
              ctx.dispatch(A::onUpdateUi());
            })
      .then(A::onLongPressTitle, onLongPressTitle)
      .consume(A::onUpdateUi,
               [](const Ctx& ctx) {
                 shell::AppDataStore::shared()->refresh();
                 ctx.dispatch(A::settingsRead(NodeSettingsPage::readStored()));
               })
      .consume(A::selectThemeMode, selectThemeMode)
      .consume(A::onPressEditForcedApiUrl, [](const Ctx&) {})
      .on(A::onTapSubmitForcedApiUrl, [](Ctx ctx) -> Task<void> { co_await submitForcedApiUrl(ctx); })
      .on(A::tapSetProxyToTelegram, [](Ctx) -> Task<void> { co_await setProxyToTelegram(); })
      .on(A::tapCopyHttpProxies, [](Ctx) -> Task<void> { co_await copyHttpProxies(); })
      .on(A::tapCopySubscribeLink, [](Ctx) -> Task<void> { co_await copySubscribeLink(); })
      .on(A::tapViewLog, [](Ctx ctx) -> Task<void> { co_await viewLog(ctx); })
      .on(A::tapCustomRules, [](Ctx ctx) -> Task<void> { co_await openRules(ctx); });
}

}  // namespace zvk::screens::settings
