#include "api/global_data/global_data.h"

#include <gtest/gtest.h>

#include "api/api.h"
#include "api/global_data/data_update_policy.h"
#include "api/testing/standin_api_test.h"
#include "api/global_data/home_load_status.h"
#include "api/request/tls_policy.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "service/service.h"

namespace zvk::api {
namespace {

using Fields = std::vector<std::string>;

TEST(DataUpdatePolicyTest, FieldsFallDueAfterTheirIntervals) {
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  asio::io_context io;
  DataUpdatePolicy::resetForTests();
  appdata::AppData::localData = Json::object();
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate().size(), DataUpdatePolicy::fields().size());
  for (const auto& [field, interval] : DataUpdatePolicy::fields()) DataUpdatePolicy::stamp(field);
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(), Fields{"user_data"});
  EXPECT_TRUE(DataUpdatePolicy::needsUpdate("not_a_field"));

  clock.advance(io, std::chrono::seconds(60));
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(), Fields{"user_data"});
  clock.advance(io, std::chrono::seconds(1));
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(), (Fields{"user_data", "node_group_list"}));
  clock.advance(io, std::chrono::seconds(240));
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(),
            (Fields{"user_data", "unread_message_data", "enum_data_hot", "node_group_list"}));

  // A jump of the wall clock does not make anything due.
  for (const auto& [field, interval] : DataUpdatePolicy::fields()) DataUpdatePolicy::stamp(field);
  clock.shiftWall(std::chrono::hours(48));
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(), Fields{"user_data"});

  DataUpdatePolicy::markExpired();
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(), (Fields{"user_data", "unread_message_data"}));
  DataUpdatePolicy::markExpiredByPermissionUpdate();
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(),
            (Fields{"user_data", "unread_message_data", "ui_visible_data", "page_link_data", "app_image_text_data",
                    "product_group_list", "node_group_list"}));

  for (const auto& [field, interval] : DataUpdatePolicy::fields()) DataUpdatePolicy::stamp(field);
  Json data = Json::object();
  for (const auto& [field, interval] : DataUpdatePolicy::fields()) data[field] = nullptr;
  data.erase("faq_group_list");
  appdata::AppData::localData["apiRawData"] = Json{{"code", 0}, {"data", data}}.dump();
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdateWithLocalCheck(), (Fields{"user_data", "faq_group_list"}));
  appdata::AppData::localData["apiRawData"] = "not json";
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdateWithLocalCheck(), Fields{"user_data"});
  appdata::AppData::localData = Json::object();
  DataUpdatePolicy::resetForTests();
}

TEST(GlobalDataTest, TimezoneHeader) {
  const std::tuple<std::int64_t, const char*, const char*> cases[] = {
      {8 * 3600, "", "UTC+08:00"},
      {-(3 * 3600 + 30 * 60), "", "UTC-03:30"},
      {0, "", "UTC+00:00"},
      {5 * 3600 + 45 * 60, "Asia/Kathmandu", "Asia/Kathmandu;UTC+05:45"},
  };
  for (const auto& [offset, name, value] : cases) EXPECT_EQ(global_data::timezoneHeaderValue(offset, name), value);
}

TEST(GlobalDataTest, MergeKeepsCachedListsAndMergesMaps) {
  const Json cached = Json::parse(R"({
    "user_data": {"user_id": 7, "token": "t"},
    "ui_visible_data": {"a": 0, "b": 1},
    "node_group_list": [{"name": "G", "node_list": [
        {"node_id": 1, "reality_only": true}, {"node_id": 2, "reality_only": false}]}],
    "antiblock_arm": "reality",
    "faq_group_list": [1]
  })");
  // The key order of the answer must not matter (dropping antiblock_arm moves the keys behind it).
  for (const char* fresh : {R"({"node_group_list": [], "antiblock_arm": "control"})",
                            R"({"antiblock_arm": "control", "node_group_list": []})",
                            R"({"antiblock_arm": "control", "node_group_list": [], "app_title": "t"})"}) {
    SCOPED_TRACE(fresh);
    const Json merged = global_data::mergeData(cached, Json::parse(fresh), {"node_group_list"});
    ASSERT_EQ(merged["node_group_list"].size(), 1u);
    EXPECT_EQ(merged["node_group_list"][0]["node_list"].size(), 1u);
    EXPECT_EQ(merged["node_group_list"][0]["node_list"][0]["node_id"], 2);
    EXPECT_FALSE(merged.contains("antiblock_arm"));
  }
  {
    const Json merged = global_data::mergeData(
        cached, Json::parse(R"({"user_data": {}, "ui_visible_data": {"a": 1}, "faq_group_list": null, "x": []})"),
        {"user_data", "ui_visible_data"});
    EXPECT_EQ(merged["user_data"], cached["user_data"]);
    EXPECT_EQ(merged["ui_visible_data"], Json::parse(R"({"a": 1, "b": 1})"));
    EXPECT_EQ(merged["faq_group_list"], Json::array({1}));
    EXPECT_EQ(merged["x"], Json::array());
    EXPECT_EQ(merged["antiblock_arm"], "reality");
  }
}

