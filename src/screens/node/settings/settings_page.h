// The node settings page "/node/settings": connection switches, DNS and port,
// custom rules, theme, start on boot, the terminal and Telegram proxy, the
// subscription page for other clients and the developer tools. A switch that
// changes the core's configuration writes through at once and restarts a
// running core.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "shell/app_data_store.h"
#include "shell/theme.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::settings {

struct SettingsState {
  // The port when the page opened (the mode 4 text); the copy actions read the live one.
  int socks5ProxyPort = 10793;
  // "selectedProxyMode" of the local data; null when absent.
  Json selectedProxyMode;
  bool openOnStart = false;
  bool allowLanConnect = false;
  bool autoConnectOnOpen = false;
  bool enableTunMode = false;
  bool enableMux = true;
  bool enableTfo = true;
  bool selfHealEnabled = true;
  bool nodeLogEnabled = false;
  int titleLongPressCount = 1;
  // Shared by the copies: carries the forced API root from its sheet to the effect.
  std::shared_ptr<ui::TextController> forcedApiUrlFieldController = ui::TextController::make();
  // The custom rules row: its switch (as the user left it) and the enabled rules counted last.
  bool customRulesEnabled = true;
  int customRulesCount = 0;
  // The stored custom DNS and port (0: none) and the forced API root.
  std::string customDns;
  std::int64_t customMixedPort = 0;
  std::string forcedApiUrl;

  // From the app data store: this session's port, the theme, the
  // subscription row's flag and the developer rows' conditions.
  int sessionPort = 0;
  shell::ThemeMode themeMode = shell::ThemeMode::system;
  bool subscribeLinkShown = false;
  // Unknown before the settings are loaded: the developer section shows.
  std::optional<bool> developerOptions;
  bool userIsDeveloper = false;
  bool devBuild = false;
};

using SettingsCtx = ui::Context<SettingsState>;

namespace SettingsAction {
inline constexpr ui::ActionType<int> setProxyMode{"SettingsAction.setProxyMode"};
inline constexpr ui::ActionType<bool> setOpenOnStart{"SettingsAction.setOpenOnStart"};
inline constexpr ui::ActionType<bool> setAllowLanConnect{"SettingsAction.setAllowLanConnect"};
inline constexpr ui::ActionType<bool> setAutoConnectOnOpen{"SettingsAction.setAutoConnectOnOpen"};
inline constexpr ui::ActionType<bool> setEnableTunMode{"SettingsAction.setEnableTunMode"};
inline constexpr ui::ActionType<bool> setEnableMux{"SettingsAction.setEnableMux"};
inline constexpr ui::ActionType<bool> setEnableTfo{"SettingsAction.setEnableTfo"};
inline constexpr ui::ActionType<bool> setSelfHealEnabled{"SettingsAction.setSelfHealEnabled"};
inline constexpr ui::ActionType<bool> setCustomRulesEnabled{"SettingsAction.setCustomRulesEnabled"};
inline constexpr ui::ActionType<> tapSetProxyToTelegram{"SettingsAction.tapSetProxyToTelegram"};
inline constexpr ui::ActionType<> tapCopyHttpProxies{"SettingsAction.tapCopyHttpProxies"};
inline constexpr ui::ActionType<> tapCopySubscribeLink{"SettingsAction.tapCopySubscribeLink"};
inline constexpr ui::ActionType<> onLongPressTitle{"SettingsAction.onLongPressTitle"};
inline constexpr ui::ActionType<> onPressEditForcedApiUrl{"SettingsAction.onPressEditForcedApiUrl"};
inline constexpr ui::ActionType<> onTapSubmitForcedApiUrl{"SettingsAction.onTapSubmitForcedApiUrl"};
inline constexpr ui::ActionType<> tapViewLog{"SettingsAction.tapViewLog"};
// The page reads the stored settings again (its effect answers with settingsRead).
inline constexpr ui::ActionType<> onUpdateUi{"SettingsAction.onUpdateUi"};
// {"nodeLogEnabled", "customDns", "customMixedPort", "forcedApiUrl"} as stored.
inline constexpr ui::ActionType<Json> settingsRead{"SettingsAction.settingsRead"};
// A theme mode picked in the menu, by its stored name.
inline constexpr ui::ActionType<std::string> selectThemeMode{"SettingsAction.selectThemeMode"};
// The custom rules row: the rules screens were left, or the count was loaded.
inline constexpr ui::ActionType<> tapCustomRules{"SettingsAction.tapCustomRules"};
inline constexpr ui::ActionType<int> customRulesCounted{"SettingsAction.customRulesCounted"};
inline constexpr ui::ActionType<bool> customRulesReread{"SettingsAction.customRulesReread"};
// The mode the effect changed (not when it was already selected).
inline constexpr ui::ActionType<int> proxyModeChanged{"SettingsAction.proxyModeChanged"};
}  // namespace SettingsAction

class NodeSettingsPage {
 public:
  static std::shared_ptr<const ui::PageDef<SettingsState>> def();
  static ui::PagePtr make(const Json& params);
  static SettingsState initState();
  // What the page shows of the app data; nullopt when nothing changed.
  static std::optional<SettingsState> reduceData(const SettingsState& s, const shell::AppDataSnapshot& data);
  // The settings the page shows, as settingsRead carries them.
  static Json readStored();
};

// The page's parts, one file each.
void addSettingsEffects(ui::PageDef<SettingsState>& def);
ui::Element buildSettingsView(const SettingsState& s, const SettingsCtx& ctx);

// A boolean setting read as equal to true (absent or not a boolean: off) and
// as anything but false (absent or not a boolean: on).
bool isTrue(const Json& value);
bool notFalse(const Json& value);
// Settings as stored; null before the settings are loaded.
Json nodeSetting(const std::string& key);
Json systemSetting(const std::string& key);
// Writes through without waiting; a failed write is logged by the store.
void storeNodeSetting(ui::Runtime* runtime, std::string key, Json value);
void storeSystemSetting(ui::Runtime* runtime, std::string key, Json value);
// Connected or backgroundReload: a changed setting needs a restart of the core.
bool coreRunsForSettings();
// The restart rule: a full restart of a running core, not waited for.
void restartIfRunning(ui::Runtime* runtime);

}  // namespace zvk::screens::settings
