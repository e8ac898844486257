#include "shell/global.h"

#include "core/async/clock.h"
#include "core/log/logger.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"

namespace zvk::shell {

namespace {
constexpr const char* kTag = "/common/Global";
}

Json Global::getApiBodyByRaw(const Json& raw) {
  if (raw.is_null()) return Json::object();
  const std::string text = raw.is_string() ? raw.get<std::string>() : raw.dump();
  auto& log = core::Logger::get("/common/Global");
  try {
    auto parsed = Json::parse(text);
    if (!parsed.is_object()) {
      log.log(std::string("json解析结果非Map，实际类型：") + parsed.type_name());
      return Json();
    }
    return parsed;
  } catch (const std::exception& e) {
    log.log(std::string("json转对象异常：") + e.what() + "\n");
    log.log("异常原文：" + text);
    return Json();
  }
}

void Global::muteLoggers() { core::Logger::setGlobalMute(true); }

Task<void> Global::initStorage() {
  core::RuleStorage::bind([]() -> core::StorageInterface* { return storage.get(); },
                          []() -> const Json& { return nodeGroupList; });
  std::string failure;
  try {
    auto created = StorageFactory::createStorage();
    storage = created;
    co_await created->init();
    if (created->storageAutoRecovered()) {
      core::Logger::get(kTag).log("存储已重试或回退");
      if (created->isEphemeralStorage()) {
        startupNotices.push_back("本地存储暂不可用，本次设置可能无法保存。请检查剩余空间，完全退出其他实例后重开应用。");
      }
    }
    storageRecoveryInfo = created->storageRecoveryInfo();
    storageRecoveryInfo["platform"] = "windows";
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    storage.reset();
    throw std::runtime_error("存储初始化失败: " + failure);
  }
}

Task<void> Global::initSettings() {
  std::string failure;
  try {
    co_await core::Settings::init(storage);
    const auto now = core::Clock::current().wallMs();
    if (core::Settings::getSystem("globalInitTime") == 0) co_await core::Settings::setSystem("globalInitTime", now);
    co_await core::Settings::setSystem("currentInitTime", now);
    if (core::Settings::getSystem("developerOptions") == true) {
      core::Logger::setGlobalMute(false);
      core::Logger::unmuteAll();
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    core::Logger::get(kTag).log("系统设置初始化异常（已降级使用默认配置）: " + failure);
    startupNotices.push_back("系统设置初始化异常，已使用默认配置。");
  }
}

void Global::resetStorage() {
  storage.reset();
  storageRecoveryInfo.clear();
  startupNotices.clear();
}

}  // namespace zvk::shell
