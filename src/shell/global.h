// The application's static global state and its start-up steps.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/async/async.h"
#include "core/store/storage_health.h"
#include "core/util/json.h"
#include "shell/app_box_storage.h"

namespace zvk::shell {

class Global {
 public:
  // The application version: "unknown" until start-up loads the build identity.
  static inline std::string appVersion = "unknown";
  // The persisted local data map (selected node, proxy mode, API root, user, cached API data).
  static inline Json localData = Json::object();
  // The page links of the global data; replaced whenever the global data is loaded.
  static inline Json pageLinkData = Json::object();
  // The node groups of the API data (NodeGroupRecord maps); empty before the first load.
  static inline Json nodeGroupList = Json::array();

  // The application-wide store; null before start-up made it or when that failed.
  static inline std::shared_ptr<AppBoxStorage> storage;
  // The store's recovery info plus "platform".
  static inline core::StorageRecoveryInfo storageRecoveryInfo;
  // Notices for the user when start-up ran degraded.
  static inline std::vector<std::string> startupNotices;

  // A new map from a raw JSON text: null gives an empty map; a text that is no
  // JSON object logs and gives null. Never throws.
  static Json getApiBodyByRaw(const Json& raw);

  // Start-up, first step: every logger made from now on is muted.
  static void muteLoggers();
  // Creates and opens the store and binds the rules to it; throws
  // std::runtime_error "存储初始化失败: ..." when that fails (open problems do
  // not fail it: the store runs in memory).
  static Task<void> initStorage();
  // Loads the settings, stamps the start times and applies developer mode.
  // Failures are logged and leave the defaults in place.
  static Task<void> initSettings();

  // Forgets the store, its recovery info and the notices (tests).
  static void resetStorage();
};

}  // namespace zvk::shell
