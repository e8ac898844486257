#include "shell/widgets/screen_pieces.h"

namespace zvk::shell {

using namespace ui;

namespace {
constexpr double kRowHeight = 52;
constexpr double kIconSize = 18;
}  // namespace

Element appBar(const Look& look, AppBarOptions o) {
  Elements layers;
  layers.push_back(center(text(o.title, {.size = 17, .weight = 600, .color = look.appBarForeground, .maxLines = 1,
                                         .ellipsis = true})
                              .withKey("app_bar_title")));
  if (o.onBack) {
    layers.push_back(positioned({.left = 0, .top = 0, .bottom = 0},
                                center(iconButton("back", std::move(o.onBack), 22, look.appBarForeground, "返回")
                                           .withKey("app_bar_back"))));
  }
  if (!o.actions.empty()) {
    Elements buttons;
    for (auto& a : o.actions) {
      Element b = a.label.empty() ? iconButton(a.icon, std::move(a.onTap), 20, look.appBarForeground, a.tooltip)
                                  : textButton(a.label, std::move(a.onTap), {.size = 14, .color = a.color.value_or(look.brandAccent)});
      if (!a.key.empty()) b.withKey(a.key);
      buttons.push_back(std::move(b));
    }
    layers.push_back(positioned({.top = 0, .right = 0, .bottom = 0},
                                center(row(std::move(buttons), {.gap = 4, .shrinkWrap = true}))));
  }
  if (o.trailing) layers.push_back(positioned({.top = 0, .right = 0, .bottom = 0}, center(std::move(*o.trailing))));
  // The title's layer fills the bar, so it sits in the middle.
  return container({.height = 52, .padding = Insets::symmetric(8, 0), .fill = look.appBarBackground},
                   expanded(stack(std::move(layers), Align::stretch)))
      .withKey("app_bar");
}

Element pageScaffold(const Look& look, Element bar, Element body, std::string key) {
  Element page = container({.fill = look.scaffoldBackground},
                           expanded(column({std::move(bar), expanded(std::move(body))}, {.cross = Align::stretch})));
  if (!key.empty()) page.withKey(std::move(key));
  return page;
}

Element card(const Look& look, Element child, CardOptions o) {
  return container({.padding = o.padding, .margin = o.margin, .fill = look.card, .radius = Corners::all(o.radius),
                    .shadow = look.cardShadow},
                   std::move(child));
}

Element sectionHeader(const Look& look, const std::string& title) {
  return padding({20, 14, 16, 8}, text(title, {.size = 13, .weight = 600, .color = look.titleMedium}));
}

MenuRow settingSwitch(const Look& look, std::string label, bool value, std::function<void(bool)> onChanged,
                      std::string key) {
  MenuRow r;
  r.label = std::move(label);
  r.trailing = switchControl(value, std::move(onChanged), look.brandAccent);
  r.key = std::move(key);
  return r;
}

MenuRow settingValue(const Look& look, std::string label, const std::string& value, std::function<void()> onTap,
                     std::string key) {
  MenuRow r;
  r.label = std::move(label);
  r.trailing = row({text(value, {.size = 14, .color = look.bodySmall, .maxLines = 1, .ellipsis = true}), gap(4),
                    icon("forward", 16, look.trailingIcon)},
                   {.shrinkWrap = true});
  r.onTap = std::move(onTap);
  r.key = std::move(key);
  return r;
}

Element menuGroup(const Look& look, std::vector<MenuRow> rows) {
  Elements items;
  for (auto& r : rows) {
    // The divider starts under the label, past the icon.
    if (!items.empty()) items.push_back(divider(look.divider, 0.6, Insets{r.icon.empty() ? 16.0 : 46.0, 0, 0, 0}));
    Elements cells;
    if (!r.icon.empty()) cells.push_back(icon(r.icon, kIconSize, look.brandAccent)), cells.push_back(gap(12));
    cells.push_back(expanded(text(r.label, {.size = 15, .color = look.bodyLarge, .maxLines = 1, .ellipsis = true})));
    if (r.trailing) {
      cells.push_back(std::move(*r.trailing));
    } else if (r.onTap) {
      cells.push_back(icon("forward", 16, look.trailingIcon));
    }
    Element line = container({.height = kRowHeight, .padding = Insets::symmetric(16, 0), .fill = look.card,
                              .align = Align::center},
                             row(std::move(cells)));
    if (r.onTap) {
      auto tap = std::move(r.onTap);
      line.on(event::tap, [tap](const Json&) { tap(); });
    }
    if (!r.key.empty()) line.withKey(r.key);
    items.push_back(std::move(line));
  }
  return container({.margin = Insets::symmetric(16, 0), .radius = Corners::all(corner::group), .clip = true},
                   column(std::move(items), {.cross = Align::stretch}));
}

}  // namespace zvk::shell
