// The troubleshooter's view: the bar, the summary card (text, progress,
// "重新检测") and the card of check rows, centred and at most 720 wide.
#include <algorithm>

#include "screens/node/diagnostics/diagnostics_page.h"
#include "screens/node/settings/settings_tile.h"
#include "shell/theme.h"
#include "shell/widgets/screen_pieces.h"

namespace zvk::screens::diagnostics {

using namespace ui;
using settings::SettingsItemTile;
using shell::Look;
using troubleshoot::DiagStatus;

namespace {

constexpr double kMaxWidth = 720;
// A card's margins and a tile's padding beside its content.
constexpr double kCardInset = 2 * 16;
constexpr double kTileInset = 15 + 10;

// The tile lays its title part at its own width; a row's content fills the tile.
Element filling(double width, Elements parts) {
  return container({.width = width}, column(std::move(parts), {.cross = Align::stretch, .shrinkWrap = true}));
}

Color toneOf(const Look& look, const CheckRow& row) {
  const auto& t = look.diagTones;
  if (row.advice) return t.advice;
  if (row.affected) return t.fault;
  switch (row.result.status) {
    case DiagStatus::normal: return t.normal;
    case DiagStatus::abnormal:
    case DiagStatus::timeout: return t.fault;
    case DiagStatus::running: return t.running;
    case DiagStatus::pending:
    case DiagStatus::skipped: break;
  }
  return t.waiting;
}

// No handler draws the button disabled.
Element filledButton(const Look& look, const std::string& label, std::function<void()> onTap, std::string key) {
  return button(text(label, {.size = 13, .weight = 600, .color = look.onAccent}), std::move(onTap),
                {.variant = ButtonStyle::Variant::filled, .fill = look.brandAccent, .radius = 8,
                 .minHeight = 34, .padding = Insets::symmetric(14, 7)})
      .withKey(std::move(key));
}

Element outlinedButton(const Look& look, const std::string& label, std::function<void()> onTap, std::string key) {
  return button(text(label, {.size = 13, .weight = 600, .color = look.brandAccent}), std::move(onTap),
                {.variant = ButtonStyle::Variant::outlined, .border = Border{look.brandAccent, 1}, .radius = 8,
                 .minHeight = 34, .padding = Insets::symmetric(14, 7)})
      .withKey(std::move(key));
}

Element summaryCard(const DiagnosticsState& s, const Look& look, const DiagCtx& ctx, double width) {
  const std::size_t total = s.run.rows.size();
  const double value = total == 0 ? 1.0 : static_cast<double>(s.run.completed) / static_cast<double>(total);
  const bool restartEnabled = !s.busy && !(s.run.checking() && s.run.current);
  std::function<void()> restart;
  if (restartEnabled) restart = [ctx] { ctx.dispatch(DiagnosticsAction::restart()); };
  Element body = filling(
      width,
      {text(summaryText(s), SettingsItemTile::titleStyle(look)).set("live", true).withKey("diagnostics_summary"),
       gap(12),
       progress({.ring = false, .value = value, .size = 6, .color = look.brandAccent, .track = look.divider})
           .tooltip("检测进度")
           .withKey("diagnostics_progress"),
       gap(8),
       row({expanded(text("已完成 " + std::to_string(s.run.completed) + " / " + std::to_string(total) + " 项",
                          {.size = 12, .color = look.bodySmall})),
            outlinedButton(look, "重新检测", std::move(restart), "diagnostics_restart")})});
  return SettingsItemTile{.titleWidget = std::move(body), .autoHeight = true, .key = "diagnostics_summary_tile"}.build(
      look);
}

Element checkTile(const DiagnosticsState& s, const CheckRow& row, const Look& look, const DiagCtx& ctx, double width) {
  const bool idle = s.idle();
  const auto& r = row.result;
  Elements parts{
      ui::row({expanded(text(row.title, SettingsItemTile::titleStyle(look))), gap(8),
               text(statusLabel(row), {.size = 12, .weight = 600, .color = toneOf(look, row)}).withKey("status_" + row.id)},
              {.cross = Align::start})};
  if (!r.conclusion.empty()) {
    parts.push_back(gap(6));
    parts.push_back(text(r.conclusion, {.size = 13, .color = look.bodyLarge}));
  }
  for (std::size_t i = 0; i < r.steps.size(); ++i) {
    parts.push_back(gap(4));
    parts.push_back(text(std::to_string(i + 1) + ". " + r.steps[i], {.size = 12, .color = look.bodySmall}));
  }
  if (auto it = s.messages.find(row.id); it != s.messages.end()) {
    parts.push_back(gap(6));
    parts.push_back(text(it->second, {.size = 12, .color = look.accentText}).set("live", true).withKey("message_" + row.id));
  }
  Elements buttons;
  const std::string id = row.id;
  auto when = [idle](std::function<void()> f) { return idle ? std::move(f) : std::function<void()>(); };
  if (r.guidanceRecheck) {
    auto tap = when([ctx, id] { ctx.dispatch(DiagnosticsAction::recheckAfterGuidance(id)); });
    buttons.push_back(r.fix ? outlinedButton(look, "已按步骤处理，复检", std::move(tap), "guided_" + id)
                            : filledButton(look, "已按步骤处理，复检", std::move(tap), "guided_" + id));
  }
  if (r.fix) {
    buttons.push_back(filledButton(look, r.fix->title, when([ctx, id] { ctx.dispatch(DiagnosticsAction::fix({id, false})); }),
                                   "fix_" + id));
  }
  if (row.undoable) {
    buttons.push_back(
        outlinedButton(look, "撤销", when([ctx, id] { ctx.dispatch(DiagnosticsAction::fix({id, true})); }), "undo_" + id));
  }
  if (!buttons.empty()) {
    parts.push_back(gap(10));
    parts.push_back(wrap(std::move(buttons), 8, 8));
  }
  return SettingsItemTile{.titleWidget = filling(width, std::move(parts)),
                          .autoHeight = true,
                          .key = "check_" + row.id}
      .build(look);
}

// Rows in one rounded card, a 1-px line between them.
Element rounded(const Look& look, Elements rows, const std::string& key) {
  Elements stacked;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) stacked.push_back(container({.height = 1, .fill = look.divider}));
    stacked.push_back(std::move(rows[i]));
  }
  return container({.margin = Insets{16, 12, 16, 0}, .radius = Corners::all(shell::corner::card), .shadow = look.cardShadow, .clip = true},
                   column(std::move(stacked), {.cross = Align::stretch, .shrinkWrap = true}))
      .withKey(key);
}

}  // namespace

Element buildDiagnosticsView(const DiagnosticsState& s, const DiagCtx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  // Centred, as wide as the window up to kMaxWidth.
  const double width = std::min(kMaxWidth, ctx.metrics() ? ctx.metrics()->width : kMaxWidth);
  const double inner = width - kCardInset - kTileInset;
  Elements checks;
  for (const auto& row : s.run.rows) checks.push_back(checkTile(s, row, look, ctx, inner));
  Element content = container(
      {.width = width},
      column({rounded(look, {summaryCard(s, look, ctx, inner)}, "diagnostics_summary_card"),
              rounded(look, std::move(checks), "diagnostics_checks"), gap(24)},
             {.cross = Align::stretch, .shrinkWrap = true}));
  // The back button is a back press: refused while busy, as the gesture is.
  Element bar = shell::appBar(look, {.title = "连接排障", .onBack = [ctx] {
                                       if (auto* nav = ctx.navigator()) nav->maybePop();
                                     }});
  Element body = scroll(row({std::move(content)}, {.main = Align::center, .cross = Align::start}), {.scrollbar = true})
                     .withKey("diagnostics_list");
  return shell::pageScaffold(look, std::move(bar), std::move(body), "node_diagnostics");
}

}  // namespace zvk::screens::diagnostics
