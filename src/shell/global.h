// The application's static global state and its start-up below the screens.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "api/identity/build_identity.h"
#include "appdata/app_data.h"
#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/store/storage_health.h"
#include "core/util/json.h"
#include "psox/exit/windows_network_stall.h"
#include "shell/app_box_storage.h"
#include "shell/scaffold_context.h"
#include "ui/element/controllers.h"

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
  // The stored local data and API data; null: Global::loadStartupCache.
  std::function<Task<void>()> loadStartupCache;
  // The network-stall monitor's random source; null: its secure one.
  psox::WindowsNetworkStall::Random networkStallRandom;
  // The command-line bridge starts answering its channel.
  std::function<void()> initCliBridge;
  // The timers' targets: 10 ms after start, 4300 ms after start, hourly. Null:
  // the first global-data fetch with its endpoint race, the endpoint-list
  // refresh of the API client, the global-data update.
  std::function<Task<void>()> initGlobalDataWithRaceProbe;
  std::function<Task<void>()> fetchAndUpdateApiUrl;
  std::function<Task<void>()> updateGlobalData;
};

// Told after every applied answer; screens and the tray listen.
class GlobalDataChanges : public ui::Listenable {
 public:
  using ui::Listenable::notify;
};

// Options of Global::updateGlobalData.
struct GlobalDataUpdate {
  // Null: the registered scaffold context.
  std::shared_ptr<ScaffoldContext> ctx;
  // "ALL", a comma-separated field list, or empty for the refresh policy.
  std::string fields;
  bool needDispatchCheckResult = true;
  std::optional<core::CancelToken> cancelToken;
  std::function<void()> onUpdated;
};

// The data itself is AppData's (below the API and the proxy); Global fills it
// at start-up and on every update.
class Global : public appdata::AppData {
 public:
  // ---- API data cache (global_data*.cpp)
  // The data fields kept under "apiHot"; every other field not starting with "_" goes to "apiCold".
  static const std::vector<std::string>& hotFields();
  // Fields a stored non-empty value is never overwritten by an empty one.
  static const std::vector<std::string>& protectedFields();
  // The home scaffold's page context while it is mounted.
  static inline std::weak_ptr<ScaffoldContext> scaffoldContext;
  static GlobalDataChanges& dataChanges();

  // Fetches (or, within 120 s of the last network fetch, reuses) and applies the data.
  static Task<bool> updateGlobalData(bool isInit, GlobalDataUpdate options = {});
  // Decodes and applies one answer text; false when it did not decode or its code is not 0.
  static bool updateData(const Json& raw, bool isLocalData = false);
  // Distributes a decoded answer into the statics.
  static void loadGlobalData(const Json& answer);
  static bool isEmptyValue(const Json& value);
  // Persists "settings", "apiHot" and "apiCold"; failures are logged only.
  static Task<void> save();
  static Task<void> saveApiData();
  static Task<void> preserveProtectedFields(const std::string& key, Json& fresh);
  // The stored local data and API data, migrating the single-key layout.
  static Task<void> loadStartupCache();
  // The 10 ms start-up timer: the first fetch, with an endpoint race after 5 s (1 s for developers).
  static Task<void> initGlobalDataWithRaceProbe();
  static Task<bool> raceAndUpdate(core::CancelToken token);
  static Task<bool> triggerRaceProbeAndUpdate();
  // A new account from the server; the node and user pages reload.
  static Task<bool> renewAccount();

  // ---- start-up results
  // The application-wide store; null before start-up made it or when that failed.
  static inline std::shared_ptr<AppBoxStorage> storage;
  // After a store recovery at this start: its info with "platform" and "app_version"; else empty.
  static inline core::StorageRecoveryInfo storageRecoveryInfo;
  // Empty unless init failed: the error's text, "\n", where it came from.
  static inline std::string initErrorText;
  // A start that went on with less than usual; the splash shows the message once.
  static inline bool startupDegraded = false;
  static inline std::string startupDegradedMessage;

  // Start-up below the screens, once; true when the application may start.
  // Marks itself done only when it succeeded, so a failed start can be retried.
  static Task<bool> init();
  static void installStartup(StartupSeams seams);
  // Hands the updates and the settings save to the code below the shell
  // (appdata::DataUpdates); init does it first.
  static void installDataUpdates();

  static Task<void> loadBuildIdentity();
  // Writes "settings"; a failure is logged only.
  static Task<void> saveSettings();
  // The local data without "apiRawData" as JSON under "settings"; throws on failure.
  static Task<void> saveSettingsData();
  static bool shouldShowGuidePage();
  static void setShowedGuidePage();
  static void markStartupDegradedRecovery(const std::string& message);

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
  // Forgets the API data and the fetch bookkeeping (tests).
  static void resetDataForTests();
};

}  // namespace zvk::shell
