// The context menu of the tray icon: the connection, node, mode and account at
// a glance, and connect, disconnect, mode switch, window, repair and exit.
// Every menu set gets fresh item ids, so a click the user made on a menu that
// has since been replaced names no item and is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/util/json.h"
#include "proxy/connection_state_machine.h"

namespace zvk::shell {

struct TrayMenuItem {
  std::int64_t id = 0;
  std::string key;  // empty for separators
  std::string type = "normal";  // "normal", "checkbox", "separator"
  std::string label;
  bool checked = false;
  bool disabled = false;

  // What the tray plug-in is given.
  Json toJson() const;
};

// What the full menu shows.
struct TrayMenuInputs {
  proxy::ProxyConnectionState state = proxy::ProxyConnectionState::disconnected;
  Json node = Json::object();  // the active node, {} when none
  Json mode;                   // localData "selectedProxyMode"
  Json user = Json::object();
  std::int64_t unreadCount = 0;
  std::string syncTime;  // the server time for display
};

// What the menu reads and calls of its neighbours; the app installs them.
struct TrayMenuSeams {
  std::function<proxy::ProxyConnectionState()> state;
  std::function<bool()> isTransitioning;
  // The node in use; nullopt when none.
  std::function<std::optional<Json>()> activeNode;
  // The unread message count; nullopt until the first application data.
  std::function<std::optional<std::int64_t>()> unreadCount;
  // Clears the manual-disconnect flag ("tray_connect") and connects.
  std::function<Task<void>()> connect;
  // A user stop.
  std::function<Task<void>()> disconnect;
  // Stores the mode and reloads a running core.
  std::function<Task<void>(int mode)> setProxyMode;
  std::function<bool()> scaffoldMounted;
  // ScaffoldAction.pressTabButton with 1.
  std::function<void()> openUserTab;
  std::function<void()> openMessages;
  // Clears the store and holds it; nothing when there is no store.
  std::function<bool()> clearStore;
  // The in-window notice after the repair.
  std::function<void(const std::string& text)> showNotice;
  // Brings the window to the front (WindowUtils::showWindowOnTop by default).
  std::function<Task<void>()> showWindow;
  // Ends the application (the main window is destroyed).
  std::function<void()> endApplication;
  // Runs work on the loop without waiting for it.
  std::function<void(Task<void>)> spawn;
};

class DesktopTrayMenu {
 public:
  static constexpr const char* kIconAsset = "assets/images/tray_icon.ico";
  static constexpr const char* kRepairNotice = "已清理数据，请退出后重新打开软件";
  static constexpr core::Clock::Ms kRebuildDelay{100};
  static constexpr core::Clock::Ms kExitDelay{310};

  static void install(TrayMenuSeams seams);

  // The icon and the first, minimal menu.
  static Task<void> initTrayMenu();
  // The full menu; nothing before the first application data.
  static Task<void> updateTrayMenu();
  // A click on an item of the menu currently set.
  static Task<void> handleTrayMenuItemClick(TrayMenuItem item);
  // A click as the plug-in reports it, by item id; an id of no current item is refused.
  static Task<bool> handleClickById(std::int64_t id);
  // The plug-in's icon and menu events: {"event": "mouseDown" | "rightMouseDown" |
  // "mouseUp" | "rightMouseUp" | "menuItemClick", "id": item id}.
  static void handleTrayEvent(const Json& event);

  static std::vector<TrayMenuItem> initialMenu();
  static std::vector<TrayMenuItem> fullMenu(const TrayMenuInputs& inputs);
  static const std::vector<TrayMenuItem>& currentMenu();
  static bool rebuilt();

  static void resetForTests();
};

}  // namespace zvk::shell
