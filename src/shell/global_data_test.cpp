#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "api/global_data/data_update_policy.h"
#include "api/testing/standin_api_test.h"
#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "proxy/proxy_seams.h"
#include "shell/account_checker.h"
#include "shell/global.h"
#include "shell/testing/recording_scaffold.h"

namespace zvk::shell {
namespace {

using namespace std::chrono_literals;

struct RecordingProxySeams : proxy::ProxySeams {
  void handleBackendNodeIpChanges() override { ++nodeDrift; }
  void revokeRealitySelection() override { ++realityRevoked; }
  int nodeDrift = 0;
  int realityRevoked = 0;
};

Json node(int id, bool realityOnly = false) {
  return Json{{"node_id", id}, {"name", "n" + std::to_string(id)}, {"reality_only", realityOnly},
              {"protocols", Json::array({Json{{"type", "vless-reality"}}})}};
}
Json group(const std::string& name, Json nodes) { return Json{{"name", name}, {"node_list", std::move(nodes)}}; }
Json answer(Json data, bool local = false) {
  Json a = Json{{"code", 0}, {"message", "ok"}, {"data", std::move(data)}};
  if (local) a["_is_local_data"] = true;
  return a;
}

class GlobalDataTest : public api::test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    service_->setAppPatch(Json::object());
    api::DataUpdatePolicy::resetForTests();
    Global::resetDataForTests();
    Global::localData = Global::defaultLocalData();
    proxy::ProxySeams::install(&proxySeams);
    scaffold = std::make_shared<testing::RecordingScaffold>(io_.get_executor());
    Global::scaffoldContext = scaffold;
  }
  void TearDown() override {
    proxy::ProxySeams::install(nullptr);
    Global::resetDataForTests();
    Global::storage.reset();
    service_->setAppPatch(Json::object());
    Checker::stopProxy = nullptr;
    Checker::renewAccount = nullptr;
    StandinApiTest::TearDown();
  }

  void openStore() {
    Global::storage = StorageFactory::createStorage();
    drive(Global::storage->init());
  }
  Json stored(const std::string& key) {
    const auto text = drive(Global::storage->getString(key));
    return text ? Json::parse(*text) : Json();
  }
  void store(const std::string& key, const Json& value) {
    drive(Global::storage->setString(key, value.is_string() ? value.get<std::string>() : value.dump()));
  }

  // Lets saves and dispatches nobody waits for run.
  void settle() {
    io_.restart();
    io_.run_for(50ms);
  }
  bool update(bool isInit, std::string fields = "ALL") {
    GlobalDataUpdate options;
    options.fields = std::move(fields);
    return drive(Global::updateGlobalData(isInit, std::move(options)));
  }

  // The transport checks request times against the real clock, so virtual wall time starts now.
  core::VirtualClock clock{core::SystemClock().wallMs()};
  core::ScopedClock scoped{clock};
  core::LogCapture log;
  RecordingProxySeams proxySeams;
  std::shared_ptr<testing::RecordingScaffold> scaffold;
};

