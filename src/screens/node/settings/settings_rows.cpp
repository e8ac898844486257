// Rows of the node settings screen with a little logic of their own: custom
// rules, the advanced connection options and their sheet, the subscription row,
// and the two predicates of the developer rows.
#include "core/util/tools.h"
#include "core/util/version.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/routes/navigation.h"
#include "shell/widgets/dialogs.h"

namespace zvk::screens::settings {

using namespace ui;
using shell::Look;
namespace A = SettingsAction;

bool isDevBuild(const std::string& published, const std::string& running) {
  if (published.empty()) return false;
  // Part by part, so 1.10 is newer than 1.9; a text that is not dotted numbers never counts.
  return core::versionOlder(published, running);
}

// ---- custom rules

std::string customRulesSubtitle(bool enabled, int count) {
  if (!enabled) return "已关闭，自定义规则不生效";
  if (count < 1) return "添加域名/IP分流规则，指定走代理、直连或拦截";
  return "已启用" + std::to_string(count) + "条，流量自上而下匹配";
}

Element customRulesEntry(const SettingsState& s, const SettingsCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  Element texts = column({text("自定义规则", SettingsItemTile::titleStyle(look)), gap(3),
                                 text(customRulesSubtitle(s.customRulesEnabled, s.customRulesCount),
                                      {.size = 11, .color = look.bodySmall})
                                     .withKey("custom_rules_subtitle")},
                                {.main = Align::center, .cross = Align::start})
                      .onTap([ctx] { ctx.dispatch(A::tapCustomRules()); })
                      .withKey("row_custom_rules");
  return container({.height = 55, .padding = Insets{15, 0, 10, 0}, .fill = look.card},
                   expanded(row({expanded(std::move(texts)), container({.width = 1, .height = 24, .fill = look.divider}), gap(8),
                        switchControl(s.customRulesEnabled,
                                      [ctx](bool v) { ctx.dispatch(SettingsAction::setCustomRulesEnabled(v)); },
                                      look.brandAccent)
                            .withKey("switch_custom_rules")})));
}

// ---- advanced connection options

namespace {

struct InfoGroup {
  std::string heading;
  Color color;
  std::vector<std::string> bullets;
  std::string paragraph;  // instead of bullets
};

Element bulletItem(const Look& look, const std::string& line) {
  return padding({0, 3, 0, 3}, text("·  " + line, {.size = 13, .color = look.bodyLarge, .lineHeight = 1.5}));
}

void showInfo(Runtime* runtime, const std::string& title, const std::string& paragraph, std::vector<InfoGroup> groups) {
  if (!runtime) return;
  const Look& look = shell::UiTheme::of(runtime);
  Elements body{text(paragraph, {.size = 13, .color = look.bodyLarge, .lineHeight = 1.5})};
  for (const auto& g : groups) {
    body.push_back(gap(12));
    body.push_back(text(g.heading, {.size = 14, .weight = 600, .color = g.color}));
    body.push_back(gap(4));
    if (!g.paragraph.empty()) body.push_back(text(g.paragraph, {.size = 13, .color = look.bodyLarge, .lineHeight = 1.5}));
    for (const auto& b : g.bullets) body.push_back(bulletItem(look, b));
  }
  shell::NoticeDialog::showInfoSheet(*runtime, title, {column(std::move(body), {.cross = Align::start})});
}

void showSelfHealInfo(Runtime* rt) {
  const Look& look = shell::UiTheme::of(rt);
  showInfo(rt, "连接自愈",
           "VPN 连接期间会进行轻量健康检查，并保存不含访问内容的异常摘要。开启自愈后，发现异常会尝试恢复连接、切换同节点入口，必要时重载连接；关闭自愈后只继续检查和记录，不执行这些自动修复。",
           {{.heading = "会影响我的 IP 吗？",
             .color = look.infoBlue,
             .paragraph = "不会。切换的只是入口 IP（你连接到节点的路径），出口 IP（对外访问的 IP）不变，不会导致频繁更换 IP。"}});
}

void showTfoInfo(Runtime* rt) {
  const Look& look = shell::UiTheme::of(rt);
  showInfo(rt, "TCP 快速打开(TFO)", "减少一次 TCP 握手，首次连接可节省约 100ms 延迟，打开网页、刷视频时响应更迅速。",
           {{.heading = "开启后有什么效果",
             .color = look.successGreen,
             .bullets = {"连接建立更快，开网页、加载内容时延迟更低", "日常使用几乎感受不到副作用，可以放心开着"}},
            {.heading = "与\"多路复用\"同时开启",
             .color = look.infoBlue,
             .bullets = {"两个都开没有冲突，可以一起使用", "开了多路复用之后，快速连接的加速效果会小一些，但也不会有负面影响"}}});
}

void showMuxInfo(Runtime* rt) {
  const Look& look = shell::UiTheme::of(rt);
  showInfo(rt, "多路复用(MUX)", "将多个连接合并到一条加密通道中传输，减少重复握手开销。",
           {{.heading = "适合开启",
             .color = look.successGreen,
             .bullets = {"浏览网页、刷社交媒体等大量短连接场景", "网络质量较好、丢包率低的线路"}},
            {.heading = "不建议开启",
             .color = look.alertRed,
             .bullets = {"网络环境较差、延迟高或容易断线的情况下", "如果开启后出现无法连接或断网，请关闭此选项"}}});
}

Element buildSwitchRow(const Look& look, const std::string& title, const std::string& subtitle, bool value,
                       std::function<void(bool)> onChanged, std::function<void()> onInfo, const std::string& key) {
  Elements head{text(title, {.size = 14, .weight = 500, .color = look.bodyLarge})};
  if (onInfo) head.push_back(padding({4, 0, 0, 0}, iconButton("info", std::move(onInfo), 16, look.bodySmall, "说明").withKey(key + "_info")));
  return padding({0, 8, 0, 8},
                 row({expanded(column({row(std::move(head), {.shrinkWrap = true}), gap(2),
                                       text(subtitle, {.size = 11, .color = look.bodySmall})},
                                      {.cross = Align::start})),
                      switchControl(value, std::move(onChanged), look.brandAccent).withKey(key)}));
}

void showAdvancedOptionsSheet(const SettingsState& s, const SettingsCtx& ctx) {
  auto* nav = ctx.navigator();
  if (!nav) return;
  Json local{{"selfHeal", s.selfHealEnabled}, {"tfo", s.enableTfo}, {"mux", s.enableMux}};
  auto* rt = ctx.runtime();
  nav->showBottomSheet(BuilderPage::make(
      [ctx, rt](const BuilderContext& b) {
        const Look& look = shell::UiTheme::of(rt);
        Json& l = *b.local();
        // A flip shows at once in the sheet, then goes to the page.
        auto flip = [ctx, b](const char* key, ui::ActionType<bool> action) {
          return [ctx, b, key, action](bool v) {
            if (Json* l = b.local()) (*l)[key] = v;
            b.rebuild();
            ctx.dispatch(action(v));
          };
        };
        return container(
            {.padding = Insets{20, 16, 20, 24}, .fill = look.dialogBackground},
            column({sheetHeader(look, "高级连接选项", [b] { b.close(); }), gap(8),
                    buildSwitchRow(look, "连接自愈", "允许异常时自动恢复连接", l.value("selfHeal", true),
                                   flip("selfHeal", SettingsAction::setSelfHealEnabled),
                                   [rt] { showSelfHealInfo(rt); }, "switch_self_heal"),
                    buildSwitchRow(look, "TCP 快速打开(TFO)", "减少新连接握手延迟，加快首包速度", l.value("tfo", true),
                                   flip("tfo", SettingsAction::setEnableTfo), [rt] { showTfoInfo(rt); },
                                   "switch_tfo"),
                    buildSwitchRow(look, "多路复用(MUX)", "提升短连接场景（如网页）的访问速度", l.value("mux", true),
                                   flip("mux", SettingsAction::setEnableMux), [rt] { showMuxInfo(rt); },
                                   "switch_mux")},
                   {.cross = Align::stretch}))
            .withKey("advanced_options_sheet");
      },
      std::move(local)));
}

}  // namespace

std::string advancedOptionsSubtitle(const SettingsState& s) {
  std::vector<std::string> on;
  if (s.selfHealEnabled) on.push_back("自愈");
  if (s.enableTfo) on.push_back("TFO");
  if (s.enableMux) on.push_back("MUX");
  if (on.empty()) return "连接自愈、TFO、多路复用等";
  std::string joined;
  for (const auto& w : on) joined += (joined.empty() ? "" : "、") + w;
  return "已开启: " + joined;
}

Element advancedConnectionOptionsRow(const SettingsState& s, const SettingsCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  return SettingsItemTile{.title = "高级连接选项",
                          .subtitle = advancedOptionsSubtitle(s),
                          .trailing = accentLabel(look, "编辑"),
                          .onTap = [s, ctx] { showAdvancedOptionsSheet(s, ctx); },
                          .key = "row_advanced_options"}
      .build(look);
}

// ---- subscription for other clients

Element copySubscribeLinkRow(const SettingsCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  return SettingsItemTile{.title = "第三方客户端订阅",
                          .subtitle = "支持Clash/Shadowrocket等兼容Trojan协议的客户端",
                          .trailing = chevron(look),
                          .onTap = [ctx] { shell::RouteNavigator::jump(ctx.navigator(), "/node/settings/subscribe"); },
                          .key = "row_subscribe"}
      .build(look);
}

}  // namespace zvk::screens::settings
