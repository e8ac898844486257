// The log page's view: the bar (pause, clear), the header card (level chips,
// copy, the display switch) and the card of lines.
#include "screens/node/log/log_canvas.h"
#include "screens/node/log/node_log_page.h"
#include "shell/routes/navigation.h"
#include "shell/widgets/screen_pieces.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;

namespace {

// The card's margins and padding beside the canvas.
constexpr double kCanvasInset = 2 * 16 + 2 * 8;

Element levelChip(const Look& look, const std::string& label, const std::string& level, bool selected,
                  const LogCtx& ctx) {
  return chip(label, [ctx, level] { ctx.dispatch(LogAction::setLevel(level)); },
              {.color = look.brandAccent, .selected = selected, .idleFill = look.card, .idleBorder = look.mutedGrey,
               .idleText = look.mutedGrey, .radius = 8})
      .withKey("level_" + level);
}

Element header(const LogState& s, const Look& look, const LogCtx& ctx) {
  const std::string shown = NodeLogPage::shownLevel(s);
  Elements items{text("日志级别", {.size = 13, .weight = 500, .color = look.bodyLarge})};
  for (const auto& [label, level] : {std::pair{"WARN", "warn"}, {"INFO", "info"}, {"DEBUG", "debug"}}) {
    items.push_back(levelChip(look, label, level, shown == level, ctx));
  }
  items.push_back(expanded(sizedBox({}, {})));
  items.push_back(iconButton("copy", [ctx] { ctx.dispatch(LogAction::copyLogs()); }, 18, look.bodyLarge, "复制日志")
                      .withKey("log_copy"));
  items.push_back(switchControl(s.enabled, [ctx](bool on) { ctx.dispatch(LogAction::setEnabled(on)); },
                                look.brandAccent)
                      .withKey("log_enabled"));
  return shell::card(look, row(std::move(items), {.gap = 8}), {.padding = Insets::symmetric(12, 8), .margin = {16, 12, 16, 8}});
}

Element lines(const LogState& s, const Look& look, const LogCtx& ctx) {
  if (s.lines->empty()) {
    return center(text(s.enabled ? "暂无日志" : "日志展示已关闭", {.size = 13, .color = look.mutedGrey}));
  }
  const double width = (ctx.metrics() ? ctx.metrics()->width : 480) - kCanvasInset;
  return LogCanvas::build(s.lines, s.dropped, look, LogLine::adaptiveFontSize(ctx.runtime()), width, s.scroll,
                          [ctx](std::string shown) { ctx.dispatch(LogAction::copyLine(std::move(shown))); });
}

}  // namespace

Element buildLogView(const LogState& s, const LogCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  std::vector<shell::AppBarAction> actions{
      s.paused ? shell::AppBarAction{"play", "继续", [ctx] { ctx.dispatch(LogAction::togglePause()); }, "log_pause"}
               : shell::AppBarAction{"pause", "暂停", [ctx] { ctx.dispatch(LogAction::togglePause()); }, "log_pause"},
      {"delete", "清空", [ctx] { ctx.dispatch(LogAction::clearLogs()); }, "log_clear"}};
  Element bar = shell::appBar(look, {.title = "实时日志",
                                     .onBack = [ctx] { shell::RouteNavigator::back(ctx.navigator()); },
                                     .actions = std::move(actions)});
  // The card of lines takes the rest of the screen and no more: the canvas scrolls inside it.
  Element linesCard = container({.minHeight = 0, .padding = Insets::all(8), .margin = {16, 0, 16, 16}, .fill = look.card,
                                 .radius = Corners::all(12), .shadow = look.cardShadow, .clip = true},
                                lines(s, look, ctx));
  Element body = column({header(s, look, ctx), expanded(std::move(linesCard))}, {.cross = Align::stretch});
  return shell::pageScaffold(look, std::move(bar), std::move(body), "node_log");
}

}  // namespace zvk::screens