TEST_F(GlobalDataTest, LoadGlobalDataDistributesAnAnswer) {
  struct Case {
    const char* name;
    std::function<void()> before;
    Json answer;
    std::function<void()> check;
  };
  const Json groups = Json::array({group("a", Json::array({node(1), node(2, true)})),
                                   group("r", Json::array({node(3, true)}))});
  const Case cases[] = {
      {"a network answer without a map keeps it; a local one clears it",
       [] { Global::uiVisibleData = Json{{"tab", 1}}; }, answer(Json{{"page_link_data", {{"x", 1}}}}),
       [] {
         EXPECT_EQ(Global::uiVisibleData, (Json{{"tab", 1}}));
         EXPECT_EQ(Global::pageLinkData, (Json{{"x", 1}}));
       }},
      {"local", [] { Global::uiVisibleData = Json{{"tab", 1}}; }, answer(Json::object(), true),
       [] { EXPECT_EQ(Global::uiVisibleData, Json::object()); }},
      {"the hot enumeration wins", [] {}, answer(Json{{"enum_data", {{"k", 1}, {"c", 2}}}, {"enum_data_hot", {{"k", 9}}}}),
       [] { EXPECT_EQ(Global::enumData, (Json{{"k", 9}, {"c", 2}})); }},
      {"an empty network list keeps the groups' legacy nodes", [&] { Global::nodeGroupList = groups; },
       answer(Json{{"node_group_list", Json::array()}}),
       [] {
         EXPECT_EQ(Global::nodeGroupList, Json::array({group("a", Json::array({Json{{"node_id", 1}, {"name", "n1"},
                                                                                      {"reality_only", false}}}))}));
         EXPECT_TRUE(Global::nodeGroupListWasEmpty);
       }},
      {"the selected node comes back fresh",
       [&] { Global::localData["selectedNode"] = Json{{"node_id", "1"}, {"name", "old"}}; },
       answer(Json{{"node_group_list", groups}}),
       [this] {
         EXPECT_EQ(Global::localData["selectedNode"], node(1));
         EXPECT_EQ(proxySeams.nodeDrift, 1);
         EXPECT_FALSE(Global::nodeGroupListWasEmpty);
       }},
      {"a vanished reality-only selection is cleared",
       [&] { Global::localData["selectedNode"] = node(7, true); }, answer(Json{{"node_group_list", groups}}),
       [this] {
         EXPECT_EQ(Global::localData["selectedNode"], Json::object());
         EXPECT_EQ(proxySeams.realityRevoked, 1);
         EXPECT_EQ(proxySeams.nodeDrift, 0);
       }},
      {"token, user and unread messages",
       [] { Global::localData["user"] = Json{{"user_id", 1}}; },
       answer(Json{{"user_data", {{"user_id", 2}, {"token", "t2"}, {"count_unread_message", 3}}},
                   {"unread_message_data", {{"m", 1}}}}),
       [] {
         EXPECT_EQ(api::Api::userToken(), "t2");
         EXPECT_EQ(Global::localData["user"]["user_id"], 2);
         EXPECT_EQ(Global::unreadMessageCount, 3);
         EXPECT_EQ(Global::unreadMessageData, (Json{{"m", 1}}));
       }},
      {"an empty network user keeps the user and the token",
       [] {
         Global::localData["user"] = Json{{"user_id", 1}};
         api::Api::setUserToken("t1");
       },
       answer(Json{{"user_data", Json::object()}, {"product_group_list", Json::array()}}),
       [] {
         EXPECT_EQ(Global::localData["user"]["user_id"], 1);
         EXPECT_EQ(api::Api::userToken(), "t1");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Global::resetDataForTests();
    Global::localData = Global::defaultLocalData();
    api::Api::setUserToken("");
    proxySeams = RecordingProxySeams{};
    c.before();
    Global::loadGlobalData(c.answer);
    c.check();
  }
}

TEST_F(GlobalDataTest, AFetchAppliesTheAnswerSplitsItOnDiskAndTellsTheScaffold) {
  openStore();
  int told = 0;
  auto subscription = Global::dataChanges().listen([&] { ++told; });
  ASSERT_TRUE(update(true));
  settle();
  const Json data = service_->api().appData();
  EXPECT_EQ(Global::nodeGroupList, data["node_group_list"]);
  EXPECT_EQ(Global::localData["user"]["email"], "demo@example.com");
  EXPECT_EQ(api::Api::userToken(), service_->api().demoToken());
  EXPECT_EQ(told, 1);
  EXPECT_EQ(scaffold->updates, 1);

  const Json hot = stored("apiHot");
  const Json cold = stored("apiCold");
  EXPECT_EQ(hot["node_group_list"], data["node_group_list"]);
  EXPECT_EQ(hot["user_data"], data["user_data"]);
  EXPECT_FALSE(hot.contains("page_link_data"));
  EXPECT_EQ(cold["page_link_data"], data["page_link_data"]);
  EXPECT_FALSE(cold.contains("user_data"));
  EXPECT_FALSE(stored("settings").contains("apiRawData"));
  EXPECT_TRUE(log.contains("全局数据已保存到本地（冷热分离）.", "/common/Global"));

  // The check follows 5 s later; 60 s on, a second call reuses the answer.
  clock.advance(io_, 4999ms);
  EXPECT_EQ(scaffold->checks, 0);
  clock.advance(io_, 1ms);
  EXPECT_EQ(scaffold->checks, 1);
  clock.advance(io_, 55s);
  ASSERT_TRUE(update(false, ""));
  EXPECT_EQ(service_->countReceived("/user/app"), 1u);
  EXPECT_TRUE(log.contains("使用上次数据，下次请求时间: 60s后", "/common/Global"));
  EXPECT_EQ(Global::apiBody["_is_local_data"], true);
  clock.advance(io_, 61s);
  ASSERT_TRUE(update(false, ""));
  EXPECT_EQ(service_->countReceived("/user/app"), 2u);
}

TEST_F(GlobalDataTest, EmptyAnswersNeverEmptyTheProtectedFieldsOnDisk) {
  openStore();
  ASSERT_TRUE(update(true));
  settle();
  const Json full = service_->api().appData()["node_group_list"];
  service_->setAppPatch(Json{{"node_group_list", Json::array()}, {"user_data", Json::object()}});
  ASSERT_TRUE(update(true));
  settle();
  EXPECT_TRUE(Global::nodeGroupListWasEmpty);
  // In memory: the legacy nodes without "protocols"; on disk: the whole list.
  ASSERT_EQ(Global::nodeGroupList.size(), full.size());
  EXPECT_FALSE(Global::nodeGroupList[0]["node_list"][0].contains("protocols"));
  EXPECT_EQ(stored("apiHot")["node_group_list"], full);
  EXPECT_EQ(stored("apiHot")["user_data"]["email"], "demo@example.com");
  EXPECT_TRUE(log.contains("防缓存清空：保留本地已有字段 node_group_list", "/common/Global"));
  EXPECT_TRUE(log.contains("防缓存清空：保留本地已有字段 user_data", "/common/Global"));
}

TEST_F(GlobalDataTest, ARefusalChangesNoCacheAndOpensTheAbnormalAccountDialog) {
  openStore();
  ASSERT_TRUE(update(true));
  settle();
  const Json body = Global::apiBody;
  const Json raw = Global::localData["apiRawData"];
  const Json hot = stored("apiHot");
  const Json groups = Global::nodeGroupList;
  Global::imageTextData = Json{{"account_is_abnormal_text", "账号存在异常"}};
  scaffold->onCheck = [this] { Checker::checkAccountStatus(scaffold); };
  int stops = 0;
  Checker::stopProxy = [&]() -> Task<bool> {
    ++stops;
    co_return true;
  };

  service_->setFault("/user/app", *standins::Fault::parse("code:30012"));
  EXPECT_TRUE(update(true));
  settle();
  EXPECT_EQ(Global::lastAnswerCode, 30012);
  EXPECT_EQ(Global::apiBody, body);
  EXPECT_EQ(Global::localData["apiRawData"], raw);
  EXPECT_EQ(Global::nodeGroupList, groups);
  EXPECT_EQ(stored("apiHot"), hot);
  // Asked at once by the refusal; the dialog is not stacked on itself.
  ASSERT_TRUE(scaffold->dialog);
  EXPECT_EQ(scaffold->dialog->title, "账号异常");
  EXPECT_EQ(scaffold->dialog->body, "账号存在异常");
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(log.contains("updateData时，返回码异常: 长度=", "/common/Global"));
  for (const auto& line : log.lines()) {
    EXPECT_EQ(line.message.find(service_->api().demoToken()), std::string::npos) << line.message;
  }
  // The delayed check finds the dialog on top.
  clock.advance(io_, 5s);
  EXPECT_EQ(scaffold->dialogsShown, 1);
  EXPECT_TRUE(log.contains("checkAccountStatus, 已有弹窗，跳过.", "/common/Checker"));
  // A refusal is no fresh data: the next call goes to the network.
  service_->clearFaults();
  clock.advance(io_, 5s);
  ASSERT_TRUE(update(false));
  EXPECT_EQ(Global::lastAnswerCode, 0);
}

TEST_F(GlobalDataTest, WrongTypedNodeDataIsRefusedAndNothingIsLost) {
  openStore();
  ASSERT_TRUE(update(true));
  settle();
  const Json groups = Global::nodeGroupList;
  const Json hostile[] = {
      "not a list",
      Json::array({1, 2}),
      Json::array({Json{{"name", "g"}, {"node_list", "x"}}}),
      Json::array({group("g", Json::array({Json{{"name", "no id"}}}))}),
      Json::array({group("g", Json::array({Json{{"node_id", 5}, {"name", Json::array()}}}))}),
      Json::array({group("g", Json::array({Json{{"node_id", 5}, {"server_port", "443x"}}}))}),
  };
  // A group without nodes is no fault.
  const Json withEmptyGroup = Json::array({group("g", Json::array({node(5)})), Json{{"name", "empty"}}});
  service_->setAppPatch(Json{{"node_group_list", withEmptyGroup}});
  ASSERT_TRUE(update(true));
  EXPECT_EQ(Global::nodeGroupList, withEmptyGroup);
  service_->setAppPatch(Json::object());
  ASSERT_TRUE(update(true));
  settle();
  for (const auto& list : hostile) {
    SCOPED_TRACE(list.dump());
    log.clear();
    service_->setAppPatch(Json{{"node_group_list", list}});
    ASSERT_TRUE(update(true));
    settle();
    EXPECT_TRUE(log.contains("node_group_list 结构异常，已拒绝: ", "/common/Global"));
    EXPECT_EQ(Global::nodeGroupList, groups);
    EXPECT_EQ(stored("apiHot")["node_group_list"], groups);
    EXPECT_EQ(Json::parse(Global::localData["apiRawData"].get<std::string>())["data"]["node_group_list"], groups);
  }
  // A text that is no answer changes nothing either.
  EXPECT_FALSE(Global::updateData("{\"code\":0,\"data\":{\"user_data\":{\"token\":\"secret-t"));
  EXPECT_FALSE(Global::updateData(R"({"code":0,"data":"x"})"));
  EXPECT_EQ(Global::nodeGroupList, groups);
  EXPECT_TRUE(Global::apiBody.is_object() && Global::apiBody["data"].is_object());
  EXPECT_FALSE(log.contains("secret-t"));
}

TEST_F(GlobalDataTest, StartupLoadsTheSplitCacheAndMigratesTheSingleKey) {
  openStore();
  // Split layout: the cold value wins over a hot one of the same name.
  store("settings", Json{{"selectedProxyMode", 3}, {"selectedNode", {{"node_id", 1}}}});
  store("apiHot", Json{{"node_group_list", Json::array({group("a", Json::array({node(1)}))})}, {"app_title", "hot"}});
  store("apiCold", Json{{"app_title", "cold"}, {"faq_group_list", Json::array({1})}});
  drive(Global::loadStartupCache());
  EXPECT_EQ(Global::localData["selectedProxyMode"], 3);
  EXPECT_EQ(Global::localData["locale"], "zh_CN");
  EXPECT_EQ(Global::localData["selectedNode"], node(1));
  EXPECT_EQ(Global::apiBody["data"]["app_title"], "cold");
  EXPECT_EQ(Global::faqGroupList, Json::array({1}));
  EXPECT_FALSE(Global::startupDegraded);

  // The single key moves into the split layout and goes.
  Global::resetDataForTests();
  Global::localData = Global::defaultLocalData();
  drive(Global::storage->remove("settings"));
  drive(Global::storage->remove("apiHot"));
  drive(Global::storage->remove("apiCold"));
  const Json legacyAnswer = answer(Json{{"user_data", {{"user_id", 4}, {"token", "t4"}}}, {"page_link_data", {{"a", 1}}}});
  store("localData", Json{{"selectedProxyMode", 2}, {"apiRawData", legacyAnswer.dump()}});
  drive(Global::loadStartupCache());
  EXPECT_EQ(Global::localData["selectedProxyMode"], 2);
  EXPECT_EQ(Global::localData["user"]["user_id"], 4);
  EXPECT_EQ(drive(Global::storage->getString("localData")), std::nullopt);
  EXPECT_EQ(stored("settings")["selectedProxyMode"], 2);
  EXPECT_FALSE(stored("settings").contains("apiRawData"));
  EXPECT_EQ(stored("apiHot")["user_data"]["user_id"], 4);
  EXPECT_EQ(stored("apiCold")["page_link_data"], (Json{{"a", 1}}));
  EXPECT_TRUE(log.contains("✅ 存储迁移完成: 单 key → 冷热分离（settings + apiHot + apiCold）", "/common/Global"));
}

TEST_F(GlobalDataTest, ACorruptCacheDegradesTheStartAndLosesNoMore) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> stored;
    const char* logged;
    bool degraded;
  };
  const Case cases[] = {
      {"hot part broken", {{"apiHot", "{\"user_data\":"}, {"apiCold", R"({"app_title":"c"})"}}, "API 热数据解析失败: ",
       false},
      {"settings broken", {{"settings", "[1,"}}, "设置数据解析失败: ", true},
      {"legacy answer broken", {{"localData", R"({"apiRawData":"{\"code\":0,"})"}}, "本地apiRawData解析失败，已忽略并继续启动.",
       true},
      {"cached node list of the wrong shape",
       {{"apiHot", R"({"node_group_list":[{"node_list":[7]}],"app_title":"t"})"}}, "node_group_list 结构异常，已拒绝: ",
       false},
  };
  openStore();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* key : {"settings", "apiHot", "apiCold", "localData"}) drive(Global::storage->remove(key));
    for (const auto& [key, text] : c.stored) drive(Global::storage->setString(key, text));
    Global::resetDataForTests();
    Global::localData = Global::defaultLocalData();
    Global::startupDegraded = false;
    log.clear();
    drive(Global::loadStartupCache());
    EXPECT_TRUE(log.contains(c.logged, "/common/Global"));
    EXPECT_EQ(Global::startupDegraded, c.degraded);
    EXPECT_EQ(Global::nodeGroupList, Json::array());
  }
  // The broken hot part was skipped, the cold part kept.
  Global::resetDataForTests();
  drive(Global::storage->remove("localData"));
  drive(Global::storage->setString("apiHot", "{\"user_data\":"));
  drive(Global::storage->setString("apiCold", R"({"app_title":"c"})"));
  drive(Global::loadStartupCache());
  EXPECT_EQ(Global::apiBody["data"], (Json{{"app_title", "c"}}));
}

