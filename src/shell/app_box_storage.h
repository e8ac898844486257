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

  // The tray's data repair: the whole store goes, and from the call on every
  // write of this run (settings, API data, rules) is dropped, so no save
  // brings the old data back before the next start.
  Task<void> clearForRepair();
  bool writesHeld() const { return writesHeld_; }

  Task<void> setString(std::string key, std::string value) override;
  Task<void> remove(std::string key) override;

 private:
  bool writesHeld_ = false;
};

class StorageFactory {
 public:
  // Not yet initialised.
  static std::shared_ptr<AppBoxStorage> createStorage();
};

}  // namespace zvk::shell
