#include "core/settings/core_settings.h"

#include <gtest/gtest.h>

#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"

namespace zvk::core {
namespace {

struct SettingsFixture : ::testing::Test {
  asio::io_context io;
  std::shared_ptr<MemoryStorage> storage = std::make_shared<MemoryStorage>();

  CoreSettings loaded() {
    CoreSettings settings(storage);
    runToEnd(io, settings.init());
    return settings;
  }
};

TEST_F(SettingsFixture, EmptyStoreGivesExactlyTheDefaults) {
  auto settings = loaded();
  EXPECT_EQ(settings.systemSettings(), CoreSettings::systemDefaults());
  EXPECT_EQ(settings.nodeSettings(), CoreSettings::nodeDefaults());
  EXPECT_EQ(settings.userSettings(), CoreSettings::userDefaults());
  EXPECT_EQ(settings.getNode("nodeAutoConnectOnOpen"), true);
  EXPECT_EQ(CoreSettings::systemDefaults().size(), 11u);
  EXPECT_TRUE(settings.getSystem("neverSet").is_null());
  EXPECT_EQ(storage->writes, 0);  // loading writes nothing back
}

TEST_F(SettingsFixture, StoredValuesLieOverTheDefaults) {
  storage->values["systemSettings"] = R"({"developerOptions": true, "extra": 5})";
  storage->values["nodeSettings"] = R"([1, 2])";                     // not an object
  storage->values["userSettings"] = R"({"userInfoShowRawPassword": )";  // malformed
  auto settings = loaded();
  EXPECT_EQ(settings.systemSettings().size(), 12u);
  EXPECT_EQ(settings.getSystem("developerOptions"), true);
  EXPECT_EQ(settings.getSystem("extra"), 5);
  EXPECT_EQ(settings.getSystem("cloudApiUrl"), "");
  EXPECT_EQ(settings.nodeSettings(), CoreSettings::nodeDefaults());
  EXPECT_EQ(settings.userSettings(), CoreSettings::userDefaults());
}

TEST_F(SettingsFixture, StoredNullIsKeptNotDefaulted) {
  storage->values["nodeSettings"] = R"({"nodeLogLevel": null})";
  auto settings = loaded();
  ASSERT_TRUE(settings.nodeSettings().contains("nodeLogLevel"));
  EXPECT_TRUE(settings.getNode("nodeLogLevel").is_null());
}

TEST_F(SettingsFixture, SetsStoreTheWholeMapWithEveryChange) {
  auto settings = loaded();
  runToEnd(io, settings.setUser("a", 1));
  runToEnd(io, settings.setUser("b", "二"));
  const Json stored = Json::parse(storage->values.at("userSettings"));
  EXPECT_EQ(stored, settings.userSettings());
  EXPECT_EQ(stored["a"], 1);
  EXPECT_EQ(stored["b"], "二");
  EXPECT_EQ(stored["userInfoShowRawPassword"], false);
}

TEST_F(SettingsFixture, FailedWriteKeepsValueInMemoryAndReachesStoreWithNextSet) {
  auto settings = loaded();
  storage->failWrites = true;
  EXPECT_THROW(runToEnd(io, settings.setNode("nodeEnableTun", true)), StorageWriteError);
  EXPECT_EQ(settings.getNode("nodeEnableTun"), true);
  storage->failWrites = false;
  runToEnd(io, settings.setNode("nodeLogLevel", "debug"));
  const Json stored = Json::parse(storage->values.at("nodeSettings"));
  EXPECT_EQ(stored["nodeEnableTun"], true);
  EXPECT_EQ(stored["nodeLogLevel"], "debug");
}

TEST_F(SettingsFixture, MapIsEncodedAtTheCallNotAtTheAwait) {
  auto settings = loaded();
  auto first = settings.setSystem("forcedApiUrl", "https://a.example");
  auto second = settings.setSystem("forcedApiUrl", "https://b.example");
  runToEnd(io, std::move(second));
  runToEnd(io, std::move(first));  // an older write landing last stores the older map
  EXPECT_EQ(Json::parse(storage->values.at("systemSettings"))["forcedApiUrl"], "https://a.example");
  EXPECT_EQ(settings.getSystem("forcedApiUrl"), "https://b.example");
}

TEST_F(SettingsFixture, StaticFrontFailsBeforeInit) {
  Settings::reset();
  EXPECT_THROW(Settings::getNode("nodeLogLevel"), SettingsNotInitialized);
  EXPECT_THROW((void)Settings::setUser("a", 1), SettingsNotInitialized);
  EXPECT_THROW(runToEnd(io, Settings::init(nullptr)), std::invalid_argument);
  EXPECT_FALSE(Settings::initialized());

  runToEnd(io, Settings::init(storage));
  EXPECT_EQ(Settings::getNode("nodeLogLevel"), "info");
  runToEnd(io, Settings::setSystem("developerOptions", true));
  EXPECT_EQ(Settings::getSystem("developerOptions"), true);
  Settings::reset();
}

}  // namespace
}  // namespace zvk::core
