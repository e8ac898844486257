#include "screens/node/settings/proxy_mode.h"

#include <chrono>
#include <string>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/log/logger.h"
#include "proxy/proxy_service.h"
#include "shell/global.h"

namespace zvk::screens {

namespace {

core::Logger& log() { return core::Logger::get("/node/home"); }

}  // namespace

Task<void> saveLocalDataLater() {
  co_await core::Clock::current().sleep(std::chrono::milliseconds(300));
  co_await shell::Global::saveSettings();
}

Task<bool> handleSettingsSetProxyMode(int mode) {
  if (mode < 1 || mode > 4) {
    log().log("代理模式无效: " + std::to_string(mode));
    co_return false;
  }
  if (mode == appdata::AppData::selectedProxyMode()) co_return true;
  appdata::AppData::selectProxyMode(mode);
  co_await saveLocalDataLater();
  co_await proxy::ProxyService::setProxyMode(mode);
  co_return false;
}

}  // namespace zvk::screens
