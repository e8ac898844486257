// The application's static global state and its start-up below the screens.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "api/identity/build_identity.h"
#include "core/async/async.h"
#include "core/store/storage_health.h"
#include "core/util/json.h"
#include "shell/app_box_storage.h"

namespace zvk::shell {

// The package information of this build and the runner's "buildIdentity".
api::BuildIdentitySources startupBuildIdentitySources();

// The start-up steps that belong to other parts of the shell and the proxy
// service, in the order Global::init calls them. Each is a no-op until its
// owner installs it.
struct StartupSeams {
  // A new router with every route defined.
  std::function<void()> configureRoutes;
  // Where the build identity is read from.
  api::BuildIdentitySources buildIdentity = startupBuildIdentitySources();
  // The UI toolkit's debug printing goes silent.
  std::function<void()> silenceToolkitPrinting;
  // Global.loadStartupCache: the stored local data and API data.
  std::function<Task<void>()> loadStartupCache;
  // The command-line bridge starts answering its channel.
  std::function<void()> initCliBridge;
  // The timers' targets: 10 ms after start, 4300 ms after start, hourly.
  std::function<Task<void>()> initGlobalDataWithRaceProbe;
  std::function<Task<void>()> fetchAndUpdateApiUrl;  // null: the endpoint-list refresh of the API client
  std::function<Task<void>()> updateGlobalData;
};

class Global {
 public:
  // ---- local data and API data
  // The persisted local data map (selected node, proxy mode, API root, user, raw API answer).
  static inline Json localData = Json::object();
  static inline Json apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
  static inline Json enumData = Json::object();
  static inline Json imageTextData = Json::object();
  // The page links of the global data; replaced whenever the global data is loaded.
  static inline Json pageLinkData = Json::object();
  static inline Json uiVisibleData = Json::object();
  // The node groups of the API data (NodeGroupRecord maps); empty before the first load.
  static inline Json nodeGroupList = Json::array();
  static inline Json productGroupList = Json::array();
  static inline Json faqGroupList = Json::array();

  // ---- start-up results
  // "unknown" until start-up loads the build identity.
  static inline std::string appVersion = "unknown";
  // The application-wide store; null before start-up made it or when that failed.
  static inline std::shared_ptr<AppBoxStorage> storage;
  // After a store recovery at this start: its info with "platform" and "app_version"; else empty.
  static inline core::StorageRecoveryInfo storageRecoveryInfo;
  // Empty unless init failed: the error's text, "\n", where it came from.
  static inline std::string initErrorText;
  // A start that went on with less than usual; the splash shows the message once.
  static inline bool startupDegraded = false;
  static inline std::string startupDegradedMessage;

  // The local data a first start begins with.
  static Json defaultLocalData();

  // Start-up below the screens, once; true when the application may start.
  // Marks itself done only when it succeeded, so a failed start can be retried.
  static Task<bool> init();
  static void installStartup(StartupSeams seams);

  static Task<void> loadBuildIdentity();
  // Writes "settings"; a failure is logged only.
  static Task<void> saveSettings();
  // The local data without "apiRawData" as JSON under "settings"; throws on failure.
  static Task<void> saveSettingsData();
  static bool shouldShowGuidePage();
  static void setShowedGuidePage();
  static void markStartupDegradedRecovery(const std::string& message);

  // A new map from a raw JSON text: null gives an empty map; a text that is no
  // JSON object logs (scrubbed: raw answers carry tokens) and gives null. Never throws.
  static Json getApiBodyByRaw(const Json& raw);

  // Start-up steps, public for tests.
  static void muteLoggers();
  // Creates and opens the store; throws std::runtime_error "存储初始化失败: ..."
  // when no store at all can be had (open problems only make it run in memory).
  static Task<void> initStorage();
  // Loads the settings, stamps the start times and applies developer mode;
  // failures are logged and leave the defaults in place.
  static Task<void> initSettings();

  // Forgets the start-up state, the store and the seams (tests).
  static void resetForTests();
};

}  // namespace zvk::shell
