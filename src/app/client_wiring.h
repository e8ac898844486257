// What the interactive client wires before its first connect: the connection
// state machine's loop and screen side, the proxy service's process table,
// and the tray menu over the proxy service and the window.
#pragma once

#include <functional>
#include <memory>

#include "ui/page/runtime.h"

namespace zvk::app {

struct ClientHooks {
  // The home scaffold has registered its page context.
  std::function<bool()> scaffoldMounted;
  // ScaffoldAction.switchingProxy and NodeAction.updateMainUI.
  std::function<void(bool switching)> switchingProxy;
  std::function<void()> updateNodeMainUi;
  // handleSettingsSetProxyMode with the scaffold's context.
  std::function<Task<void>(int mode)> setProxyMode;
  std::function<void()> openUserTab;
  // The unread message count; nullopt until the first application data.
  std::function<std::optional<std::int64_t>()> unreadCount;
};

// Installs the state machine's seams and the tray's; `exit` ends the application.
void installClient(ui::Runtime& runtime, ClientHooks hooks, std::function<void(int)> exit);
// Forgets what installClient installed (before the runtime goes).
void uninstallClient();

}  // namespace zvk::app