// The first fetch against a root that never answers: the endpoint race wins after 5 s.
TEST_F(GlobalDataTest, TheEndpointRaceStartsOnlyForASlowFirstFetchAndCancelsIt) {
  openStore();
  // A first fetch that finishes in time: no race.
  drive(Global::initGlobalDataWithRaceProbe());
  clock.advance(io_, 10s);
  settle();
  EXPECT_EQ(service_->countReceived("/user/app"), 1u);

  asio::io_context silentIo;
  asio::ip::tcp::acceptor silent(silentIo, {asio::ip::make_address("127.0.0.1"), 0});
  silent.listen();
  const std::string silentRoot = "https://127.0.0.1:" + std::to_string(silent.local_endpoint().port());
  api::Api::resetForTests();
  api::Api::setBuiltInRoots(silentRoot, service_->tlsRoot());
  Global::resetDataForTests();
  Global::localData = Global::defaultLocalData();
  service_->clearReceived();

  bool done = false;
  asio::co_spawn(io_, Global::initGlobalDataWithRaceProbe(), [&](std::exception_ptr) { done = true; });
  settle();
  EXPECT_FALSE(done);
  clock.advance(io_, 5s);
  driveUntil([&] { return done; });
  EXPECT_EQ(api::Api::runtimeApiRootUrl(), service_->tlsRoot());
  EXPECT_EQ(Global::localData["apiRootUrl"], service_->tlsRoot());
  EXPECT_EQ(Global::nodeGroupList, service_->api().appData()["node_group_list"]);
  EXPECT_NE(diagnostics().find("竞速探测已选定可用入口"), std::string::npos);
  // The cancelled first fetch did not retry.
  EXPECT_FALSE(log.contains("重试，请求全局接口数据...", "/common/Global"));
}

