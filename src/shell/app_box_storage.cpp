#include "shell/app_box_storage.h"

#include "core/fs/app_directories.h"
#include "core/log/logger.h"
#include "diag/storage_health_telemetry.h"

namespace zvk::shell {

namespace {

constexpr const char* kBoxName = "ZevkaroData";

Task<void> migrateWindows(std::string targetDirectory) {
  try {
    co_await core::box::BoxWrites::migrateBoxFileIfNeeded(core::fs::FileSystem::system(), kBoxName,
                                                          core::fs::AppDirectories::documents(), targetDirectory);
  } catch (const std::exception& e) {
    core::Logger::get("/common/BoxStorage").log(std::string("旧版数据迁移已跳过: ") + e.what());
  }
}

core::CoreBoxStorageConfig appConfig() {
  return {
      .directory = []() -> Task<std::string> { co_return core::fs::AppDirectories::applicationSupport(); },
      .boxName = kBoxName,
      .healthSink = [](const core::StorageHealth& health) { diag::StorageHealthTelemetry::instance().record(health); },
      .migrationHook = migrateWindows,
  };
}

}  // namespace

AppBoxStorage::AppBoxStorage() : CoreBoxStorage(appConfig()) {}

std::shared_ptr<AppBoxStorage> StorageFactory::createStorage() { return std::make_shared<AppBoxStorage>(); }

}  // namespace zvk::shell
