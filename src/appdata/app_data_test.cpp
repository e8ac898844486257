// The typed accessors read what the key reads gave before, whatever shape the
// stored local data has, and the writes make a map of anything else.
#include "appdata/app_data.h"

#include <gtest/gtest.h>

namespace zvk::appdata {
namespace {

class AppDataTest : public ::testing::Test {
 protected:
  // The local data is static, so one test's value would otherwise reach the next.
  void TearDown() override { AppData::localData = Json::object(); }
};

TEST_F(AppDataTest, AccessorsReadTheStoredValuesOrTheirDefaults) {
  struct Case {
    Json local;
    Json node;
    int mode;
    Json modeValue;
    std::int64_t userId;
  };
  const Json tokyo = {{"node_id", 7}, {"name", "东京"}};
  // The text "2" is no integer, so the mode falls back to 1 while the raw value stays "2"; a
  // stored null is treated the same way. A user_id of 5.9 is cut to 5, and a local data that is an
  // array or null gives the defaults.
  const Case cases[] = {
      {AppData::defaultLocalData(), Json::object(), 1, 1, 0},
      {Json{{"selectedNode", tokyo}, {"selectedProxyMode", 3}, {"user", {{"user_id", 42}}}}, tokyo, 3, 3, 42},
      {Json::object(), Json(), 1, 1, 0},
      {Json{{"selectedProxyMode", "2"}, {"user", {{"user_id", 5.9}}}}, Json(), 1, "2", 5},
      {Json{{"selectedProxyMode", nullptr}}, Json(), 1, nullptr, 0},
      {Json::array(), Json(), 1, 1, 0},
      {Json(), Json(), 1, 1, 0},
  };
  for (const auto& c : cases) {
    AppData::localData = c.local;
    EXPECT_EQ(AppData::selectedNode(), c.node) << c.local;
    EXPECT_EQ(AppData::selectedProxyMode(), c.mode) << c.local;
    EXPECT_EQ(AppData::selectedProxyModeValue(), c.modeValue) << c.local;
    EXPECT_EQ(AppData::userId(), c.userId) << c.local;
  }
  // An unreadable id throws, unlike a missing one, which gives 0.
  AppData::localData = Json{{"user", {{"user_id", "x"}}}};
  EXPECT_THROW(AppData::userId(), std::invalid_argument) << "as the key read did";
}

TEST_F(AppDataTest, WritesKeepTheRestAndMendALocalDataThatIsNoMap) {
  AppData::localData = Json{{"locale", "zh_CN"}};
  AppData::selectNode(Json{{"node_id", 1}});
  AppData::selectProxyMode(4);
  EXPECT_EQ(AppData::localData, (Json{{"locale", "zh_CN"}, {"selectedNode", {{"node_id", 1}}}, {"selectedProxyMode", 4}}));

  // An array cannot take a key, so the write replaces it with a map that holds just the new mode.
  AppData::localData = Json::array();
  AppData::selectProxyMode(2);
  EXPECT_EQ(AppData::localData, (Json{{"selectedProxyMode", 2}}));
}

}  // namespace
}  // namespace zvk::appdata
