// What the screens of the shell call in the global-data cache, the account
// checker and the tray menu, which are built beside them. Each is a no-op until
// its owner installs it.
#pragma once

#include <functional>
#include <string>

#include "core/async/async.h"
#include "ui/page/runtime.h"

namespace zvk::shell {

struct ShellServices {
  // Global::updateGlobalData, started without waiting (isInit: the first,
  // uncached fetch; fields: a comma list, "" for the default set); null: Global's own.
  std::function<void(bool isInit, const std::string& fields)> updateGlobalData;
  // The same fetch, awaited (the empty notice's retry); null: Global's own.
  std::function<Task<void>(bool isInit)> refreshGlobalData;
  // Global::updateGlobalData awaited with its answer (force: fetch now, not
  // the cached answer); null: Global's own.
  std::function<Task<bool>(bool force, bool needDispatchCheckResult)> fetchGlobalData;
  // Global::triggerRaceProbeAndUpdate; null: Global's own.
  std::function<Task<bool>()> raceProbe;
  // The tray's rebuild; null: DesktopTrayMenu::updateTrayMenu.
  std::function<void()> updateTrayMenu;
  // Destroys the main window, which ends the application; null: nothing.
  std::function<void()> destroyWindow;
  // The endpoint-list refresh from the remote manifests, not awaited; null:
  // CloudApi::fetchAndUpdateApiUrl on the window's loop.
  std::function<void()> refreshApiUrls;

  static ShellServices& get();
  static void install(ShellServices services) { get() = std::move(services); }

  // A non-initial refresh started on the window's loop.
  static void startUpdateGlobalData(ui::Runtime* runtime, bool isInit, std::string fields = {});
  static Task<void> refresh(bool isInit);
  static Task<bool> fetch(bool force, bool needDispatchCheckResult);
  static Task<bool> race();
  // Rebuilds the tray menu on the window's loop.
  static void updateTray(ui::Runtime* runtime);
  static void startRefreshApiUrls(ui::Runtime* runtime);
  static void closeWindow() {
    if (get().destroyWindow) get().destroyWindow();
  }
};

}  // namespace zvk::shell
