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
};

class StorageFactory {
 public:
  // Not yet initialised.
  static std::shared_ptr<AppBoxStorage> createStorage();
};

}  // namespace zvk::shell
