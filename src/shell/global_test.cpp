#include "shell/global.h"

#include <gtest/gtest.h>

#include "api/telemetry/network_health_telemetry.h"
#include "api/testing/standin_api_test.h"
#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/store/test_dir.h"
#include "core/testing/environment.h"
#include "diag/storage_health_telemetry.h"
#include "proxy/telemetry/connection_telemetry.h"
#include "runner/proxy_service_channel.h"
#include "runner/testing/fake_channels.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;

struct GlobalFixture : ::testing::Test {
  core::testing::TestDir dir;
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped{clock};
  core::LogCapture log;

  void SetUp() override {
    core::testing::setEnvironment("ZVK_APP_SUPPORT_DIR", dir.path());
    core::testing::setEnvironment("ZVK_DOCUMENTS_DIR", dir.file("Documents"));
    diag::StorageHealthTelemetry::instance().reset();
    Global::resetForTests();
  }
  void TearDown() override {
    Global::resetForTests();
    Global::nodeGroupList = Json::array();
    Global::localData = Json::object();
    core::Settings::reset();
    core::Logger::setGlobalMute(true);
    core::Logger::unmuteAll();
    core::testing::unsetEnvironment("ZVK_APP_SUPPORT_DIR");
    core::testing::unsetEnvironment("ZVK_DOCUMENTS_DIR");
  }
  void start() {
    Global::resetForTests();
    core::Settings::reset();
    Global::muteLoggers();
    clock.run(io, Global::initStorage());
    clock.run(io, Global::initSettings());
  }
  void lockTheBox() {
    lock = core::fs::FileSystem::system().open(dir.file("zevkarodata.lock"), core::fs::OpenMode::shared);
    ASSERT_TRUE(lock->tryLock());
  }
  std::unique_ptr<core::fs::File> lock;
};

TEST_F(GlobalFixture, StartUpOpensTheStoreAndStampsTheStartTimes) {
  start();
  ASSERT_TRUE(Global::storage);
  EXPECT_TRUE(Global::storage->isPersistent());
  // A clean start has nothing to report.
  EXPECT_TRUE(Global::storageRecoveryInfo.empty());
  EXPECT_FALSE(Global::startupDegraded);
  const auto first = clock.wallMs();
  EXPECT_EQ(core::Settings::getSystem("globalInitTime"), first);
  EXPECT_EQ(core::Settings::getSystem("currentInitTime"), first);
  EXPECT_TRUE(std::filesystem::exists(dir.file("zevkarodata.hive")));

  clock.advance(io, std::chrono::seconds(5));
  start();
  EXPECT_EQ(core::Settings::getSystem("globalInitTime"), first);
  EXPECT_EQ(core::Settings::getSystem("currentInitTime"), first + 5000);
}

TEST_F(GlobalFixture, DeveloperModeUnmutesEveryLogger) {
  start();
  auto& early = core::Logger::get("/test/GlobalEarly");
  EXPECT_TRUE(early.muted());
  clock.run(io, core::Settings::setSystem("developerOptions", true));
  start();
  EXPECT_FALSE(early.muted());
}

