// The application's transport against the stand-in service: its dictionary
// file and the service's freshness checks.
#include "api/request/app_transport_v2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "api/testing/standin_api_test.h"
#include "core/async/clock.h"
#include "core/log/log_capture.h"

namespace zvk::api {
namespace {

class AppTransportTest : public test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    std::filesystem::create_directories(supportDir_);
    const auto trust = service_->trustDocument();
    AppTransportV2::setBuildValues(TransportBuildValues{trust["manifest"].get<std::string>(),
                                                        trust["root_public"].get<std::string>(), "1001"});
  }
  void TearDown() override {
    AppTransportV2::setBuildValues(TransportBuildValues{});
    StandinApiTest::TearDown();
  }
  void writeDictFile(const Json& document) {
    std::ofstream(supportDir_ / "tv2-dict.json") << document.dump();
  }
  Json readDictFile() {
    std::ifstream in(supportDir_ / "tv2-dict.json");
    return Json::parse(in);
  }
};

// The file lives in the platform's application-support directory: loaded when
// the client starts, used to open compressed answers, rewritten by a refresh.
TEST_F(AppTransportTest, TheDictionaryFileOfTheApplicationDirectoryIsLoadedUsedAndRewritten) {
  EXPECT_EQ(AppTransportV2::dictPath(), supportDir_ / "tv2-dict.json");
  RequestOptions plain;
  plain.apiNeedEncrypt = false;
  plain.params = Json{{"have", 0}};
  const auto offer = call("GET", "/user/app/transport-dict", plain);
  ASSERT_TRUE(offer["data"]["dict"].is_string()) << offer.dump();
  const auto twoDaysAgo = core::Clock::current().wallMs() - 2 * 86400 * 1000;
  writeDictFile({{"at", twoDaysAgo}, {"ok", true}, {"dicts", {{{"id", 7}, {"b64", offer["data"]["dict"]}}}}});

  const auto client = core::runToEnd(io_, AppTransportV2::client());
  ASSERT_TRUE(client);
  EXPECT_EQ(client->dictionaryIds(), (std::vector<int>{7}));
  const auto answer = call("GET", "/user/app");
  ASSERT_TRUE(Api::isResponseOk(answer)) << answer.dump();
  EXPECT_EQ(answer["data"]["user_data"]["user_id"], 10001);

  core::runToEnd(io_, AppTransportV2::maybeRefreshDictionary());
  EXPECT_EQ(service_->countReceived("/user/app/transport-dict"), 2u);
  const auto file = readDictFile();
  EXPECT_GT(file["at"].get<std::int64_t>(), twoDaysAgo);
  EXPECT_EQ(file["ok"], true);
  ASSERT_EQ(file["dicts"].size(), 1u);
  EXPECT_EQ(file["dicts"][0]["b64"], offer["data"]["dict"]);
}

// A key manifest the client refuses says why, at start and at a refresh.
TEST_F(AppTransportTest, ARefusedKeyManifestIsLoggedWithItsReason) {
  auto root = service_->trustDocument()["root_public"].get<std::string>();
  root[0] = root[0] == '0' ? '1' : '0';  // another root key: no signature verifies
  AppTransportV2::setBuildValues(TransportBuildValues{service_->trustDocument()["manifest"].get<std::string>(), root,
                                                      "1001"});
  core::LogCapture logs;
  EXPECT_FALSE(Api::isResponseOk(call("GET", "/echo")));
  EXPECT_TRUE(logs.contains("内置密钥清单被拒：V2Error(", "/core/V2Client"));
  EXPECT_TRUE(logs.contains("拉取的密钥清单被拒：V2Error(", "/core/V2Client"));
  EXPECT_EQ(service_->countReceived("/echo"), 0u);
}

TEST_F(AppTransportTest, ABrokenDictionaryFileIsIgnoredAndRewrittenByTheNextRefresh) {
  const auto now = core::Clock::current().wallMs();
  const Json broken[] = {
      {{"at", "yesterday"}, {"ok", true}, {"dicts", Json::array()}},
      {{"at", now}, {"ok", "yes"}, {"dicts", Json::array()}},
      {{"at", now}, {"ok", false}, {"dicts", {{{"id", 1.5}, {"b64", "YWJj"}}}}},
  };
  for (const auto& document : broken) {
    SCOPED_TRACE(document.dump());
    AppTransportV2::resetForTests();
    service_->clearReceived();
    writeDictFile(document);
    core::LogCapture logs;
    core::runToEnd(io_, AppTransportV2::maybeRefreshDictionary());
    EXPECT_TRUE(logs.contains("读取压缩字典失败：", "/common/AppTransportV2"));
    EXPECT_EQ(service_->countReceived("/user/app/transport-dict"), 1u);
    const auto file = readDictFile();
    EXPECT_TRUE(file["at"].is_number_integer());
    EXPECT_EQ(file["ok"], true);
    ASSERT_EQ(file["dicts"].size(), 1u);
    EXPECT_EQ(file["dicts"][0]["id"], 7);
  }
}

TEST_F(AppTransportTest, ARepeatedDictionaryIdKeepsItsPlace) {
  const auto now = core::Clock::current().wallMs();
  writeDictFile({{"at", now},
                 {"ok", true},
                 {"dicts",
                  {{{"id", 1}, {"b64", "YQ=="}},
                   {{"id", 2}, {"b64", "Yg=="}},
                   {{"id", 3}, {"b64", "Yw=="}},
                   {{"id", 1}, {"b64", "ZA=="}}}}});
  const auto client = core::runToEnd(io_, AppTransportV2::client());
  ASSERT_TRUE(client);
  EXPECT_EQ(client->dictionaryIds(), (std::vector<int>{2, 3}));
  EXPECT_EQ(AppTransportV2::dictMeta(), (Json{{"at", now}, {"ok", true}}));
}

// A request whose clock is off is answered with the server time before the
// service acts on it, so the corrected retry is the only one it serves.
TEST_F(AppTransportTest, TheServiceActsOnlyOnTheCorrectedRequest) {
  core::VirtualClock clock(core::SystemClock().wallMs() - 3600 * 1000);
  core::ScopedClock scoped(clock);
  const auto answer = call("GET", "/echo");
  ASSERT_TRUE(Api::isResponseOk(answer)) << answer.dump();
  EXPECT_EQ(answer["data"]["channel"], "transport");
  EXPECT_EQ(service_->countReceived("/echo"), 1u);
  const auto client = core::runToEnd(io_, AppTransportV2::client());
  const auto offset = client->state().value("offsetMs", std::int64_t{0});
  EXPECT_GT(offset, 3500 * 1000);
  EXPECT_LT(offset, 3700 * 1000);
}

}  // namespace
}  // namespace zvk::api
