// The client identity values every request carries, computed by initEnvironment.
#include "api/api.h"
#include "api/identity/client_identity.h"
#include "core/async/spawn.h"
#include "core/log/logger.h"

namespace zvk::api {

Task<void> Api::initEnvironment() {
  try {
    auto executor = co_await asio::this_coro::executor;
    // The machine-GUID query runs while the User-Agent and device id are made.
    core::spawnDetached(executor, []() -> Task<void> { co_await WindowsClientInfo::getMachineGuidHash(); }());
    userAgent_ = co_await WindowsClientInfo::getUserAgent();
    deviceId_ = co_await WindowsClientInfo::getDeviceId();
    machineGuidHash_ = co_await WindowsClientInfo::getMachineGuidHash();
  } catch (const std::exception& e) {
    core::Logger::get("/common/Api").log(std::string("初始化环境失败: ") + e.what());
    throw std::runtime_error(std::string("API环境初始化失败: ") + e.what());
  }
}

std::vector<std::string> Api::ownDeviceIds() {
  if (deviceId_.empty()) return {};
  return {deviceId_};
}

}  // namespace zvk::api