TEST_F(GlobalFixture, DegradedStarts) {
  struct Case {
    const char* name;
    std::function<void(GlobalFixture&)> arrange;
    const char* logged;
    const char* message;
  };
  const Case cases[] = {
      {"store in memory", [](GlobalFixture& f) { f.lockTheBox(); }, "存储已重试或回退",
       "本地存储暂不可用，本次设置可能无法保存。请检查剩余空间，完全退出其他实例后重开应用。"},
      {"settings that do not decode",
       [](GlobalFixture& f) {
         f.start();
         f.clock.run(f.io, Global::storage->setString("nodeSettings", "{\"nodeCustomMixedPort\": 2"));
         Global::storage.reset();
       },
       "系统设置初始化异常（已降级使用默认配置）: nodeSettings is not a JSON object", "系统设置初始化异常，已使用默认配置。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange(*this);
    log.clear();
    start();
    EXPECT_TRUE(log.contains(c.logged, "/common/Global"));
    EXPECT_TRUE(Global::startupDegraded);
    EXPECT_EQ(Global::startupDegradedMessage, c.message);
    // The start goes on with the defaults.
    EXPECT_EQ(core::Settings::getNode("nodeAutoConnectOnOpen"), true);
    lock.reset();
  }
}

TEST_F(GlobalFixture, OnlyARecoveredStoreReportsItsRecovery) {
  lockTheBox();
  start();
  EXPECT_EQ(Global::storageRecoveryInfo,
            (core::StorageRecoveryInfo{{"type", "lock_fallback_to_memory"}, {"platform", "windows"}}));
  EXPECT_EQ(diag::StorageHealthTelemetry::instance().queued(), 1u);
  lock.reset();
  start();
  EXPECT_TRUE(Global::storageRecoveryInfo.empty());
}

TEST_F(GlobalFixture, RulesAreStoredInTheApplicationStore) {
  start();
  Global::nodeGroupList = Json::parse(R"([{"name":"g","node_list":[{"node_id":7,"name":"HK 01"}]}])");
  const Json rules = Json::parse(R"([{"id":"r","type":"DOMAIN","value":"a.com","action":"PROXY_NODE",
                                       "target_node_id":7,"enabled":true,"order":0}])");
  EXPECT_TRUE(clock.run(io, core::RuleStorage::saveRules(rules)));
  EXPECT_EQ(clock.run(io, Global::storage->getString("customRoutingRules")), rules.dump());
  EXPECT_EQ(clock.run(io, core::RuleStorage::loadForRuntime(1))[0]["action"], "PROXY_NODE");
  EXPECT_EQ(core::RuleStorage::findNodeById(7).value()["name"], "HK 01");

  start();
  EXPECT_EQ(clock.run(io, core::RuleStorage::loadRules()), rules);
}

TEST_F(GlobalFixture, RulesInAStoreThatRunsInMemoryAreNotSaved) {
  lockTheBox();
  start();
  EXPECT_FALSE(clock.run(io, core::RuleStorage::saveRules(Json::array())));
  EXPECT_EQ(clock.run(io, Global::storage->getString("customRoutingRules")), std::nullopt);
  EXPECT_EQ(core::RuleStorage::saveFailureMessage("保存失败"), "当前存储不可持久化，重启后规则会丢失，请重启应用后再添加");
}

TEST_F(GlobalFixture, LegacyBoxInDocumentsIsCopiedOnce) {
  std::filesystem::create_directories(dir.file("Documents"));
  const std::vector<std::uint8_t> legacy = {0x11, 0x00, 0x00, 0x00, 0x01, 0x01, 0x6B, 0x04, 0x01,
                                            0x00, 0x00, 0x00, 0x76, 0xB0, 0x8A, 0x12, 0x2B};
  core::testing::TestDir::write(dir.file("Documents/ZevkaroData.hive"), legacy);
  start();
  EXPECT_EQ(clock.run(io, Global::storage->getString("k")), "v");
  EXPECT_TRUE(std::filesystem::exists(dir.file("Documents/ZevkaroData.hive")));  // copied, not moved
  clock.run(io, Global::storage->setString("k", "w"));
  start();
  EXPECT_EQ(clock.run(io, Global::storage->getString("k")), "w");
}

TEST_F(GlobalFixture, SettingsKeepTheRawAnswerOutAndTheGuideIsPerVersion) {
  start();
  Global::appVersion = "1.2.3";
  Global::localData = Global::defaultLocalData();
  Global::localData["apiRawData"] = R"({"data":{"user_data":{"token":"t"}}})";
  EXPECT_TRUE(Global::shouldShowGuidePage());
  clock.run(io, Global::saveSettings());
  const Json saved = Json::parse(clock.run(io, Global::storage->getString("settings")).value());
  EXPECT_FALSE(saved.contains("apiRawData"));
  EXPECT_EQ(saved["selectedProxyMode"], 1);
  EXPECT_EQ(saved["showGuidePageV1.2.3"], true);
  EXPECT_TRUE(log.contains("设置数据已保存到本地."));

  Global::appVersion = "1.2.4";
  EXPECT_FALSE(Global::shouldShowGuidePage());  // the new version's key is not there yet
  Global::storage.reset();
  clock.run(io, Global::saveSettings());
  EXPECT_TRUE(log.contains("设置数据持久化失败（已忽略，不影响当前运行）: "));
}

