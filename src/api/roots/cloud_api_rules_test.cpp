#include <gtest/gtest.h>

#include <stdexcept>

#include "api/roots/cloud_api.h"
#include "appdata/app_data.h"
#include "core/log/log_capture.h"

namespace zvk::api {
namespace {

using Urls = std::vector<std::string>;

class CloudApiRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CloudApi::resetForTests();
    appdata::AppData::localData = Json::object();
    appdata::AppData::pageLinkData = Json::object();
  }
  void TearDown() override { CloudApi::resetForTests(); }
};

TEST_F(CloudApiRulesTest, ManifestValidation) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"code":0,"data":{"api_url1":"ftp://a.example/"}})", false},
      {R"({"data":{"cloud_url":"","api_url2":"https://alt.example"}})", true},
      {R"({"code":null,"data":{"api_url1":"https://a.example"}})", false},
      {R"({"code":0,"data":{}})", false},
      {R"({"code":0.7,"data":{"api_url1":"http://a.example:8080/x"}})", true},
      {R"({"code":1,"data":{"api_url1":"https://a.example"}})", false},
      {R"({"code":0,"data":{"api_url1":"https://a.example","cloud_url":"https://"}})", false},
      {R"({"code":0,"data":{"api_url1":"not a url"}})", false},
      {R"({"code":0,"data":{"api_url1":12}})", false},
      {R"({"code":0,"data":null})", false},
      {R"({"code":0,"data":[]})", false},
      {R"({"code":0})", false},
      {"null", false},
  };
  for (const auto& [text, valid] : cases) {
    EXPECT_EQ(CloudApi::isValidBootstrapPayload(Json::parse(text)), valid) << text;
  }
  // A code that is no number is an error, not a verdict.
  EXPECT_THROW(CloudApi::isValidBootstrapPayload(Json::parse(R"({"code":"0","data":{"api_url1":"https://a"}})")),
               std::invalid_argument);
}

TEST_F(CloudApiRulesTest, FileNameRuleFollowsTheReferenceUrl) {
  EXPECT_EQ(CloudApi::referenceManifestUrl().substr(CloudApi::referenceManifestUrl().rfind('/')), "/api.json");
  const std::pair<const char*, const char*> names[] = {
      {"https://h.example/ep/s3c/api.json", "api.json"},
      {" https://h.example/a/s3c/b/s3c/v2/api.json?x=1 ", "v2/api.json"},
      {"https://h.example/files/list.json", "list.json"},
      {"https://h.example/s3c/", ""},
      {"https://h.example", ""},
      {"not a url", ""},
      {"", ""},
  };
  for (const auto& [url, name] : names) EXPECT_EQ(CloudApi::extractFallbackFileNameFromTemplate(url), name) << url;
  EXPECT_EQ(CloudApi::normalizeCloudFileName(" api-1001zvk.json "), "api.json");
  EXPECT_EQ(CloudApi::normalizeCloudFileName("other.json"), "other.json");

  const std::pair<const char*, bool> own[] = {
      {"https://a.example/ep/s3c/api.json", true},
      {"https://a.example/old/s3c/api-1001zvk.json", true},
      {"https://a.example/ep/s3c/other.json", false},
      {"https://a.example/api.json", true},
      {"   ", true},
      {"ftp-less text", false},
  };
  for (const auto& [url, expected] : own) EXPECT_EQ(CloudApi::isOwnCloudFile(url), expected) << url;

  // An unfilled template or a reference without a file name accepts every file.
  CloudApi::setBuiltInFallbackUrls({"https://a.example/s3c/api.json", "https://{HOST}/ep/s3c/api.json"});
  EXPECT_TRUE(CloudApi::isOwnCloudFile("https://a.example/ep/s3c/other.json"));
  CloudApi::setBuiltInFallbackUrls({"https://a.example/s3c/api.json"});
  EXPECT_TRUE(CloudApi::isOwnCloudFile("https://a.example/ep/s3c/other.json"));
}

TEST_F(CloudApiRulesTest, NormalisedBatchesHoldOnlyHttpsUrlsOnce) {
  core::LogCapture logs;
  const auto urls = CloudApi::normalizeUrls({" https://a.example/s3c/api.json ", "", "https://a.example/s3c/api.json",
                                             "ftp://b.example/api.json", "https:///api.json",
                                             "http://c.example/s3c/api.json", "https://d.example/s3c/api.json"});
  EXPECT_EQ(urls, (Urls{"https://a.example/s3c/api.json", "https://d.example/s3c/api.json"}));
  EXPECT_TRUE(logs.contains("跳过非法URL: ftp://b.example/api.json", "/common/CloudApi"));
  EXPECT_TRUE(logs.contains("跳过非法URL: https:///api.json"));
  EXPECT_TRUE(logs.contains("跳过非HTTPS地址: http://c.example/s3c/api.json"));
}

TEST_F(CloudApiRulesTest, RuntimeFallbacksComeFromTheHttpsRoots) {
  EXPECT_TRUE(CloudApi::buildRuntimeFallbackUrls().empty());
  appdata::AppData::localData["apiRootUrl"] = " https://root.example/api/// ";
  appdata::AppData::pageLinkData["api_alt"] = "https://alt.example";
  EXPECT_EQ(CloudApi::buildRuntimeFallbackUrls(),
            (Urls{"https://root.example/api/s3c/api.json", "https://alt.example/s3c/api.json"}));

  // A plain-http root names no manifest location.
  appdata::AppData::localData["apiRootUrl"] = "http://root.example";
  appdata::AppData::pageLinkData["api_alt"] = "not a root";
  EXPECT_TRUE(CloudApi::buildRuntimeFallbackUrls().empty());

  CloudApi::setBuiltInFallbackUrls({"https://a.example/s3c/api.json", "https://b.example/"});
  appdata::AppData::localData["apiRootUrl"] = "https://root.example";
  EXPECT_EQ(CloudApi::buildRuntimeFallbackUrls(), Urls{"https://root.example/s3c/api.json"});
  CloudApi::setBuiltInFallbackUrls({"https://a.example/s3c/api.json", "https://b.example/ep/s3c/api-1001zvk.json"});
  EXPECT_EQ(CloudApi::buildRuntimeFallbackUrls(), Urls{"https://root.example/s3c/api-1001zvk.json"});
}

}  // namespace
}  // namespace zvk::api
