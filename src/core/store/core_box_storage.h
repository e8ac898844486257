// The application's persistent key-value text store: StorageInterface over
// one box, every operation queued through the write layer.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/fs/file_system.h"
#include "core/store/box_writes.h"
#include "core/store/storage_health.h"
#include "core/store/storage_interface.h"

namespace zvk::core {

struct CoreBoxStorageConfig {
  // Where the box lives (asked when the store opens).
  box::BoxWrites::DirectoryLookup directory;
  std::string boxName;
  StorageHealthSink healthSink;
  // Runs before the first open when the box has no data file yet.
  box::BoxDisk::MigrationHook migrationHook;
  fs::FileSystem* fileSystem = nullptr;  // null: the real one
};

class CoreBoxStorage : public StorageInterface {
 public:
  explicit CoreBoxStorage(CoreBoxStorageConfig config);

  // Opens the store; never fails for open problems (it may run in memory after).
  Task<void> init();

  // Null before init and on any failure.
  Task<std::optional<std::string>> getString(std::string key) override;
  // Throws StorageWriteError before init and when the value was not stored.
  Task<void> setString(std::string key, std::string value) override;
  // Failures are swallowed.
  Task<void> remove(std::string key) override;
  Task<void> clear();

  bool isPersistent() const override;
  bool isEphemeralStorage() const;
  Task<bool> ensurePersistent();
  // A copy: empty after a clean open, else {"type": ...}.
  StorageRecoveryInfo storageRecoveryInfo() const;
  bool storageAutoRecovered() const { return !storageRecoveryInfo().empty(); }

  const std::shared_ptr<box::BoxWrites>& writes() const { return writes_; }
  const CoreBoxStorageConfig& config() const { return config_; }

 private:
  CoreBoxStorageConfig config_;
  std::shared_ptr<box::BoxWrites> writes_;
};

}  // namespace zvk::core
