/*
 * Configures the base store for the application's box and puts a gate in front of its writes. Once
 * clearForRepair has closed the gate, setString and remove return without reaching the base class.
 * Nothing opens it again, so it stays closed for the life of the object.
 */
#include "shell/app_box_storage.h"

#include "core/fs/app_directories.h"
#include "core/log/logger.h"
#include "diag/storage_health_telemetry.h"

namespace zvk::shell {

namespace {

constexpr const char* kBoxName = "ZevkaroData";

// A failed copy is logged and goes no further, so it does not reach whoever runs the hook. The
// directory is taken by value because the coroutine may still need it after a suspension.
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

Task<void> AppBoxStorage::clearForRepair() {
  // Held before the clear is queued: a write after this call must not outlive it.
  writesHeld_ = true;
  co_await clear();
}

Task<void> AppBoxStorage::setString(std::string key, std::string value) {
  if (writesHeld_) co_return;
  co_await CoreBoxStorage::setString(std::move(key), std::move(value));
}

Task<void> AppBoxStorage::remove(std::string key) {
  if (writesHeld_) co_return;
  co_await CoreBoxStorage::remove(std::move(key));
}

std::shared_ptr<AppBoxStorage> StorageFactory::createStorage() { return std::make_shared<AppBoxStorage>(); }

}  // namespace zvk::shell