TEST_F(GlobalFixture, AfterTheRepairNothingWritesTheStoreThisRun) {
  start();
  Global::localData = Global::defaultLocalData();
  Global::apiBody = Json{{"code", 0}, {"data", {{"user_data", {{"user_id", 1}}}, {"app_title", "t"}}}};
  clock.run(io, Global::save());
  clock.run(io, core::Settings::setSystem("developerOptions", true));
  ASSERT_TRUE(clock.run(io, Global::storage->getString("apiHot")));

  clock.run(io, Global::storage->clearForRepair());
  clock.run(io, Global::save());
  clock.run(io, Global::saveSettings());
  clock.run(io, core::Settings::setSystem("developerOptions", false));
  for (const char* key : {"settings", "apiHot", "apiCold", "systemSettings"}) {
    EXPECT_EQ(clock.run(io, Global::storage->getString(key)), std::nullopt) << key;
  }
  // Nor on disk: the next start begins clean.
  Global::storage.reset();
  start();
  EXPECT_EQ(clock.run(io, Global::storage->getString("apiHot")), std::nullopt);
  EXPECT_EQ(core::Settings::getSystem("developerOptions"), false);
  EXPECT_FALSE(Global::storage->writesHeld());
}

TEST(GlobalApiBodyTest, RawAnswersDecodeOrLogScrubbed) {
  core::LogCapture log;
  EXPECT_EQ(Global::getApiBodyByRaw(nullptr), Json::object());
  EXPECT_EQ(Global::getApiBodyByRaw(R"({"code":0})"), (Json{{"code", 0}}));
  EXPECT_TRUE(Global::getApiBodyByRaw("[1]").is_null());
  EXPECT_TRUE(log.contains("json解析结果非Map，实际类型：array", "/common/Global"));

  const std::string token = "a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6";
  const std::string text = R"({"data":{"user_data":{"token":")" + token + R"(","email":"user@mail.example"}})";
  EXPECT_TRUE(Global::getApiBodyByRaw(text.substr(0, text.size() - 1)).is_null());
  EXPECT_TRUE(log.contains("json转对象异常：", "/common/Global"));
  EXPECT_TRUE(log.contains("异常原文：", "/common/Global"));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find(token), std::string::npos) << line.message;
    EXPECT_EQ(line.message.find("user@mail.example"), std::string::npos) << line.message;
  }
}

// The whole start-up against the stand-in service.
class GlobalInitTest : public api::test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    core::testing::setEnvironment("ZVK_APP_SUPPORT_DIR", dir.path());
    core::testing::setEnvironment("ZVK_DOCUMENTS_DIR", dir.file("Documents"));
    core::testing::setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", dir.path());
    Global::resetForTests();
    Global::localData = Json::object();
    core::Settings::reset();
    Global::installStartup(recordingSeams());
  }
  void TearDown() override {
    Global::resetForTests();
    core::Logger::setGlobalMute(true);
    core::Logger::unmuteAll();
    core::testing::unsetEnvironment("ZVK_APP_SUPPORT_DIR");
    core::testing::unsetEnvironment("ZVK_DOCUMENTS_DIR");
    core::testing::unsetEnvironment("ZVK_WINDOWS_RUN_DIRECTORY");
    StandinApiTest::TearDown();
  }

  StartupSeams recordingSeams() {
    StartupSeams seams;
    seams.configureRoutes = [this] {
      steps.push_back("routes");
      if (routesFail) throw std::runtime_error("route table broken");
    };
    seams.buildIdentity = {[]() -> Task<Json> { co_return Json{{"name", "zevkaro"}, {"version", "2.4.1"}}; }, {}};
    seams.silenceToolkitPrinting = [this] {
      steps.push_back("toolkit");
      EXPECT_TRUE(Global::storage);
      EXPECT_FALSE(core::Settings::initialized());
    };
    seams.loadStartupCache = [this]() -> Task<void> {
      steps.push_back("startup_cache");
      EXPECT_EQ(Global::appVersion, "2.4.1");
      EXPECT_TRUE(core::Settings::initialized());
      EXPECT_FALSE(api::Api::userAgent().empty());
      if (cacheFails) throw std::runtime_error("apiHot is damaged");
      if (legacyPort) Global::localData["socks5ProxyPort"] = *legacyPort;
      co_return;
    };
    seams.initCliBridge = [this] {
      steps.push_back("cli_bridge");
      EXPECT_TRUE(diag::NetDiagnosticLog::file().has_value());
    };
    seams.initGlobalDataWithRaceProbe = [this]() -> Task<void> {
      steps.push_back("global_data");
      fetched = co_await api::Api::getGlobalData("ALL");
    };
    seams.fetchAndUpdateApiUrl = [this]() -> Task<void> {
      steps.push_back("cloud_api");
      co_return;
    };
    seams.updateGlobalData = [this]() -> Task<void> {
      steps.push_back("hourly");
      if (steps.size() == 7) throw std::runtime_error("service busy");
      co_return;
    };
    return seams;
  }

  bool init() { return drive(Global::init()); }

  core::testing::TestDir dir;
  // The transport checks request times against the real clock, so virtual wall time starts now.
  core::VirtualClock clock{core::SystemClock().wallMs()};
  core::ScopedClock scoped{clock};
  core::LogCapture log;
  std::vector<std::string> steps;
  std::optional<std::optional<std::string>> fetched;
  bool routesFail = false;
  bool cacheFails = false;
  std::optional<Json> legacyPort;
};

