// The rows the node settings screen stacks, on the shell's settings row.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "screens/node/settings/settings_page.h"
#include "shell/theme.h"
#include "shell/widgets/settings_tile.h"
#include "ui/element/widgets.h"

namespace zvk::screens::settings {

// The row and its pieces are the shell's (shell/widgets/settings_tile.h).
using shell::accentLabel;
using shell::chevron;
using shell::SettingsItemTile;
using shell::sheetHeader;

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
