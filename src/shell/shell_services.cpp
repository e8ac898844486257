#include "shell/shell_services.h"

#include "shell/global.h"

namespace zvk::shell {

ShellServices& ShellServices::get() {
  static ShellServices services;
  return services;
}

void ShellServices::startUpdateGlobalData(ui::Runtime* runtime, bool isInit) {
  if (get().updateGlobalData) {
    get().updateGlobalData(isInit);
    return;
  }
  auto run = [](bool init) -> Task<void> { co_await Global::updateGlobalData(init); };
  if (runtime) runtime->spawn(run(isInit));
}

Task<void> ShellServices::refresh(bool isInit) {
  if (get().refreshGlobalData) {
    co_await get().refreshGlobalData(isInit);
  } else {
    co_await Global::updateGlobalData(isInit);
  }
}

}  // namespace zvk::shell
