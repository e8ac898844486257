// What every pushed screen repeats, drawn in the window's look: the app bar,
// the page scaffold under it, cards, section headers and menu groups with
// their rows (plain, switch and value rows).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/theme.h"
#include "ui/element/widgets.h"

namespace zvk::shell {

struct AppBarAction {
  std::string icon;
  std::string tooltip;
  std::function<void()> onTap;
  std::string key;
  // A text button in the accent colour instead of the icon (no onTap: disabled).
  std::string label;
  // The label's colour when not the accent's (a grey disabled "确定").
  std::optional<ui::Color> color;
};

struct AppBarOptions {
  std::string title;
  // The back button, shown when given (RouteNavigator::back for a pushed screen).
  std::function<void()> onBack;
  std::vector<AppBarAction> actions;
  // An element of the screen's own at the right (the "mine" tab's bell), in place of actions.
  std::optional<ui::Element> trailing;
};

// 52 high: back at the left, the title centred, the actions at the right.
ui::Element appBar(const Look& look, AppBarOptions options);

// A pushed screen: the bar over the body, on the scaffold background.
ui::Element pageScaffold(const Look& look, ui::Element bar, ui::Element body, std::string key = {});

struct CardOptions {
  ui::Insets padding = ui::Insets::all(16);
  ui::Insets margin{16, 0, 16, 12};
  double radius = 14;
};
ui::Element card(const Look& look, ui::Element child, CardOptions options = {});

// The title over a group of rows.
ui::Element sectionHeader(const Look& look, const std::string& title);

// One row of a menu group: an icon (none: no icon), the label, what stands at
// the right (none: a chevron when the row is pressable) and the tap.
struct MenuRow {
  std::string icon;
  std::string label;
  std::optional<ui::Element> trailing;
  std::function<void()> onTap;
  std::string key;
};

// A setting that is on or off: the switch is the row's trailing part.
MenuRow settingSwitch(const Look& look, std::string label, bool value, std::function<void(bool)> onChanged,
                      std::string key = {});
// A setting shown by its value; the tap opens its chooser.
MenuRow settingValue(const Look& look, std::string label, const std::string& value, std::function<void()> onTap,
                     std::string key = {});

// Rows in one rounded card, a divider between each two.
ui::Element menuGroup(const Look& look, std::vector<MenuRow> rows);

}  // namespace zvk::shell
