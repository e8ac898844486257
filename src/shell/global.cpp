/*
 * Runs the app's start-up and saves its settings. Global::init loads the build identity, opens the
 * store, reads the settings, prepares the API environment, applies the cached data and at last
 * arms the timers, in that order. Trouble with the store or the API environment ends it with false
 * and initErrorText, while trouble with settings or local data only marks the run as degraded. The
 * outcome, the seams and the executor live in startup(), which later saves also use.
 */
#include "shell/global.h"

#include "api/api.h"
#include "api/roots/cloud_api.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/fs/path_text.h"
#include "core/log/logger.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "diag/net_diagnostic_log.h"
#include "api/telemetry/network_health_telemetry.h"
#include "appdata/data_updates.h"
#include "proxy/telemetry/connection_telemetry.h"
#include "runner/proxy_service_channel.h"
#include "shell/tools.h"

namespace zvk::shell {

namespace {

constexpr const char* kTag = "/common/Global";
constexpr int kDefaultMixedPort = 10793;

core::Logger& logger() { return core::Logger::get(kTag); }

struct StartupState {
  // Set only at the end of a successful init, so after a failure the next call goes through the
  // steps again.
  bool initialised = false;
  StartupSeams seams;
  // The loop start-up ran on: saves that nobody waits for go there.
  std::optional<asio::any_io_executor> executor;
};

StartupState& startup() {
  // Built on first use, so it does not depend on the order in which other files' globals are
  // constructed.
  static StartupState s;
  return s;
}

// A failed step, with the step it came from in place of a stack trace.
struct StepFailure : std::runtime_error {
  StepFailure(const std::string& message, std::string step) : std::runtime_error(message), step(std::move(step)) {}
  // Ends up in initErrorText, for example as "at Global.init (store)".
  std::string step;
};

// Seams may be left empty, and calling an empty std::function would throw.
void runNow(const std::function<void()>& step) {
  if (step) step();
}

// One timer callback: the target's failure is logged and never stops the timer.
Task<void> guarded(std::function<Task<void>()> target, std::string failureText) {
  try {
    if (target) co_await target();
  } catch (const std::exception& e) {
    logger().log(failureText + e.what());
  } catch (...) {
    logger().log(failureText + "unknown error");
  }
}

// Starts three detached coroutines: the first data load after 10 ms, the API address refresh after
// 4.3 s, and a data update every hour, the first one an hour from now. A seam that is set replaces
// the real call.
void armTimers(const asio::any_io_executor& executor, const StartupSeams& seams) {
  using std::chrono::milliseconds;
  auto first = seams.initGlobalDataWithRaceProbe;
  if (!first) first = [] { return Global::initGlobalDataWithRaceProbe(); };
  auto refresh = seams.fetchAndUpdateApiUrl;
  if (!refresh) refresh = []() -> Task<void> { co_await api::CloudApi::fetchAndUpdateApiUrl(); };
  auto hourly = seams.updateGlobalData;
  if (!hourly) hourly = []() -> Task<void> { co_await Global::updateGlobalData(false); };
  // The target is passed as a parameter, not captured. The lambda is a temporary that is gone
  // after this statement, and its captures with it, while parameters live in the coroutine's own
  // frame.
  core::spawnDetached(executor, [](std::function<Task<void>()> target) -> Task<void> {
    co_await core::Clock::current().sleep(milliseconds(10));
    co_await guarded(std::move(target), "初始化接口数据失败: ");
  }(std::move(first)));
  core::spawnDetached(executor, [](std::function<Task<void>()> target) -> Task<void> {
    co_await core::Clock::current().sleep(milliseconds(4300));
    co_await guarded(std::move(target), "云端API更新失败: ");
  }(std::move(refresh)));
  core::spawnDetached(executor, [](std::function<Task<void>()> target) -> Task<void> {
    // Never cancelled: it lives as long as the process.
    while (co_await core::Clock::current().sleep(std::chrono::hours(1))) {
      logger().log("定期更新数据");
      // Passed by copy because the next round needs it again. The next hour starts only when this
      // update has ended, so two hourly updates never overlap.
      co_await guarded(target, "定期更新数据失败: ");
    }
  }(std::move(hourly)));
}

// The legacy "socks5ProxyPort" becomes the custom mixed port once, then goes.
Task<void> migrateLegacyPort() {
  try {
    const Json legacy =
        Global::localData.is_object() ? Global::localData.value("socks5ProxyPort", Json()) : Json();
    if (legacy.is_number_integer()) {
      const auto port = legacy.get<std::int64_t>();
      const Json custom = core::Settings::getNode("nodeCustomMixedPort");
      const bool customUnset = custom.is_null() || custom == 0;
      // A port already chosen by the user wins, and null or 0 counts as not chosen. With none
      // chosen, 7890 is carried over, while the default 10793, 80 and 70000 are not.
      if (port != kDefaultMixedPort && port >= 1024 && port <= 65535 && customUnset) {
        co_await core::Settings::setNode("nodeCustomMixedPort", port);
        logger().log("迁移旧 socks5ProxyPort=" + std::to_string(port) + " → nodeCustomMixedPort");
      }
    }
    // The old key goes even when its value was not carried over. If storing the new port throws,
    // this is skipped and the old key stays for the next start.
    if (Global::localData.is_object() && Global::localData.contains("socks5ProxyPort")) {
      Global::localData.erase("socks5ProxyPort");
      co_await Global::saveSettings();
    }
  } catch (const std::exception& e) {
    logger().log(std::string("socks5ProxyPort 迁移异常（忽略）: ") + e.what());
  }
}

Task<void> initNetDiagnosticLog() {
  try {
    // Registered as a callback, so the addresses are read when it runs and not fixed at start-up.
    // Of the user agent only its presence is noted.
    diag::NetDiagnosticLog::setEnvironmentSource([](std::vector<std::string>& items) {
      items.push_back("apiRootUrl=" + api::Api::getApiRootUrl());
      items.push_back("defaultUrl=" + api::Api::builtInDefaultRoot());
      if (const auto forced = api::Api::forcedApiUrl(); !forced.empty()) items.push_back("forcedApiUrl=" + forced);
      if (const auto& session = api::Api::runtimeApiRootUrl(); !session.empty()) items.push_back("sessionApiUrl=" + session);
      items.push_back(std::string("userAgentSet=") + (api::Api::userAgent().empty() ? "false" : "true"));
    });
    diag::NetDiagnosticLog::init(core::fs::pathOf(windowsRunDirectory()) / "ui_net_diag.txt");
  } catch (const std::exception& e) {
    core::Logger::get("/common/NetDiagnosticLog").log(std::string("初始化网络诊断日志失败: ") + e.what());
  }
  // Nothing is awaited here; this statement is what makes the function a coroutine that returns a
  // finished task.
  co_return;
}

}  // namespace

api::BuildIdentitySources startupBuildIdentitySources() {
  auto sources = api::BuildIdentitySources::standIn();
  sources.runnerIdentity = []() -> Task<Json> {
    // A failed, missing or late answer reads as an empty map.
    const auto answer = co_await runner::ProxyServiceChannel().buildIdentity();
    co_return answer.mapOrEmpty();
  };
  return sources;
}

// Call it before init, which works on its own copy of the seams. The build identity sources are
// the exception: loadBuildIdentity reads them from startup().
void Global::installStartup(StartupSeams seams) { startup().seams = std::move(seams); }

// Gives the appdata side its way back into Global: updating, applying raw data and the two kinds
// of save. init calls it before any step that could load data.
void Global::installDataUpdates() {
  appdata::DataUpdates::install({
      .update = [](bool isInit, appdata::DataUpdateRequest request) -> Task<bool> {
        GlobalDataUpdate options;
        options.fields = std::move(request.fields);
        options.needDispatchCheckResult = request.needDispatchCheckResult;
        co_return co_await updateGlobalData(isInit, std::move(options));
      },
      .apply = [](const Json& raw) { return updateData(raw); },
      .saveSettings = [] { return saveSettings(); },
      .saveSettingsData = [] { return saveSettingsData(); },
  });
}

Task<bool> Global::init() {
  initErrorText.clear();
  startupDegraded = false;
  startupDegradedMessage.clear();
  if (startup().initialised) co_return true;
  installDataUpdates();
  // Kept for work started later outside a coroutine, such as the save in setShowedGuidePage.
  startup().executor = co_await asio::this_coro::executor;
  const StartupSeams seams = startup().seams;
  std::string failure;
  std::string step;
  try {
    runNow(seams.configureRoutes);
    // Logging starts muted; initSettings lifts this when the developer option is on.
    muteLoggers();
    co_await loadBuildIdentity();
    co_await initStorage();
    // Before the cached answer is applied: its account sync already needs both.
    api::NetworkHealthTelemetry::bind(*startup().executor, seams.networkStallRandom);
    proxy::ConnectionTelemetry::bind(*startup().executor, storage);
    runNow(seams.silenceToolkitPrinting);
    co_await initSettings();
    // Needs both earlier steps: initStorage fills the map and loadBuildIdentity sets the version.
    if (!storageRecoveryInfo.empty()) storageRecoveryInfo["app_version"] = appVersion;
    try {
      co_await api::Api::initEnvironment();
    } catch (const std::exception& e) {
      // rfind from position 0 tests for a prefix, so a message that already starts with it does
      // not get it twice.
      const std::string text = e.what();
      // The API client already says what failed.
      throw StepFailure(text.rfind("API环境初始化失败: ", 0) == 0 ? text : "API环境初始化失败: " + text, "api_environment");
    }
    std::string localFailure;
    try {
      // Defaults go in before the cached data is loaded, so the steps below find a filled object.
      if (!localData.is_object() || localData.empty()) localData = defaultLocalData();
      if (seams.loadStartupCache) {
        co_await seams.loadStartupCache();
      } else {
        co_await loadStartupCache();
      }
      // Comes after the cache step and is skipped when that throws, as control then goes straight
      // to the handler below.
      co_await migrateLegacyPort();
    } catch (const std::exception& e) {
      localFailure = e.what();
    }
    if (!localFailure.empty()) {
      logger().log("本地数据加载失败（已降级继续启动）: " + localFailure);
      markStartupDegradedRecovery("检测到本地缓存异常，已进入恢复模式，可在开发者模式检查API链接。");
    }
    co_await initNetDiagnosticLog();
    runNow(seams.initCliBridge);
    // Armed after every step that can fail, so a failed init that is tried again does not leave a
    // second set of timers running.
    armTimers(*startup().executor, seams);
    startup().initialised = true;
    co_return true;
  } catch (const StepFailure& e) {
    failure = e.what();
    step = e.step;
  } catch (const std::exception& e) {
    failure = e.what();
    step = "init";
  } catch (...) {
    failure = "unknown error";
    step = "init";
  }
  initErrorText = failure + "\n" + "at Global.init (" + step + ")";
  logger().log("初始化失败: " + initErrorText);
  co_return false;
}

Task<void> Global::loadBuildIdentity() {
  // An identity that is already set is kept, so a repeated init does not load it again.
  if (api::BuildIdentity::current()) co_return;
  auto identity = co_await api::BuildIdentity::load(startup().seams.buildIdentity);
  // Read before the identity is moved from in the next statement.
  appVersion = identity.version;
  api::BuildIdentity::setCurrent(std::move(identity));
}

// Logs a failed save and carries on, for callers that can do nothing about it. Use
// saveSettingsData where the failure must be seen.
Task<void> Global::saveSettings() {
  std::string failure;
  try {
    co_await saveSettingsData();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty()) {
    logger().log("设置数据已保存到本地.");
  } else {
    logger().log("设置数据持久化失败（已忽略，不影响当前运行）: " + failure);
  }
}

// Writes localData under "settings" and throws when there is no store. The raw API answer is left
// out of the copy; a localData that is not an object is stored as "{}".
Task<void> Global::saveSettingsData() {
  if (!storage) throw std::runtime_error("store is not initialised");
  Json copy = Json::object();
  if (localData.is_object()) {
    for (const auto& [key, value] : localData.items()) {
      if (key != "apiRawData") copy[key] = value;
    }
  }
  co_await storage->setString("settings", copy.dump());
}

// The key carries the version, for example "showGuidePageV1.2.3", so each version has its own
// answer. A missing key reads as null and means no guide page.
bool Global::shouldShowGuidePage() {
  return localData.is_object() && localData.value("showGuidePageV" + appVersion, Json()) == true;
}

void Global::setShowedGuidePage() {
  if (!localData.is_object()) localData = Json::object();
  localData["showGuidePageV" + appVersion] = false;
  // Writes keep their order in the store, so nobody needs to wait.
  if (storage && startup().executor) core::spawnDetached(*startup().executor, saveSettings());
}

// A later message replaces an earlier one, and an empty one keeps it. The flag stays up until init
// or a test reset clears it.
void Global::markStartupDegradedRecovery(const std::string& message) {
  startupDegraded = true;
  if (!message.empty()) startupDegradedMessage = message;
}

void Global::muteLoggers() { core::Logger::setGlobalMute(true); }

Task<void> Global::initStorage() {
  // Binds getters rather than values, because the store is created further down and dropped again
  // on failure; the rule storage sees whichever is current.
  core::RuleStorage::bind([]() -> core::StorageInterface* { return storage.get(); },
                          []() -> const Json& { return nodeGroupList; });
  std::string failure;
  try {
    auto created = StorageFactory::createStorage();
    storage = created;
    store = created;
    co_await created->init();
    if (created->storageAutoRecovered()) {
      logger().log("存储已重试或回退");
      // A retry that worked is only logged. The user is warned when the store lives in memory
      // alone and this session's settings may be lost.
      if (created->isEphemeralStorage()) {
        markStartupDegradedRecovery("本地存储暂不可用，本次设置可能无法保存。请检查剩余空间，完全退出其他实例后重开应用。");
      }
      storageRecoveryInfo = created->storageRecoveryInfo();
      storageRecoveryInfo["platform"] = "windows";
    }
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    // Both pointers were set before the store was opened, so they are cleared here to leave no
    // half-opened store behind.
    storage.reset();
    store.reset();
    throw StepFailure("存储初始化失败: " + failure, "store");
  }
}

// Does not fail start-up: an exception or an unreadable map is logged and marks the run as
// degraded.
Task<void> Global::initSettings() {
  std::string failure;
  try {
    co_await core::Settings::init(storage);
    const auto now = core::Clock::current().wallMs();
    // Written only while it is still 0, so it keeps the time of the first start; currentInitTime
    // is renewed on every start.
    if (core::Settings::getSystem("globalInitTime") == 0) co_await core::Settings::setSystem("globalInitTime", now);
    co_await core::Settings::setSystem("currentInitTime", now);
    if (core::Settings::getSystem("developerOptions") == true) {
      core::Logger::setGlobalMute(false);
      core::Logger::unmuteAll();
    }
    // The defaults stand in for a map that did not decode: the user must hear of it.
    const auto& unreadable = core::Settings::instance().unreadableMaps();
    if (!unreadable.empty()) failure = unreadable.front() + " is not a JSON object";
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  if (!failure.empty()) {
    logger().log("系统设置初始化异常（已降级使用默认配置）: " + failure);
    markStartupDegradedRecovery("系统设置初始化异常，已使用默认配置。");
  }
}

// Drops the seams together with the initialised flag, so a test has to install its own after this
// call and before init.
void Global::resetForTests() {
  startup() = StartupState{};
  storage.reset();
  store.reset();
  storageRecoveryInfo.clear();
  initErrorText.clear();
  startupDegraded = false;
  startupDegradedMessage.clear();
  appVersion = "unknown";
  api::BuildIdentity::setCurrent(std::nullopt);
  api::NetworkHealthTelemetry::resetForTests();
  proxy::ConnectionTelemetry::resetForTests();
  appdata::DataUpdates::install({});
}

}  // namespace zvk::shell
