#include <gtest/gtest.h>

#include "api/api.h"
#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "diag/net_diagnostic_log.h"

namespace zvk::api {
namespace {

class ApiRootsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Api::resetForTests();
    Api::setBuiltInRoots("https://default.example", "https://default.example/, https://a.example, http://b.example:8080,"
                                                    " https://c.example/ep, {CONF_X}, ftp://d.example");
    appdata::AppData::localData = Json::object();
    appdata::AppData::pageLinkData = Json::object();
    core::Settings::reset();
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(std::make_shared<core::MemoryStorage>()));
    logFile_ = core::fs::pathOf(dir_.file("net_diag_roots.log"));
    diag::NetDiagnosticLog::init(logFile_);
  }
  void TearDown() override {
    core::Settings::reset();
  }

  void setForced(const std::string& root) {
    asio::io_context io;
    core::runToEnd(io, core::Settings::setSystem("forcedApiUrl", root));
  }
  std::string diagnostics() const { return test_support::fileText(logFile_); }

  core::testing::TestDir dir_;
  std::filesystem::path logFile_;
};

TEST_F(ApiRootsTest, RootChoiceOrder) {
  EXPECT_EQ(Api::getApiRootUrl(), "https://default.example");
  appdata::AppData::localData["apiRootUrl"] = "https://a.example";
  EXPECT_EQ(Api::getApiRootUrl(), "https://a.example");
  setForced("https://forced.example/");
  EXPECT_EQ(Api::getApiRootUrl(), "https://forced.example/");
  Api::setRuntimeApiRootUrl("https://runtime.example");
  EXPECT_EQ(Api::getApiRootUrl(), "https://runtime.example");
  Api::addMerchantBlacklist("https://runtime.example/");
  EXPECT_EQ(Api::getApiRootUrl(), "https://forced.example/");
  EXPECT_EQ(Api::runtimeApiRootUrl(), "https://runtime.example");  // skipped, not cleared
}

TEST_F(ApiRootsTest, BuiltInListAndCandidates) {
  EXPECT_EQ(Api::getBaseUrlList(), (std::vector<std::string>{"https://default.example/", "https://a.example",
                                                             "http://b.example:8080", "https://c.example/ep"}));
  Api::addMerchantBlacklist("https://a.example");
  for (int i = 0; i < 20; ++i) {
    auto candidates = Api::pickRaceCandidates(2);
    ASSERT_EQ(candidates.size(), 2u);
    for (const auto& c : candidates) {
      EXPECT_NE(c, "https://default.example");  // the current root
      EXPECT_NE(c, "https://a.example");        // blacklisted
    }
  }
  Api::setBuiltInRoots("https://default.example", "{CONF_API_ROOT_LIST}");
  EXPECT_TRUE(Api::getBaseUrlList().empty());
  appdata::AppData::localData["apiRootUrl"] = "https://stored.example/";
  EXPECT_EQ(Api::pickRaceCandidates(4), (std::vector<std::string>{"https://default.example"}));
}

TEST_F(ApiRootsTest, SecondFailureInARowSwitchesRoots) {
  Api::setBuiltInRoots("https://default.example", "https://a.example");
  appdata::AppData::localData["apiRootUrl"] = "https://a.example/";
  core::LogCapture capture;
  Api::assumeBadApiRootUrl("https://a.example");
  Api::assumeGoodApiRootUrl("https://a.example");  // a success resets the count
  Api::assumeBadApiRootUrl("https://a.example/");
  EXPECT_EQ(Api::getApiRootUrl(), "https://a.example");
  Api::assumeBadApiRootUrl("https://other.example");  // not current: not counted
  Api::assumeBadApiRootUrl("https://a.example");
  EXPECT_EQ(Api::getApiRootUrl(), "https://default.example");
  EXPECT_EQ(appdata::AppData::pageLinkData["api_alt"], "https://a.example");
  EXPECT_EQ(Api::apiHostRetryMap()["https://a.example"], 0);
  EXPECT_NE(diagnostics().find("[地址切换] https://a.example -> https://default.example reason=连续失败超过1次"),
            std::string::npos);
  EXPECT_TRUE(capture.contains("_assumeBadApiRootUrl, data: ", "/common/Api"));

  // Without fresh candidates the abandoned root comes back through api_alt.
  Api::setBuiltInRoots("https://default.example", "{CONF_}");
  Api::assumeBadApiRootUrl("https://default.example");
  Api::assumeBadApiRootUrl("https://default.example");
  EXPECT_EQ(Api::getApiRootUrl(), "https://a.example");
}

TEST_F(ApiRootsTest, NoCandidateKeepsTheRoot) {
  Api::setBuiltInRoots("https://default.example", "{CONF_}");
  core::LogCapture capture;
  Api::assumeBadApiRootUrl("https://default.example");
  Api::assumeBadApiRootUrl("https://default.example");
  EXPECT_EQ(Api::getApiRootUrl(), "https://default.example");
  EXPECT_TRUE(capture.contains("_assumeBadApiRootUrl: 未找到可切换的备用地址，维持当前"));
}

TEST_F(ApiRootsTest, MerchantMismatchBlacklistsOnlyAutoSelectedRoots) {
  Api::setBuiltInRoots("https://default.example", "https://a.example, https://b.example");
  core::LogCapture capture;
  Api::handleMerchantMismatch("https://default.example/");
  EXPECT_FALSE(Api::isMerchantBlacklisted("https://default.example"));
  setForced("https://forced.example");
  Api::handleMerchantMismatch("https://forced.example/");
  EXPECT_FALSE(Api::isMerchantBlacklisted("https://forced.example"));
  EXPECT_TRUE(capture.contains("商户ID不匹配(30018)，手填/默认地址仅提醒不拉黑: https://forced.example"));
  setForced("");

  // Not current: only blacklisted.
  Api::handleMerchantMismatch("https://b.example");
  EXPECT_TRUE(Api::isMerchantBlacklisted("https://b.example/"));
  EXPECT_EQ(Api::getApiRootUrl(), "https://default.example");

  // Current: cleared everywhere and switched.
  Api::setRuntimeApiRootUrl("https://a.example/");
  appdata::AppData::localData["apiRootUrl"] = "https://a.example";
  Api::handleMerchantMismatch("https://a.example");
  EXPECT_EQ(Api::runtimeApiRootUrl(), "");
  EXPECT_EQ(Api::getApiRootUrl(), "https://default.example");
  EXPECT_TRUE(capture.contains("商户ID不匹配(30018)，已拉黑并切换: https://a.example -> https://default.example"));
  EXPECT_NE(diagnostics().find("reason=商户ID不匹配(30018)拉黑"), std::string::npos);
}

}  // namespace
}  // namespace zvk::api
