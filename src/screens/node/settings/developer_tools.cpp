// The developer rows of the settings screen: the network-diagnosis log, the
// configuration preview and, in development builds, the debug tools sheet.
#include <chrono>

#include "appdata/connection_state.h"
#include "core/async/clock.h"
#include "proxy/connection_state_machine.h"
#include "proxy/proxy_service.h"
#include "screens/node/settings/developer_pages.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/tools.h"

namespace zvk::screens::settings {

using namespace ui;
using shell::Look;

Element netDiagnosticExportRow(const SettingsState& s, const SettingsCtx& ctx) {
  if (!s.userIsDeveloper) return sizedBox(0, 0);
  const Look& look = shell::UiTheme::of(ctx.runtime());
  return SettingsItemTile{.title = "网络诊断日志",
                          .subtitle = "连接异常时导出日志发给客服排查",
                          .trailing = chevron(look),
                          .onTap = [ctx] { pushNetDiagnosticLogPage(ctx.navigator()); },
                          .key = "row_net_diag"}
      .build(look);
}

Element proxySoxConfigEntry(const SettingsState& s, const SettingsCtx& ctx) {
  if (!s.userIsDeveloper) return sizedBox(0, 0);
  const Look& look = shell::UiTheme::of(ctx.runtime());
  return SettingsItemTile{.title = "查看当前代理配置",
                          .subtitle = "基于当前配置实时生成",
                          .trailing = chevron(look),
                          .onTap = [ctx] { pushConfigPreviewPage(ctx.navigator()); },
                          .key = "row_config_preview"}
      .build(look);
}

namespace {

Element debugItem(const Look& look, const std::string& iconName, Color iconColor, std::function<void()> action,
                  const std::string& subtitle, const std::string& title, const std::string& key) {
  return padding(
      {0, 4, 0, 4},
      container({.padding = Insets::all(12), .fill = look.debugItem,
                        .radius = Corners::all(shell::corner::panel)},
                       row({icon(iconName, 20, iconColor), gap(12),
                            expanded(column({text(title, {.size = 13, .weight = 500, .color = look.bodyLarge}),
                                             text(subtitle, {.size = 11, .color = look.bodySmall}).withKey(key + "_subtitle")},
                                            {.cross = Align::start})),
                            icon("forward", 16, look.trailingIcon)}))
          .onTap(std::move(action))
          .withKey(key));
}

Element sectionTitle(const Look& look, const std::string& t) {
  return padding({0, 12, 0, 4}, text(t, {.size = 13, .weight = 600, .color = look.bodySmall}));
}

// Closes the sheet, then shows one of the proxy service's prompts 300 ms later.
void closeThenPrompt(const BuilderContext& b, Task<void> (*prompt)()) {
  auto* rt = b.runtime();
  b.close();
  if (!rt) return;
  rt->spawn([](Task<void> (*prompt)()) -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
    co_await prompt();
  }(prompt), "settings.debugPrompt");
}

void showDebugSheet(const SettingsCtx& ctx) {
  auto* nav = ctx.navigator();
  if (!nav) return;
  auto* rt = ctx.runtime();
  // The battery status is checked when the sheet opens: this platform has none.
  nav->showBottomSheet(BuilderPage::make(
      [rt](const BuilderContext& b) {
        const Look& look = shell::UiTheme::of(rt);
        Json& l = *b.local();
        const bool dropped = isTrue(nodeSetting("batteryHealthDropped"));
        const auto state = proxy::ConnectionStateMachine::current();
        const std::string stateName(appdata::proxyConnectionStateName(state));
        return container(
            {.padding = Insets{20, 16, 20, 24}, .fill = look.dialogBackground},
            column({center(text("功能调试", {.size = 16, .weight = 600, .color = look.bodyLarge})), gap(4),
                    center(text("仅限开发调试使用，请勿在生产环境触发", {.size = 11, .color = look.bodySmall})),
                    sectionTitle(look, "电池优化 / Health Drop"),
                    debugItem(look, "warning", look.brandAccent,
                              [b] { closeThenPrompt(b, &proxy::ProxyService::showHealthDropDialog); },
                              "模拟 VPN 被系统杀掉后的警告弹窗", "模拟 health_drop 弹窗", "debug_health_drop"),
                    debugItem(look, "info", look.infoBlue,
                              [b] { closeThenPrompt(b, &proxy::ProxyService::showBatteryOptPromptDialog); },
                              "跳过白名单检测，直接弹窗", "模拟\"上次被杀\"提醒弹窗", "debug_battery_prompt"),
                    debugItem(look, "battery_alert", look.successGreen,
                              [b] {
                                if (Json* l = b.local()) (*l)["battery"] = "非 Android 平台";
                                b.rebuild();
                              },
                              l.value("battery", "非 Android 平台"), "电池优化白名单", "debug_battery"),
                    debugItem(look, "restore", look.alertRed,
                              [b] {
                                storeNodeSetting(b.runtime(), "batteryHealthDropped", false);
                                b.close();
                                shell::Tools::showToast("已清除标记");
                              },
                              std::string("当前: ") + (dropped ? "已标记" : "无标记"), "清除 batteryHealthDropped 标记",
                              "debug_clear_flag"),
                    sectionTitle(look, "连接状态机"),
                    debugItem(look, "hub", shell::tone::tagViolet,
                              [stateName] { shell::Tools::showToast("状态: " + stateName); },
                              state == proxy::ProxyConnectionState::connected ? "🟢 connected" : "⚪ " + stateName,
                              "查看当前状态", "debug_state")},
                   {.cross = Align::stretch}))
            .withKey("debug_sheet");
      },
      Json{{"battery", "非 Android 平台"}}));
}

}  // namespace

Element debugToolsEntry(const SettingsState& s, const SettingsCtx& ctx) {
  if (!s.devBuild) return sizedBox(0, 0);
  const Look& look = shell::UiTheme::of(ctx.runtime());
  return SettingsItemTile{.title = "功能调试",
                          .trailing = accentLabel(look, "查看"),
                          .onTap = [ctx] { showDebugSheet(ctx); },
                          .key = "row_debug_tools"}
      .build(look);
}

}  // namespace zvk::screens::settings
