// The home screen's drawing: the selected tab, the bar and the round button.
#include "core/log/logger.h"
#include "shell/global.h"
#include "shell/home/scaffold_page.h"
#include "shell/theme.h"

namespace zvk::shell {

using namespace ui;

namespace {

// Each level is tested before it is read, because value() throws on anything but an object. A
// missing user, a wrong type or a non-string text all give "", which the button takes as no flow
// line.
std::string flowLeftText() {
  if (!Global::localData.is_object()) return {};
  const Json user = Global::localData.value("user", Json::object());
  const Json text = user.is_object() ? user.value("flow_cycle_left_text", Json()) : Json();
  return text.is_string() ? text.get<std::string>() : std::string();
}

// The image name serves twice: "home" selected becomes assets/images/tab-home-selected.png, and
// the same name picks the icon shown as its placeholder.
Element tabButton(const Context<ScaffoldState>& ctx, int index, const char* label, const char* image, bool selected,
                  const Look& look) {
  const Color color = selected ? look.accentText : look.tabIdleText;
  const std::string asset = std::string("assets/images/tab-") + image + (selected ? "-selected" : "") + ".png";
  auto picture = ui::image({ImageSource::asset(asset)}, {.width = 23, .height = 23, .placeholder = icon(image, 22, color)});
  auto content = column({picture, gap(3), text(label, {.size = 11, .weight = 500, .color = color})},
                        {.main = Align::center, .cross = Align::center});
  // The context and index are captured by value because the handler runs long after this call has
  // returned.
  return button(sizedBox(96, 64, center(content)),
                [ctx, index] { ctx.dispatch(ScaffoldAction::pressTabButton(index)); })
      .withKey(index == 0 ? "tab_nodes" : "tab_me");
}

Element connectButton(const ScaffoldState& s, const Context<ScaffoldState>& ctx, const Look& look) {
  const bool dark = look.dark;
  // Orange in the state stands for the theme's own accent, so it follows light and dark. Any other
  // colour, such as the connected green, is used as it is.
  const Color color = s.buttonColor == kButtonOrange ? look.connectAccent : s.buttonColor;
  const Color face = look.connectFace;
  Element content;
  if (s.isSwitchingProxy) {
    content = progress({.size = 22, .stroke = 2.5, .color = color});
  } else {
    Elements lines{text(s.buttonText, {.size = 12, .weight = 600, .color = color, .align = "center"})};
    const auto flow = flowLeftText();
    // The flow line is added only under a one-line label; a label that already breaks into lines
    // leaves it out.
    if (!flow.empty() && s.buttonText.find('\n') == std::string::npos) {
      lines.push_back(gap(2));
      lines.push_back(text("剩余" + flow, {.size = 10, .color = withOpacity(color, 0.85), .align = "center"}));
    }
    content = column(std::move(lines), {.main = Align::center, .cross = Align::center, .shrinkWrap = true});
  }
  // 5-px outline, and 6 px inside it a thin ring of the same colour.
  auto ring = container({.width = 68, .height = 68, .border = Border{withOpacity(color, 0.28), 2}, .circle = true,
                         .align = Align::center},
                        std::move(content));
  // The outline takes 5 px on each side, leaving 80 of the 90 px. The 68-px ring centred in that
  // leaves the gap of 6 px all round.
  auto face_ = container({.width = 90, .height = 90, .fill = face, .border = Border{color, 5}, .circle = true,
                          .shadow = Shadow{withOpacity(color, dark ? 0.35 : 0.3), 18, 0, 6}, .align = Align::center},
                         std::move(ring));
  // Stays empty while switching, which is what disables the button.
  std::function<void()> press;
  if (!s.isSwitchingProxy) {
    press = [ctx] {
      // Read at the moment of the press, not when drawing, so a selection changed since the last
      // repaint is the one sent.
      const Json node = Global::selectedNode();
      ctx.dispatch(ScaffoldAction::pressSwitchProxyButton(node));
    };
  }
  // Full opacity when disabled keeps the busy button from fading behind its spinner.
  return button(std::move(face_), std::move(press), {.circle = true, .disabledOpacity = 1}).withKey("connect_button");
}

}  // namespace

Element HomeScaffoldPage::view(const ScaffoldState& s, const Context<ScaffoldState>& ctx) {
  const Look& look = UiTheme::of(ctx.runtime());
  core::Logger::get("/home/scaffold/view").log(std::string("重构: 画板全局主页, isDark=") + (look.dark ? "true" : "false"));
  Element body = container({.fill = look.scaffoldBackground});
  // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
  // An index out of range or an empty tab leaves the plain background.
  if (s.selectedTab >= 0 && static_cast<std::size_t>(s.selectedTab) < s.tabs.size() && s.tabs[s.selectedTab]) {
    body = s.tabs[s.selectedTab]->build();
  }
  auto bar = bottomBar({tabButton(ctx, 0, "节点", "home", s.selectedTab == 0, look),
                        tabButton(ctx, 1, "我的", "me", s.selectedTab == 1, look)},
                       connectButton(s, ctx, look), {.fill = look.homeBar, .elevation = look.dark ? 2.0 : 0.0});
  return container({.fill = look.scaffoldBackground},
                   expanded(column({expanded(std::move(body)), std::move(bar)}, {.cross = Align::stretch})))
      .withKey("scaffold");
}

}  // namespace zvk::shell
