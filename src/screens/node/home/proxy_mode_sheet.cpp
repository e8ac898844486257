#include "screens/node/home/proxy_mode_sheet.h"

#include <chrono>
#include <memory>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "proxy/proxy_service.h"
#include "proxy/session_ports.h"
#include "screens/node/home/node_item.h"
#include "screens/node/settings/proxy_mode.h"
#include "shell/node_labels.h"
#include "shell/theme.h"
#include "shell/widgets/static_widget.h"
#include "ui/page/page.h"

namespace zvk::screens::node {

using namespace ui;
using namespace std::chrono_literals;
namespace A = ProxyModeSheetAction;
using S = ProxyModeSheetState;
using Ctx = Context<S>;

namespace {

int storedMode() {
  const Json& mode = appdata::AppData::selectedProxyModeValue();
  return mode.is_number_integer() ? mode.get<int>() : 1;
}

Task<void> readFacts(Ctx ctx) {
  ProxyModeFacts facts;
  facts.customRulesEnabled =
      !core::Settings::initialized() || core::Settings::getNode("nodeCustomRulesEnabled") != false;
  facts.tunActive = core::Settings::initialized() && proxy::ProxyService::isTunModeActive();
  facts.ruleCount = co_await core::RuleStorage::getEnabledCount();
  if (ctx.mounted()) ctx.dispatch(A::factsRead(facts));
}

// The mode is applied a moment after the mark moved, also when the sheet was
// dismissed meanwhile; a pick removes the sheet at once (no leaving motion).
Task<void> applyPick(int mode, Ctx ctx, std::function<void()> changed) {
  co_await core::Clock::current().sleep(150ms);
  const bool unchanged = co_await handleSettingsSetProxyMode(mode);
  if (!unchanged && changed) changed();
  ctx.close();
}

Element modeRow(const shell::Look& look, const S& s, const ProxyModeEntry& e, const Ctx& ctx) {
  const bool selected = e.mode == s.selected;
  Elements title{text(shell::ProxyMode::parseName(e.mode),
                      {.size = 13, .weight = 600, .color = selected ? look.brandAccent : look.bodyLarge})};
  if (!e.nameTag.empty()) title.push_back(shell::StaticWidget::autoColorTextTag(e.nameTag));
  Elements lines{row(std::move(title), {.shrinkWrap = true}), gap(3),
                 text(e.description, {.size = 11, .color = look.mutedGrey})};
  const std::string hint = proxyModeHint(e.mode, selected, s.customRulesEnabled, s.ruleCount, s.tunActive);
  if (!hint.empty()) lines.push_back(gap(3)), lines.push_back(text(hint, {.size = 11, .color = look.brandAccent}));
  Element body = container(
      {.padding = Insets::symmetric(14, 10)},
      row({image(ImageSource::asset(e.imagePath),
                 {.width = 32, .height = 32,
                  .placeholder = container({.width = 32, .height = 32, .fill = withOpacity(look.brandAccent, 0.12),
                                            .radius = Corners::all(shell::corner::tile), .align = Align::center},
                                           icon(e.icon, 18, look.brandAccent))})
               .withKey("mode_image_" + std::to_string(e.mode)),
           gap(12), expanded(column(std::move(lines), {.cross = Align::start}))}));
  if (selected) {
    body = stack({std::move(body),
                  positioned({.left = 0, .top = 0}, chosenMark(look).withKey("mode_chosen_" + std::to_string(e.mode)))},
                 Align::stretch);
  }
  // The whole row takes the tap, its content left-aligned.
  return std::move(body)
      .onTap([ctx, mode = e.mode] { ctx.dispatch(A::pick(mode)); })
      .withKey("mode_" + std::to_string(e.mode));
}

Element sheetView(const S& s, const Ctx& ctx) {
  const shell::Look& look = shell::UiTheme::of(ctx.runtime());
  Elements rows{padding({14, 12, 6, 4},
                        row({expanded(text("代理模式", {.size = 14, .weight = 700, .color = look.bodyLarge})),
                             iconButton("close", [ctx] { ctx.dispatch(A::close()); }, 18, look.mutedGrey, "关闭")
                                 .withKey("mode_close")}))};
  for (const auto& e : s.table) rows.push_back(modeRow(look, s, e, ctx));
  return container({.margin = Insets{10, 56, 10, 0}, .fill = look.card, .radius = Corners::all(shell::corner::card),
                    .shadow = look.cardShadow, .clip = true},
                   column(std::move(rows), {.cross = Align::stretch}))
      .withKey("proxy_mode_sheet");
}

std::shared_ptr<const PageDef<S>> sheetDef(S initial, std::function<void()> changed) {
  auto def = std::make_shared<PageDef<S>>();
  def->initState = [initial = std::move(initial)](const Json&) { return initial; };
  def->reducer
      .on(A::pick,
          [](S s, int mode) {
            s.selected = mode;
            return s;
          })
      .on(A::factsRead, [](S s, const ProxyModeFacts& f) {
        s.ruleCount = f.ruleCount;
        s.customRulesEnabled = f.customRulesEnabled;
        s.tunActive = f.tunActive;
        return s;
      });
  def->effect.consume(lifecycle::init, [](const Action&, const Ctx& ctx) { ctx.spawn(readFacts(ctx), "node.home.modeRules"); })
      .then(A::pick,
            [changed = std::move(changed)](int mode, const Ctx& ctx) {
              if (mode == 3) ctx.spawn(readFacts(ctx), "node.home.modeRules");
              ctx.spawn(applyPick(mode, ctx, changed), "node.home.pickMode");
            })
      .consume(A::close, [](const Ctx& ctx) {
        if (auto* nav = ctx.navigator()) nav->dismiss(ctx.page().get());
      });
  def->view = [](const S& s, const Ctx& ctx, ViewService<S>&) { return sheetView(s, ctx); };
  return def;
}

}  // namespace

std::vector<ProxyModeEntry> proxyModeTable(int socks5Port) {
  return {{1, "推荐", "assets/images/smart_mode.png", "zap", "根据访问域名和IP规则国内外分流"},
          {3, "", "assets/images/global_mode.png", "globe", "所有流量都经过代理服务器，访问国内服务较慢"},
          {4, "", "assets/images/manual_mode.png", "network",
           "流量直连，仅开启代理服务，HTTP/SOCKS5端口 " + std::to_string(socks5Port)}};
}

std::string proxyModeHint(int mode, bool selected, bool customRulesEnabled, int ruleCount, bool tunActive) {
  if (!selected) return {};
  if (mode == 3 && customRulesEnabled && ruleCount > 0)
    return "检测到" + std::to_string(ruleCount) + "条自定义规则，将优先匹配流量";
  if (mode == 4 && tunActive) return "手动代理时，TUN增强模式不会生效";
  return {};
}

void showProxyModeTopSheet(RouteNavigator& nav, std::function<void()> changed) {
  S initial;
  initial.table = proxyModeTable(proxy::SessionPorts::currentSocks5Port());
  initial.selected = storedMode();
  // A dismissal slides and fades out in the opening's 260 ms; a pick removes it at once.
  nav.showOverlay(EntryKind::topSheet, pageFactory<S>(sheetDef(std::move(initial), std::move(changed)))(Json::object()),
                  {.barrier = shell::tone::topSheetScrim, .animation = "slideDown", .animationMs = 260, .leaveMs = 260});
}

}  // namespace zvk::screens::node
