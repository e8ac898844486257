#include "shell/shell_services.h"

#include "api/roots/cloud_api.h"

#include "shell/global.h"
#include "shell/tray_menu.h"

namespace zvk::shell {

ShellServices& ShellServices::get() {
  static ShellServices services;
  return services;
}

void ShellServices::startUpdateGlobalData(ui::Runtime* runtime, bool isInit, std::string fields) {
  if (get().updateGlobalData) {
    get().updateGlobalData(isInit, fields);
    return;
  }
  auto run = [](bool init, std::string fields) -> Task<void> {
    co_await Global::updateGlobalData(init, {.fields = std::move(fields)});
  };
  if (runtime) runtime->spawn(run(isInit, std::move(fields)));
}

void ShellServices::updateTray(ui::Runtime* runtime) {
  if (get().updateTrayMenu) {
    get().updateTrayMenu();
    return;
  }
  auto rebuild = []() -> Task<void> {
    try {
      co_await DesktopTrayMenu::updateTrayMenu();
    } catch (const std::exception&) {
      // The next change rebuilds it again.
    }
  };
  if (runtime) runtime->spawn(rebuild());
}

void ShellServices::startRefreshApiUrls(ui::Runtime* runtime) {
  if (get().refreshApiUrls) {
    get().refreshApiUrls();
    return;
  }
  auto run = []() -> Task<void> { co_await api::CloudApi::fetchAndUpdateApiUrl(); };
  if (runtime) runtime->spawn(run(), "shell.refreshApiUrls");
}

Task<void> ShellServices::refresh(bool isInit) {
  if (get().refreshGlobalData) {
    co_await get().refreshGlobalData(isInit);
  } else {
    co_await Global::updateGlobalData(isInit);
  }
}

Task<bool> ShellServices::fetch(bool force, bool needDispatchCheckResult) {
  if (get().fetchGlobalData) co_return co_await get().fetchGlobalData(force, needDispatchCheckResult);
  GlobalDataUpdate options;
  options.needDispatchCheckResult = needDispatchCheckResult;
  co_return co_await Global::updateGlobalData(force, std::move(options));
}

Task<bool> ShellServices::race() {
  if (get().raceProbe) co_return co_await get().raceProbe();
  co_return co_await Global::triggerRaceProbeAndUpdate();
}

}  // namespace zvk::shell