class GlobalDataFetchTest : public test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    DataUpdatePolicy::resetForTests();
  }
  void TearDown() override {
    StandinApiTest::TearDown();
    DataUpdatePolicy::resetForTests();
  }

  std::optional<std::string> fetch(std::string fields, int renew = 0) {
    return core::runToEnd(io_, Api::getGlobalData(std::move(fields), std::nullopt, renew));
  }
  standins::ReceivedRequest last(const std::string& path) const {
    for (const auto& request : service_->received()) {
      if (request.path == path) return request;
    }
    ADD_FAILURE() << "no request to " << path;
    return {};
  }
};

TEST_F(GlobalDataFetchTest, FullFetchThenDeltaFetchRestoresTheNodeList) {
  const auto full = fetch("all");
  ASSERT_TRUE(full);
  EXPECT_TRUE(Api::apiSuccess);
  const auto request = last("/user/app");
  EXPECT_EQ(request.params["fields"], "");
  EXPECT_EQ(request.params["force_load"], 1);
  EXPECT_EQ(request.params["connected"], 0);
  EXPECT_FALSE(request.params.contains("ngl_hash"));
  EXPECT_TRUE(request.headers.contains("X-Client-Timezone"));
  EXPECT_EQ(DataUpdatePolicy::getFieldsToUpdate(), Fields{"user_data"});
  EXPECT_EQ(Json::parse(*full)["data"], service_->api().appData());

  // Cache it with changed loads, then ask for the nodes: the service sees the
  // hash and answers only the loads, which land on the cached list.
  Json cached = Json::parse(*full);
  cached["data"]["node_group_list"][0]["node_list"][0]["load_speed"] = 99;
  cached["data"]["antiblock_arm"] = "reality";
  appdata::AppData::localData["apiRawData"] = cached.dump();
  service_->clearReceived();
  const auto partial = fetch("node_group_list,user_data");
  ASSERT_TRUE(partial);
  EXPECT_EQ(last("/user/app").params["ngl_hash"], "0123456789abcdef");
  const Json merged = Json::parse(*partial);
  EXPECT_EQ(merged["data"]["node_group_list"], service_->api().appData()["node_group_list"]);
  EXPECT_FALSE(merged["data"].contains("node_load_list"));
  EXPECT_FALSE(merged["data"].contains("antiblock_arm"));
  EXPECT_EQ(merged["data"]["node_group_list_hash"], "0123456789abcdef");
  EXPECT_EQ(merged["data"]["page_link_data"], cached["data"]["page_link_data"]);
}

TEST_F(GlobalDataFetchTest, BadHashIsNotSentAndRenewalSkipsTimezoneAndHash) {
  Json cached = Json{{"code", 0}, {"data", service_->api().appData()}};
  cached["data"]["node_group_list_hash"] = "ABCDEF0123456789";
  appdata::AppData::localData["apiRawData"] = cached.dump();
  ASSERT_TRUE(fetch("node_group_list"));
  EXPECT_EQ(last("/user/app").params["ngl_hash"], "");

  service_->clearReceived();
  ASSERT_TRUE(fetch("node_group_list", 1));
  const auto renewal = last("/user/account/renew");
  EXPECT_FALSE(renewal.headers.contains("X-Client-Timezone"));
  EXPECT_FALSE(renewal.params.contains("ngl_hash"));
  EXPECT_EQ(service_->countReceived("/user/app"), 0u);
}

TEST_F(GlobalDataFetchTest, FailedOrNonZeroCodeAnswersStampAndMergeNothing) {
  for (const char* fault : {"500*1", "30018*1"}) {
    DataUpdatePolicy::resetForTests();
    appdata::AppData::localData["apiRawData"] = Json{{"code", 0}, {"data", {{"user_data", {{"user_id", 1}}}}}}.dump();
    service_->setFault("/user/app", *standins::Fault::parse(fault));
    const auto answer = fetch("node_group_list");
    if (std::string(fault) == "500*1") {
      EXPECT_EQ(answer, std::nullopt);
    } else {
      // A refusal goes on as its code alone, marked: no data to cache.
      ASSERT_TRUE(answer);
      EXPECT_EQ(Json::parse(*answer), (Json{{"code", 30018}, {"message", "商户不匹配"}, {"_refused", true}}));
    }
    EXPECT_TRUE(DataUpdatePolicy::needsUpdate("node_group_list")) << fault;
  }
}

}  // namespace
}  // namespace zvk::api