TEST_F(GlobalInitTest, StepsRunInOrderAndTheTimersStartAfterThem) {
  ASSERT_TRUE(init());
  EXPECT_EQ(steps, (std::vector<std::string>{"routes", "toolkit", "startup_cache", "cli_bridge"}));
  EXPECT_FALSE(Global::startupDegraded);
  EXPECT_TRUE(Global::initErrorText.empty());
  EXPECT_EQ(diag::NetDiagnosticLog::file(), std::filesystem::path(dir.file("ui_net_diag.txt")));
  EXPECT_EQ(Global::localData["locale"], "zh_CN");

  clock.advance(io_, 9ms);
  EXPECT_EQ(steps.size(), 4u);
  clock.advance(io_, 1ms);
  driveUntil([&] { return fetched.has_value(); });
  EXPECT_EQ(steps.back(), "global_data");
  EXPECT_TRUE(fetched->has_value()) << "the stand-in answered /user/app";
  EXPECT_EQ(service_->countReceived("/user/app"), 1u);
  clock.advance(io_, 4289ms);
  EXPECT_EQ(steps.size(), 5u);
  clock.advance(io_, 1ms);
  EXPECT_EQ(steps.back(), "cloud_api");
  clock.advance(io_, 1h);
  clock.advance(io_, 1h);
  clock.advance(io_, 1h);
  // A failing hourly update is logged and the timer keeps running.
  EXPECT_EQ(steps, (std::vector<std::string>{"routes", "toolkit", "startup_cache", "cli_bridge", "global_data",
                                             "cloud_api", "hourly", "hourly", "hourly"}));
  EXPECT_TRUE(log.contains("定期更新数据失败: service busy", "/common/Global"));

  // A second call only clears the start-up messages.
  Global::markStartupDegradedRecovery("x");
  EXPECT_TRUE(init());
  EXPECT_FALSE(Global::startupDegraded);
  EXPECT_EQ(steps.size(), 9u);
}

TEST_F(GlobalInitTest, WithoutSeamsTheStartRestoresTheCacheAndTheTimersFetch) {
  Global::resetDataForTests();
  auto seams = recordingSeams();
  seams.loadStartupCache = nullptr;
  seams.initGlobalDataWithRaceProbe = nullptr;
  seams.updateGlobalData = nullptr;
  Global::installStartup(seams);
  const Json cached = Json::array({Json{{"name", "g"}, {"node_list", Json::array({Json{{"node_id", 9}}})}}});
  drive([](std::string hot) -> Task<bool> {
    auto store = StorageFactory::createStorage();
    co_await store->init();
    co_await store->setString("apiHot", std::move(hot));
    co_return true;
  }(Json{{"node_group_list", cached}}.dump()));
  ASSERT_TRUE(init());
  EXPECT_EQ(Global::nodeGroupList, cached);
  clock.advance(io_, 10ms);
  driveUntil([&] { return Global::nodeGroupList == service_->api().appData()["node_group_list"]; });
  EXPECT_EQ(service_->countReceived("/user/app"), 1u);
  clock.advance(io_, 1h);
  driveUntil([&] { return service_->countReceived("/user/app") == 2u; });
  EXPECT_TRUE(log.contains("定期更新数据", "/common/Global"));
  Global::resetDataForTests();
}

