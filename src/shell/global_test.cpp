#include "shell/global.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/store/test_dir.h"
#include "diag/storage_health_telemetry.h"

namespace zvk::shell {
namespace {

struct GlobalFixture : ::testing::Test {
  core::testing::TestDir dir;
  asio::io_context io;
  core::VirtualClock clock;
  core::ScopedClock scoped{clock};
  core::LogCapture log;

  void SetUp() override {
    ::setenv("ZVK_APP_SUPPORT_DIR", dir.path().c_str(), 1);
    ::setenv("ZVK_DOCUMENTS_DIR", dir.file("Documents").c_str(), 1);
    diag::StorageHealthTelemetry::instance().reset();
  }
  void TearDown() override {
    Global::resetStorage();
    Global::nodeGroupList = Json::array();
    core::Settings::reset();
    core::Logger::setGlobalMute(true);
    core::Logger::unmuteAll();
    ::unsetenv("ZVK_APP_SUPPORT_DIR");
    ::unsetenv("ZVK_DOCUMENTS_DIR");
  }
  void start() {
    Global::resetStorage();
    core::Settings::reset();
    Global::muteLoggers();
    clock.run(io, Global::initStorage());
    clock.run(io, Global::initSettings());
  }
};

TEST_F(GlobalFixture, StartUpOpensTheStoreAndStampsTheStartTimes) {
  start();
  ASSERT_TRUE(Global::storage);
  EXPECT_TRUE(Global::storage->isPersistent());
  EXPECT_EQ(Global::storageRecoveryInfo, (core::StorageRecoveryInfo{{"platform", "windows"}}));
  EXPECT_TRUE(Global::startupNotices.empty());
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

TEST_F(GlobalFixture, StoreInMemoryMarksADegradedStart) {
  auto lock = core::fs::FileSystem::system().open(dir.file("zevkarodata.lock"), core::fs::OpenMode::readWrite);
  ASSERT_TRUE(lock->tryLock());
  start();
  EXPECT_TRUE(log.contains("存储已重试或回退", "/common/Global"));
  EXPECT_EQ(Global::startupNotices,
            (std::vector<std::string>{"本地存储暂不可用，本次设置可能无法保存。请检查剩余空间，完全退出其他实例后重开应用。"}));
  EXPECT_EQ(Global::storageRecoveryInfo,
            (core::StorageRecoveryInfo{{"type", "lock_fallback_to_memory"}, {"platform", "windows"}}));
  EXPECT_EQ(diag::StorageHealthTelemetry::instance().queued(), 1u);
  EXPECT_EQ(core::Settings::getNode("nodeAutoConnectOnOpen"), true);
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
  auto lock = core::fs::FileSystem::system().open(dir.file("zevkarodata.lock"), core::fs::OpenMode::readWrite);
  ASSERT_TRUE(lock->tryLock());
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

}  // namespace
}  // namespace zvk::shell
