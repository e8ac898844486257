// The application's store: the box "ZevkaroData" in the application-support
// directory, reporting to the storage-health telemetry, with the one-time copy
// of the box an earlier version kept in the documents directory.
#pragma once

#include <memory>

#include "core/store/core_box_storage.h"

namespace zvk::shell {

class AppBoxStorage : public core::CoreBoxStorage {
 public:
  AppBoxStorage();

  // The data repair: clears the box, and nothing is written again this run,
  // so a later save cannot bring back what was just cleared.
  Task<void> clearAndHold();
  bool held() const { return held_; }

  // While held, writes fail (StorageWriteError) and removals do nothing.
  Task<void> setString(std::string key, std::string value) override;
  Task<void> remove(std::string key) override;

 private:
  bool held_ = false;
};

class StorageFactory {
 public:
  // Not yet initialised.
  static std::shared_ptr<AppBoxStorage> createStorage();
};

}  // namespace zvk::shell