TEST_F(GlobalDataTest, ARaceWhoseRootChangedMeanwhileChangesNothing) {
  api::Api::setBuiltInRoots("https://127.0.0.1:9", service_->tlsRoot());
  api::Api::setRuntimeApiRootUrl("https://127.0.0.1:9");
  bool result = true;
  bool done = false;
  asio::co_spawn(io_, Global::raceAndUpdate(core::CancelToken()), [&](std::exception_ptr, bool won) {
    result = won;
    done = true;
  });
  // A failover elsewhere while the race waits on the network.
  asio::post(io_, [] { api::Api::setRuntimeApiRootUrl("https://127.0.0.1:10"); });
  driveUntil([&] { return done; });
  EXPECT_FALSE(result);
  EXPECT_EQ(Global::nodeGroupList, Json::array());
  EXPECT_EQ(api::Api::runtimeApiRootUrl(), "https://127.0.0.1:10");
}

TEST_F(GlobalDataTest, RenewingTheAccountReloadsTheNodeAndUserPages) {
  service_->setFault("/user/account/renew", *standins::Fault::parse("code:30012*1"));
  EXPECT_FALSE(drive(Global::renewAccount()));
  EXPECT_TRUE(scaffold->nodeReloads.empty());
  EXPECT_EQ(Global::lastAnswerCode, 30012);
  service_->clearReceived();
  EXPECT_TRUE(drive(Global::renewAccount()));
  EXPECT_EQ(service_->countReceived("/user/account/renew"), 1u);
  EXPECT_EQ(Global::nodeGroupList, service_->api().appData()["node_group_list"]);
  EXPECT_EQ(api::Api::userToken(), service_->api().demoToken());
  EXPECT_EQ(scaffold->nodeReloads, std::vector<bool>{true});
  EXPECT_EQ(scaffold->userUpdates, 1);
}

}  // namespace
}  // namespace zvk::shell
