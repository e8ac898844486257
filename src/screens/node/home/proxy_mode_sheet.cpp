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
#include "ui/nav/builder_page.h"

namespace zvk::screens::node {

using namespace ui;
using namespace std::chrono_literals;

namespace {

// What one opening of the sheet keeps: the marked mode, the rule count and
// whether the entry is gone (a pick and a scrim tap may both try to remove it).
struct SheetState {
  std::vector<ProxyModeEntry> table;
  int selected = 1;
  int ruleCount = 0;
  bool removed = false;
  std::function<void()> changed;
};

bool customRulesEnabled() {
  return !core::Settings::initialized() || core::Settings::getNode("nodeCustomRulesEnabled") != false;
}

Task<void> loadRulesCount(std::shared_ptr<SheetState> s, BuilderContext sheet) {
  const int count = co_await core::RuleStorage::getEnabledCount();
  if (!sheet.mounted()) co_return;
  s->ruleCount = count;
  sheet.rebuild();
}

int storedMode() {
  const Json& mode = appdata::AppData::selectedProxyModeValue();
  return mode.is_number_integer() ? mode.get<int>() : 1;
}

// A pick removes the sheet at once; the close mark plays its leaving motion.
void closeOnce(const std::shared_ptr<SheetState>& s, const BuilderContext& sheet, bool leave = false) {
  if (s->removed) return;
  s->removed = true;
  if (!sheet.mounted()) return;
  if (leave) {
    sheet.dismiss();
  } else {
    sheet.close();
  }
}

Task<void> pick(std::shared_ptr<SheetState> s, BuilderContext sheet, int mode) {
  // The mark moves first; the mode is applied a moment later, also when the
  // sheet was dismissed meanwhile.
  co_await core::Clock::current().sleep(150ms);
  const bool unchanged = co_await handleSettingsSetProxyMode(mode);
  if (!unchanged && s->changed) s->changed();
  closeOnce(s, sheet);
}

Element modeRow(const shell::Look& look, const std::shared_ptr<SheetState>& s, const ProxyModeEntry& e,
                const BuilderContext& sheet) {
  const bool selected = e.mode == s->selected;
  Elements title{text(shell::ProxyMode::parseName(e.mode),
                      {.size = 13, .weight = 600, .color = selected ? look.brandAccent : look.bodyLarge})};
  if (!e.nameTag.empty()) title.push_back(shell::StaticWidget::autoColorTextTag(e.nameTag));
  Elements lines{row(std::move(title), {.shrinkWrap = true}), gap(3),
                 text(e.description, {.size = 11, .color = look.mutedGrey})};
  const std::string hint =
      proxyModeHint(e.mode, selected, customRulesEnabled(), s->ruleCount,
                    core::Settings::initialized() && proxy::ProxyService::isTunModeActive());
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
                  positioned({.left = 0, .top = 0},
                             chosenMark(look)
                                 .withKey("mode_chosen_" + std::to_string(e.mode)))},
                 Align::stretch);
  }
  const int mode = e.mode;
  // The whole row takes the tap, its content left-aligned.
  return std::move(body)
      .onTap([s, sheet, mode] {
        s->selected = mode;
        sheet.rebuild();
        if (mode == 3) sheet.runtime()->spawn(loadRulesCount(s, sheet), "node.home.modeRules");
        sheet.runtime()->spawn(pick(s, sheet, mode), "node.home.pickMode");
      })
      .withKey("mode_" + std::to_string(mode));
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
  auto s = std::make_shared<SheetState>();
  s->table = proxyModeTable(proxy::SessionPorts::currentSocks5Port());
  s->selected = storedMode();
  s->changed = std::move(changed);
  auto started = std::make_shared<bool>(false);
  auto builder = [s, started](const BuilderContext& sheet) -> Element {
    if (!*started) {
      *started = true;
      sheet.runtime()->spawn(loadRulesCount(s, sheet), "node.home.modeRules");
    }
    const shell::Look& look = shell::UiTheme::of(sheet.runtime());
    Elements rows{padding({14, 12, 6, 4},
                          row({expanded(text("代理模式", {.size = 14, .weight = 700, .color = look.bodyLarge})),
                               iconButton("close", [s, sheet] { closeOnce(s, sheet, true); }, 18, look.mutedGrey, "关闭")
                                   .withKey("mode_close")}))};
    for (const auto& e : s->table) rows.push_back(modeRow(look, s, e, sheet));
    return container({.margin = Insets{10, 56, 10, 0}, .fill = look.card, .radius = Corners::all(shell::corner::card),
                      .shadow = look.cardShadow, .clip = true},
                     column(std::move(rows), {.cross = Align::stretch}))
        .withKey("proxy_mode_sheet");
  };
  // A dismissal slides and fades out in the opening's 260 ms; a pick removes it at once.
  nav.showTopSheet(builder,
                   {.barrier = shell::tone::topSheetScrim, .animation = "slideDown", .animationMs = 260, .leaveMs = 260});
}

}  // namespace zvk::screens::node