// The self-heal's stall boundary and the connection summary need their loop
// (and the summary its store) from the start, before any cached answer syncs them.
TEST_F(GlobalInitTest, StartUpBindsTheNetworkAndConnectionTelemetry) {
  EXPECT_THROW(api::NetworkHealthTelemetry::windowsStall(), std::logic_error);
  proxy::ConnectionTelemetry::sync();
  EXPECT_FALSE(proxy::ConnectionTelemetry::summary());

  ASSERT_TRUE(init());
  EXPECT_NO_THROW(api::NetworkHealthTelemetry::windowsStall());
  proxy::ConnectionTelemetry::sync();
  EXPECT_TRUE(proxy::ConnectionTelemetry::summary()) << "bound to the loop and the application store";

  Global::resetForTests();
  EXPECT_THROW(api::NetworkHealthTelemetry::windowsStall(), std::logic_error);
  EXPECT_FALSE(proxy::ConnectionTelemetry::summary());
}

TEST_F(GlobalInitTest, TheBuildIdentityAsksTheRunner) {
  runner::FakeChannels channels;
  runner::ScopedChannels installed(channels);
  const std::string commit = "0123456789abcdef0123456789abcdef01234567";
  channels.reply(runner::kProxyServiceChannel, "buildIdentity", Json{{"version", "7.7.7"}, {"commit", commit}});
  auto seams = recordingSeams();
  seams.buildIdentity.runnerIdentity = startupBuildIdentitySources().runnerIdentity;
  Global::installStartup(seams);
  ASSERT_TRUE(init());
  ASSERT_TRUE(api::BuildIdentity::current());
  EXPECT_EQ(api::BuildIdentity::current()->commit, commit.substr(0, 12));
  ASSERT_EQ(channels.callsOf("buildIdentity").size(), 1u);
  EXPECT_EQ(channels.callsOf("buildIdentity")[0].timeout, runner::ProxyServiceChannel::kBuildIdentity);
}

TEST_F(GlobalInitTest, AFailedStartCanBeTriedAgain) {
  routesFail = true;
  EXPECT_FALSE(init());
  EXPECT_TRUE(Global::initErrorText.starts_with("route table broken\n")) << Global::initErrorText;
  EXPECT_TRUE(log.contains("初始化失败: route table broken", "/common/Global"));
  clock.advance(io_, 2h);
  driveUntil([] { return true; });
  EXPECT_EQ(steps, (std::vector<std::string>{"routes"}));  // no timer armed

  routesFail = false;
  EXPECT_TRUE(init());
  EXPECT_TRUE(Global::initErrorText.empty());
  EXPECT_EQ(steps.back(), "cli_bridge");
}

TEST_F(GlobalInitTest, ADamagedCacheDegradesTheStart) {
  cacheFails = true;
  EXPECT_TRUE(init());
  EXPECT_TRUE(log.contains("本地数据加载失败（已降级继续启动）: apiHot is damaged"));
  EXPECT_EQ(Global::startupDegradedMessage, "检测到本地缓存异常，已进入恢复模式，可在开发者模式检查API链接。");
  EXPECT_EQ(steps.back(), "cli_bridge");
}

TEST_F(GlobalInitTest, TheLegacyPortMovesToTheCustomPortOnce) {
  struct Case {
    Json legacy;
    Json custom;
    Json expected;
  };
  const Case cases[] = {
      {20000, nullptr, 20000}, {20000, 0, 20000}, {10793, nullptr, nullptr}, {20000, 30000, 30000},
      {80, nullptr, nullptr},  {"20000", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.legacy.dump() + " over " + c.custom.dump());
    Global::resetForTests();
    core::Settings::reset();
    Global::installStartup(recordingSeams());
    Global::localData = Json::object();
    legacyPort = c.legacy;
    ASSERT_TRUE(drive([&]() -> Task<bool> {
      // The custom port is set beforehand in the store the start opens.
      {
        auto store = StorageFactory::createStorage();
        co_await store->init();
        co_await core::Settings::init(store);
        co_await core::Settings::setNode("nodeCustomMixedPort", c.custom);
        core::Settings::reset();
      }
      co_return co_await Global::init();
    }()));
    EXPECT_TRUE(Global::storage->isPersistent());
    EXPECT_EQ(core::Settings::getNode("nodeCustomMixedPort"), c.expected);
    EXPECT_FALSE(Global::localData.contains("socks5ProxyPort"));
    const Json saved = Json::parse(drive(Global::storage->getString("settings")).value());
    EXPECT_FALSE(saved.contains("socks5ProxyPort"));
  }
}

}  // namespace
}  // namespace zvk::shell
