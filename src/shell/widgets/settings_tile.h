// The settings row the node settings screen, its sheets and the troubleshooter
// are built from, the labels at a row's end, a sheet's header, and a section:
// a heading over a card of rows.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "shell/theme.h"
#include "ui/element/widgets.h"

namespace zvk::shell {

struct SettingsItemTile {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<ui::Element> trailing;
  std::optional<ui::Element> titleWidget;
  // false: exactly 55 high; true: at least 55, padded so that a long subtitle wraps.
  bool autoHeight = false;
  std::function<void()> onTap;
  std::string key;

  ui::Element build(const Look& look) const;
  // 13 pt, weight 600, in the body-large colour.
  static ui::TextStyle titleStyle(const Look& look);
};

// The orange label at a row's end ("编辑", "复制", "查看") and the grey chevron.
ui::Element accentLabel(const Look& look, const std::string& label);
ui::Element chevron(const Look& look);
// The sheets' header: the title and a close button.
ui::Element sheetHeader(const Look& look, const std::string& title, std::function<void()> onClose);
// A heading over a card of rows, each followed by the 1-px line that separates them.
ui::Element settingsSection(const Look& look, const std::string& heading, ui::Elements rows, const std::string& key);

}  // namespace zvk::shell
