// The node settings screen: four sections of rows over the page state, and
// the plain rows that only dispatch.
#include "core/log/logger.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/node_labels.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/screen_pieces.h"
#include "shell/widgets/settings_tile.h"

namespace zvk::screens::settings {

using namespace ui;
using shell::Look;
namespace A = SettingsAction;

namespace {

core::Logger& viewLog() { return core::Logger::get("/node/settings/view"); }

// Builds the switch at the end of a row. The key goes on the switch itself, not on the padding, so
// a lookup by key finds the control whether or not there is a gap.
Element switchTrailing(const Look& look, bool value, std::function<void(bool)> onChanged, std::string key,
                       double leftGap = 0) {
  Element sw = switchControl(value, std::move(onChanged), look.brandAccent).withKey(std::move(key));
  if (leftGap > 0) return padding({leftGap, 0, 0, 0}, std::move(sw));
  return sw;
}

// Turns a switch change into an action carrying the new value. The context and the action creator
// are copied into the callback, which outlives this call. Nothing is changed here: the switch
// shows the new value once the state has changed and the view is built again.
std::function<void(bool)> sends(const SettingsCtx& ctx, ui::ActionType<bool> action) {
  return [ctx, action](bool v) { ctx.dispatch(action(v)); };
}

// ---- the plain rows

Element allowLan(const SettingsState& s, const SettingsCtx& ctx, const Look& look) {
  return SettingsItemTile{
      .title = "允许来自局域网的连接",
      .subtitle = "当前HTTP/SOCKS5代理端口: " + std::to_string(s.sessionPort),
      .trailing = switchTrailing(look, s.allowLanConnect, sends(ctx, SettingsAction::setAllowLanConnect),
                                 "switch_allow_lan"),
      .key = "row_allow_lan"}
      .build(look);
}

Element autoConnect(const SettingsState& s, const SettingsCtx& ctx, const Look& look) {
  return SettingsItemTile{.title = "打开泽卡罗后自动连接",
                          .subtitle = "将会自动选择上一次连接的节点，启动代理",
                          .trailing = switchTrailing(look, s.autoConnectOnOpen,
                                                     sends(ctx, SettingsAction::setAutoConnectOnOpen),
                                                     "switch_auto_connect"),
                          .key = "row_auto_connect"}
      .build(look);
}

// The subtitle is much longer than those of the neighbouring rows, so the row takes its height
// from its content and keeps 8 units between text and switch.
Element tunMode(const SettingsState& s, const SettingsCtx& ctx, const Look& look) {
  return SettingsItemTile{
      .title = "TUN增强模式",
      .subtitle = "创建虚拟网卡接管系统流量，适用于AI客户端、游戏、命令行工具等不支持手动设置代理的应用。需授予管理员权限。",
      .trailing = switchTrailing(look, s.enableTunMode, sends(ctx, SettingsAction::setEnableTunMode),
                                 "switch_tun", 8),
      .autoHeight = true,
      .key = "row_tun"}
      .build(look);
}

// The tap is sent whether or not log display is on; only the subtitle differs, so the handler of
// the action has to deal with both cases.
Element logEntry(const SettingsState& s, const SettingsCtx& ctx, const Look& look) {
  return SettingsItemTile{.title = "实时日志",
                          .subtitle = s.nodeLogEnabled ? "日志展示已开启，点击查看" : "日志展示已关闭",
                          .trailing = chevron(look),
                          .onTap = [ctx] { ctx.dispatch(A::tapViewLog()); },
                          .key = "row_log"}
      .build(look);
}

// The system case leaves the switch and shares the final return, so a value outside the listed
// ones also gets the "follow the system" label. There is no default branch, which lets a compiler
// warn when a mode is added without a label.
const char* themeModeLabel(shell::ThemeMode mode) {
  switch (mode) {
    case shell::ThemeMode::light: return "亮色模式";
    case shell::ThemeMode::dark: return "暗色模式";
    case shell::ThemeMode::system: break;
  }
  return "跟随系统";
}

// Shows the current mode in a small box whose tap opens a menu. The choice comes back through the
// navigator and leaves as an action; the label changes with the next build.
Element themeModeSelector(const SettingsState& s, const SettingsCtx& ctx, const Look& look) {
  // Copied by value because the tap handler runs long after the reference to the state may have
  // gone.
  const auto current = s.themeMode;
  auto open = [ctx, current] {
    std::vector<MenuItem> items;
    for (auto mode : {shell::ThemeMode::system, shell::ThemeMode::light, shell::ThemeMode::dark}) {
      items.push_back({.value = std::string(shell::themeModeName(mode)),
                       .label = themeModeLabel(mode),
                       .icon = mode == current ? "check" : ""});
    }
    // The navigator can be null, in which case the tap does nothing.
    auto* nav = ctx.navigator();
    if (!nav) return;
    // The anchor key has to stay the same as the key given to the box below, as that is how the
    // menu finds its place.
    auto pending = nav->showMenu(std::move(items), {.anchorKey = "theme_mode_box"});
    // The lambda captures nothing and receives the result and context as parameters. A coroutine
    // copies its parameters into its own frame, whereas captures would live in this temporary
    // lambda and be gone after the first suspension.
    ctx.spawn([](RouteResult pending, SettingsCtx ctx) -> Task<void> {
      const auto chosen = co_await pending.wait();
      // A menu closed without a choice gives no value. The page may also have been left while the
      // menu was open, so the mounted check has to come after the wait.
      if (!chosen || !chosen->is_string() || !ctx.mounted()) co_return;
      ctx.dispatch(A::selectThemeMode(chosen->get<std::string>()));
    }(pending, ctx), "settings.themeMenu");
  };
  Element box = container({.padding = Insets::symmetric(8, 4), .border = Border{look.divider, 1}, .radius = Corners::all(6)},
                          row({text(themeModeLabel(current), {.size = 12, .color = look.bodyLarge}), gap(2),
                               icon("down", 14, look.bodySmall)},
                              {.shrinkWrap = true}))
                    .withKey("theme_mode_box");
  // The handler sits on the box alone; a tap elsewhere in the row doesn't open the menu.
  return SettingsItemTile{.title = "外观模式", .trailing = button(std::move(box), open), .key = "row_theme"}.build(look);
}

Element openOnStart(const SettingsState& s, const SettingsCtx& ctx, const Look& look) {
  return SettingsItemTile{.title = "开机自动启动泽卡罗",
                          .subtitle = "登录 Windows 后自动启动应用",
                          .trailing = switchTrailing(look, s.openOnStart, sends(ctx, SettingsAction::setOpenOnStart),
                                                     "switch_open_on_start"),
                          .key = "row_open_on_start"}
      .build(look);
}

// Needs no page state, so it takes only the context; the whole row is the tap target and there is
// no trailing widget.
Element telegram(const SettingsCtx& ctx, const Look& look) {
  return SettingsItemTile{.title = "设置代理到 Telegram",
                          .subtitle = "将打开 Telegram 并设置泽卡罗的代理",
                          .onTap = [ctx] { ctx.dispatch(A::tapSetProxyToTelegram()); },
                          .key = "row_telegram"}
      .build(look);
}

Element copyHttpProxiesRow(const SettingsCtx& ctx, const Look& look) {
  return SettingsItemTile{.title = "复制终端HTTP代理命令",
                          .subtitle = "复制后在终端执行，方便运行命令时使用代理",
                          .trailing = accentLabel(look, "复制"),
                          .onTap = [ctx] { ctx.dispatch(A::tapCopyHttpProxies()); },
                          .key = "row_copy_http_proxies"}
      .build(look);
}


}  // namespace

// Assembles the screen from scratch for the given state, section by section in display order. Rows
// that depend on a condition are appended to their section's list before it is moved into the
// section.
Element buildSettingsView(const SettingsState& s, const SettingsCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  const Json mode = s.selectedProxyMode;
  // Anything but an integer is logged as mode 1, which avoids the exception that reading a null or
  // a string as int would throw.
  viewLog().log("重构: 连接设置: " + shell::ProxyMode::parseName(mode.is_number_integer() ? mode.get<int>() : 1));

  Elements sections;
  // The proxy-mode section is always hidden: the modes live on the node tab.
  sections.push_back(shell::settingsSection(look, "连接设置",
                             {customRulesEntry(s, ctx), allowLan(s, ctx, look), autoConnect(s, ctx, look),
                              tunMode(s, ctx, look), advancedNetworkRow(s, ctx), advancedConnectionOptionsRow(s, ctx),
                              logEntry(s, ctx, look)},
                             "section_connection"));
  Elements other{themeModeSelector(s, ctx, look), openOnStart(s, ctx, look), telegram(ctx, look),
                 copyHttpProxiesRow(ctx, look)};
  // Appended last, so the rows above keep their places whether or not the link is shown.
  if (s.subscribeLinkShown) {
    other.push_back(copySubscribeLinkRow(ctx));
  }
  sections.push_back(shell::settingsSection(look, "其他设置", std::move(other), "section_other"));
  // The developer section follows the stored setting.
  if (s.developerOptions != false) {
    Elements dev{editForcedApiUrlRow(s, ctx)};
    // These two rows need the account flag, while the debug tools below depend on the build alone.
    // A newer build without the flag therefore shows the address row and the debug row, but
    // neither of these.
    if (s.userIsDeveloper) {
      dev.push_back(netDiagnosticExportRow(s, ctx));
      dev.push_back(proxySoxConfigEntry(s, ctx));
    }
    if (s.devBuild) dev.push_back(debugToolsEntry(s, ctx));
    sections.push_back(shell::settingsSection(look, "开发者选项", std::move(dev), "section_developer"));
  }
  sections.push_back(gap(32));

  auto bar = shell::appBar(look, {.title = "连接设置", .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); }});
  // Every tap on the bar's title counts towards the developer options.
  Element tappableBar = std::move(bar).onTap([ctx] { ctx.dispatch(A::onLongPressTitle()); });
  return shell::pageScaffold(look, std::move(tappableBar),
                             list(std::move(sections), {.scrollbar = true}).withKey("settings_list"), "node_settings");
}

}  // namespace zvk::screens::settings
