// What the screens of the shell call in the global-data cache, the account
// checker and the tray menu, which are built beside them. Each is a no-op until
// its owner installs it.
#pragma once

#include <functional>

#include "core/async/async.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

struct ShellServices {
  // Global.updateGlobalData, started without waiting (isInit: the first, uncached fetch).
  std::function<void(bool isInit)> updateGlobalData;
  // The same fetch, awaited (the empty notice's retry).
  std::function<Task<void>(bool isInit)> refreshGlobalData;
  // DesktopTrayMenu.updateTrayMenu.
  std::function<void()> updateTrayMenu;
  // Checker.checkAccountStatus, checkVipTime and checkCycleFlow for the window;
  // the last two answer false when the account may not be used.
  std::function<void(ui::Runtime*)> checkAccountStatus;
  std::function<bool(ui::Runtime*)> checkVipTime;
  std::function<bool(ui::Runtime*)> checkCycleFlow;

  static ShellServices& get();
  static void install(ShellServices services) { get() = std::move(services); }

  // The calls, each a no-op (or "usable") without its owner.
  static void startUpdateGlobalData(bool isInit) {
    if (get().updateGlobalData) get().updateGlobalData(isInit);
  }
  static void updateTray() {
    if (get().updateTrayMenu) get().updateTrayMenu();
  }
};

}  // namespace zvk::shell
