#include "screens/node/settings/proxy_mode.h"

#include <chrono>
#include <string>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"
#include "shell/app_data_store.h"
#include "shell/global.h"
#include "shell/home/scaffold_connection.h"

namespace zvk::screens {

namespace {

core::Logger& log() { return core::Logger::get("/node/settings/effect"); }

}  // namespace

Task<bool> handleSettingsSetProxyMode(int mode) {
  if (appdata::AppData::selectedProxyModeValue() == mode) co_return true;
  shell::AppDataStore::shared()->selectProxyMode(mode);
  const auto executor = co_await asio::this_coro::executor;
  // Every change has its own timer; each saves the local data of its moment.
  core::spawnDetached(executor, []() -> Task<void> {
    co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
    log().log("选择代理模式，保存: " + appdata::AppData::selectedProxyModeValue().dump());
    co_await shell::Global::saveSettings();
  }(), "settings.saveProxyMode");
  core::spawnDetached(executor, shell::ScaffoldConnection::get().setProxyMode(mode), "settings.setProxyMode");
  co_return false;
}

}  // namespace zvk::screens
