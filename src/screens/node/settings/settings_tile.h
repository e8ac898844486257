// The settings row every row of the node settings screen, its sheets and the
// troubleshooter are built from, and the rows the screen stacks.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "screens/node/settings/settings_page.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"

namespace zvk::screens::settings {

struct SettingsItemTile {
  std::optional<std::string> title;
  std::optional<std::string> subtitle;
  std::optional<ui::Element> trailing;
  std::optional<ui::Element> titleWidget;
  // false: exactly 55 high; true: at least 55, padded so that a long subtitle wraps.
  bool autoHeight = false;
  std::function<void()> onTap;
  std::string key;

  ui::Element build(const shell::Look& look) const;
  // 13 pt, weight 600, in the body-large colour.
  static ui::TextStyle titleStyle(const shell::Look& look);
};

// The orange label at a row's end ("编辑", "复制", "查看") and the grey chevron.
ui::Element accentLabel(const shell::Look& look, const std::string& label);
ui::Element chevron(const shell::Look& look);
// The sheets' header: the title and a close button.
ui::Element sheetHeader(const shell::Look& look, const std::string& title, std::function<void()> onClose);

// Rows with sheets or pages of their own.
ui::Element customRulesEntry(const SettingsState& s, const SettingsCtx& ctx);
ui::Element advancedNetworkRow(const SettingsState& s, const SettingsCtx& ctx);
ui::Element advancedConnectionOptionsRow(const SettingsState& s, const SettingsCtx& ctx);
ui::Element editForcedApiUrlRow(const SettingsState& s, const SettingsCtx& ctx);
ui::Element netDiagnosticExportRow(const SettingsState& s, const SettingsCtx& ctx);
ui::Element proxySoxConfigEntry(const SettingsState& s, const SettingsCtx& ctx);
ui::Element debugToolsEntry(const SettingsState& s, const SettingsCtx& ctx);
ui::Element copySubscribeLinkRow(const SettingsCtx& ctx);

// This build (running) is newer than the version the service publishes (none: no).
bool isDevBuild(const std::string& published, const std::string& running);

}  // namespace zvk::screens::settings
