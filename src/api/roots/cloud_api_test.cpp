#include "api/roots/cloud_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/log/log_capture.h"
#include "core/util/json_fields.h"
#include "core/util/tools.h"
#include "service/manifests.h"

namespace zvk::api {
namespace {

using namespace std::chrono_literals;
using standins::Fault;

const Json kManifest = {{"code", 0},
                        {"data",
                         {{"cloud_url", ""},
                          {"api_url1", "https://127.0.0.1:1/new-root"},
                          {"api_url2", "http://127.0.0.1:1/new-alt"}}}};

// Real loopback I/O on a virtual clock: time stands still unless a test
// advances it, so no time-out fires while the stand-in answers. The suite's
// service plays the service's own hosts, a second one a public mirror.
class CloudApiTest : public test_support::StandinApiTest {
 protected:
  static void SetUpTestSuite() {
    StandinApiTest::SetUpTestSuite();
    mirror_ = std::make_unique<standins::StandinService>();
    mirror_->start();
    TlsPolicy::addTrustAnchorPem(mirror_->authorityPem());
    ownFiles_ = std::make_unique<standins::ManifestFiles>(*service_);
    mirrorFiles_ = std::make_unique<standins::ManifestFiles>(*mirror_);
  }
  static void TearDownTestSuite() {
    ownFiles_.reset();
    mirrorFiles_.reset();
    mirror_.reset();
    StandinApiTest::TearDownTestSuite();
  }

  void SetUp() override {
    StandinApiTest::SetUp();
    mirror_->clearFaults();
    mirror_->clearReceived();
    ownFiles_->clear();
    mirrorFiles_->clear();
    CloudApi::resetForTests();
    // Nothing answers there; the second entry names the manifest file "api.json".
    CloudApi::setBuiltInFallbackUrls({unreachable(), "https://127.0.0.1:1/ep/s3c/api.json"});
    CloudApi::setIpEchoUrl(own("/ip"));
    // Settings over a store whose writes the tests count.
    core::Settings::reset();
    run(core::Settings::init(storage_));
  }
  void TearDown() override {
    CloudApi::resetForTests();
    StandinApiTest::TearDown();
  }

  // Runs one handler at a time until the condition holds (10 s of real time at
  // most), so a test can act between two steps of the client.
  void pumpUntil(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      io_.restart();
      io_.run_one_for(10ms);
    }
    ASSERT_TRUE(condition()) << "the loop did not get there in time";
  }

  template <class T>
  struct Running {
    bool done = false;
    std::optional<T> value;
    std::exception_ptr error;
  };
  template <class T>
  std::shared_ptr<Running<T>> spawn(Task<T> task) {
    auto state = std::make_shared<Running<T>>();
    asio::co_spawn(io_, std::move(task), [state](std::exception_ptr e, T value) {
      state->error = e;
      if (!e) state->value.emplace(std::move(value));
      state->done = true;
    });
    return state;
  }
  std::shared_ptr<Running<bool>> spawn(Task<void> task) {
    return spawn([](Task<void> inner) -> Task<bool> {
      co_await std::move(inner);
      co_return true;
    }(std::move(task)));
  }
  template <class T>
  T run(Task<T> task) {
    auto state = spawn(std::move(task));
    pumpUntil([&] { return state->done; });
    if (state->error) std::rethrow_exception(state->error);
    if constexpr (!std::is_void_v<T>) return std::move(*state->value);
  }
  bool bootstrap() { return run(CloudApi::fetchAndUpdateApiUrl()); }

  void setSystem(const std::string& key, Json value) { run(core::Settings::setSystem(key, std::move(value))); }
  static std::string setting(const std::string& key) { return core::field::textOf(core::Settings::getSystem(key)); }
  static std::string own(const std::string& path) { return service_->tlsRoot() + path; }
  static std::string unreachable() { return "https://127.0.0.1:1/s3c/api.json"; }

  static inline std::unique_ptr<standins::StandinService> mirror_;
  static inline std::unique_ptr<standins::ManifestFiles> ownFiles_, mirrorFiles_;
  // The base's loop outlives the clock, whose end cancels the sleepers left on it.
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  std::shared_ptr<core::MemoryStorage> storage_ = std::make_shared<core::MemoryStorage>();
};

TEST_F(CloudApiTest, AdoptsTheRootsAndLocationsOfAnHttpsManifest) {
  core::LogCapture logs;
  Json manifest = kManifest;
  manifest["data"]["cloud_url"] = own("/ep/s3c/api.json");                 // the current value: kept
  manifest["data"]["cloud_url_f1"] = own("/next/s3c/api.json");            // new: stored
  manifest["data"]["cloud_url_f2"] = own("/next/s3c/other.json");          // another file: ignored
  ownFiles_->set("/ep/s3c/api.json", manifest);
  setSystem("cloudApiUrl", own("/ep/s3c/api.json"));
  setSystem("cloudApiFailCount", 2);
  appdata::AppData::localData["apiRootUrl"] = own("/old-root");
  const auto writesBefore = storage_->writes;

  EXPECT_TRUE(bootstrap());
  EXPECT_EQ(appdata::AppData::localData["apiRootUrl"], "https://127.0.0.1:1/new-root");
  EXPECT_EQ(appdata::AppData::pageLinkData["api_alt"], "http://127.0.0.1:1/new-alt");
  EXPECT_EQ(setting("cloudApiUrl"), own("/ep/s3c/api.json"));
  EXPECT_EQ(setting("cloudApiUrlF1"), own("/next/s3c/api.json"));
  EXPECT_EQ(setting("cloudApiUrlF2"), "");
  EXPECT_EQ(setting("cloudApiLastSource"), own("/ep/s3c/api.json"));
  EXPECT_EQ(core::Settings::getSystem("cloudApiLastOkAt"), clock_.wallMs());
  EXPECT_EQ(core::Settings::getSystem("cloudApiFailCount"), 0);
  // Three marks and the one new location.
  EXPECT_EQ(storage_->writes - writesBefore, 4);
  EXPECT_TRUE(logs.contains("批次(primary)并发请求，候选数量: 2", "/common/CloudApi"));
  EXPECT_TRUE(logs.contains("云台配置获取成功"));
  const auto lines = diagnostics();
  EXPECT_NE(lines.find("[云端引导/primary] " + own("/ep/s3c/api.json") + " 成功 命中有效配置"), std::string::npos)
      << lines;
  EXPECT_NE(lines.find("[云端引导/result] " + own("/ep/s3c/api.json") + " 成功 \n"), std::string::npos) << lines;
  // The fallback batch was not needed.
  EXPECT_EQ(lines.find("fallback"), std::string::npos);
}

TEST_F(CloudApiTest, NeverFetchesAManifestOverPlainHttp) {
  core::LogCapture logs;
  // The plain listener would serve a valid manifest to whoever asked.
  ownFiles_->set("/plain/s3c/api.json", kManifest);
  ownFiles_->set("/s3c/api.json", kManifest);
  Json manifest = kManifest;
  manifest["data"]["cloud_url"] = service_->plainRoot() + "/next/s3c/api.json";
  manifest["data"]["cloud_url_f2"] = own("/f2/s3c/api.json");
  ownFiles_->set("/f1/s3c/api.json", manifest);
  setSystem("cloudApiUrl", service_->plainRoot() + "/plain/s3c/api.json");
  setSystem("cloudApiUrlF1", own("/f1/s3c/api.json"));
  appdata::AppData::localData["apiRootUrl"] = service_->plainRoot();
  CloudApi::setBuiltInFallbackUrls({service_->plainRoot() + "/s3c/api.json", service_->plainRoot() + "/ep/s3c/api.json"});

  EXPECT_TRUE(bootstrap());
  EXPECT_EQ(setting("cloudApiLastSource"), own("/f1/s3c/api.json"));
  EXPECT_EQ(setting("cloudApiUrl"), service_->plainRoot() + "/plain/s3c/api.json");  // not replaced by an http one
  EXPECT_EQ(setting("cloudApiUrlF2"), own("/f2/s3c/api.json"));
  // An http root from a valid manifest is kept: roots go through the sealed transport.
  EXPECT_EQ(appdata::AppData::pageLinkData["api_alt"], "http://127.0.0.1:1/new-alt");
  EXPECT_TRUE(logs.contains("跳过非HTTPS地址: " + service_->plainRoot() + "/plain/s3c/api.json"));
  EXPECT_TRUE(logs.contains("跳过非HTTPS地址: " + service_->plainRoot() + "/next/s3c/api.json"));

  // Neither the fallback batch nor a direct fetch goes out over plain http.
  EXPECT_FALSE(run(CloudApi::fetchDataByUrl(service_->plainRoot() + "/plain/s3c/api.json", {})).has_value());
  setSystem("cloudApiUrlF1", "");
  setSystem("cloudApiUrlF2", "");
  appdata::AppData::localData = Json::object();
  appdata::AppData::pageLinkData = Json::object();
  EXPECT_FALSE(bootstrap());
  EXPECT_TRUE(logs.contains("批次(fallback)无可用候选URL，跳过."));
  EXPECT_EQ(service_->countReceived("/plain/s3c/api.json"), 0u);
  EXPECT_EQ(service_->countReceived("/s3c/api.json"), 0u);
  EXPECT_EQ(service_->countReceived("/f1/s3c/api.json"), 1u);
  // Besides the manifest, only the all-failed report's address lookup.
  for (const auto& request : service_->received()) EXPECT_TRUE(request.path == "/f1/s3c/api.json" || request.path == "/ip");
}

TEST_F(CloudApiTest, EmptyPrimaryBatchGoesStraightToTheFallback) {
  core::LogCapture logs;
  mirrorFiles_->set("/zevkaro/endpoints/main/s3c/api.json", kManifest);
  const auto mirrorUrl = mirror_->tlsRoot() + "/zevkaro/endpoints/main/s3c/api.json";
  CloudApi::setBuiltInFallbackUrls({unreachable(), own("/ep/s3c/api.json"), mirrorUrl});

  EXPECT_TRUE(bootstrap());
  EXPECT_TRUE(logs.contains("批次(primary)无可用候选URL，跳过."));
  EXPECT_TRUE(logs.contains("主批次获取失败，尝试兜底批次..."));
  EXPECT_TRUE(logs.contains("批次(fallback)并发请求，候选数量: 3"));
  EXPECT_EQ(setting("cloudApiLastSource"), mirrorUrl);
  EXPECT_EQ(appdata::AppData::localData["apiRootUrl"], "https://127.0.0.1:1/new-root");
  const auto lines = diagnostics();
  EXPECT_NE(lines.find("[云端引导/primary] , ,  失败 主批次全部失败，尝试兜底批次"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[云端引导/fallback] " + mirrorUrl + " 成功 命中有效配置"), std::string::npos) << lines;
}

TEST_F(CloudApiTest, PrimaryBatchKeepsOnlyTheManifestFileAndAsksEachUrlOnce) {
  Json manifest = kManifest;
  manifest["code"] = 3;  // invalid everywhere: every URL is asked to the end
  ownFiles_->set("/ep/s3c/other.json", manifest);
  ownFiles_->set("/old/s3c/api-1001zvk.json", manifest);
  ownFiles_->set("/s3c/api.json", manifest);
  setSystem("cloudApiUrl", own("/ep/s3c/other.json"));
  setSystem("cloudApiUrlF1", own("/old/s3c/api-1001zvk.json"));
  setSystem("cloudApiUrlF2", own("/s3c/api.json"));
  appdata::AppData::localData["apiRootUrl"] = own("//");  // gives the same URL as cloudApiUrlF2

  EXPECT_FALSE(bootstrap());
  EXPECT_EQ(service_->countReceived("/ep/s3c/other.json"), 0u);
  EXPECT_EQ(service_->countReceived("/old/s3c/api-1001zvk.json"), 1u);
  EXPECT_EQ(service_->countReceived("/s3c/api.json"), 1u);
  const auto lines = diagnostics();
  EXPECT_NE(lines.find("[云端引导/primary] " + own("/s3c/api.json") + " 失败 候选无效"), std::string::npos) << lines;
  EXPECT_NE(lines.find("[云端引导/primary] " + own("/old/s3c/api-1001zvk.json") + ", " + own("/s3c/api.json") + ", " +
                       own("/s3c/api.json") + " 失败 主批次全部失败"),
            std::string::npos)
      << lines;
}

TEST_F(CloudApiTest, FirstValidAnswerWinsAndSilencesTheOthers) {
  core::LogCapture logs;
  Json slow = kManifest;
  slow["data"]["api_url1"] = "https://127.0.0.1:1/slow";
  ownFiles_->set("/slow/s3c/api.json", slow);
  // Far longer than the test may take: the batch must not wait for it.
  service_->setFault("/slow/s3c/api.json", *Fault::parse("slow:60000"));
  ownFiles_->setRaw("/bad/s3c/api.json", "<html>not json</html>", "text/html");
  ownFiles_->set("/list/s3c/api.json", Json::array({kManifest}));
  // Invalid UTF-8 inside is replaced, the manifest stays usable.
  mirrorFiles_->setRaw("/s3c/api.json",
                       std::string(R"({"code":0,"data":{"api_url1":"https://127.0.0.1:1/new-root",)") +
                           "\"note\":\"\xff\xfe\"}}");
  auto result = run(CloudApi::fetchByUrlBatch({own("/slow/s3c/api.json"), own("/bad/s3c/api.json"),
                                               own("/list/s3c/api.json"), mirror_->tlsRoot() + "/s3c/api.json"},
                                              "primary"));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->source, mirror_->tlsRoot() + "/s3c/api.json");
  EXPECT_EQ(result->data["data"]["note"], "\xEF\xBF\xBD\xEF\xBF\xBD");
  // The slow loser was cancelled: no failure line for it.
  EXPECT_FALSE(logs.contains("云台请求失败"));
  EXPECT_EQ(diagnostics().find("/slow/"), std::string::npos);
}

TEST_F(CloudApiTest, SingleManifestRequestFailures) {
  core::LogCapture logs;
  ownFiles_->setRaw("/raw/bad.json", "[1, 2]");
  ownFiles_->set("/raw/gone.json", kManifest);
  service_->setFault("/raw/gone.json", *Fault::parse("502"));
  EXPECT_FALSE(run(CloudApi::fetchDataByUrl(own("/raw/bad.json"), {})));
  EXPECT_TRUE(logs.contains("云台返回非 JSON"));
  EXPECT_FALSE(run(CloudApi::fetchDataByUrl(own("/raw/gone.json"), {})));
  EXPECT_TRUE(logs.contains("接口返回非200: 502"));
  // A certificate nobody trusts fails before the request is sent.
  EXPECT_FALSE(run(CloudApi::fetchDataByUrl(service_->untrustedRoot() + "/raw/bad.json", {})));
  EXPECT_TRUE(logs.contains("云台请求失败"));
  EXPECT_EQ(service_->countReceived("/raw/bad.json"), 1u);

  // A silent server is given up after the 3 s receive time-out.
  logs.clear();
  service_->setFault("/raw/bad.json", *Fault::parse("slow:10000"));
  auto pending = spawn(CloudApi::fetchDataByUrl(own("/raw/bad.json"), {}));
  pumpUntil([&] { return service_->countReceived("/raw/bad.json") == 2; });
  clock_.advance(io_, 2999ms);
  EXPECT_FALSE(pending->done);
  clock_.advance(io_, 1ms);
  pumpUntil([&] { return pending->done; });
  EXPECT_FALSE(pending->value->has_value());
  EXPECT_TRUE(logs.contains("云台请求失败"));
}

TEST_F(CloudApiTest, RootSwitchedDuringTheRunKeepsTheRoots) {
  Json manifest = kManifest;
  manifest["data"]["cloud_url_f1"] = own("/next/s3c/api.json");
  ownFiles_->set("/ep/s3c/api.json", manifest);
  service_->setFault("/ep/s3c/api.json", *Fault::parse("slow:200"));
  setSystem("cloudApiUrl", own("/ep/s3c/api.json"));
  appdata::AppData::localData["apiRootUrl"] = own("/old-root");
  appdata::AppData::pageLinkData["api_alt"] = own("/old-alt");

  auto running = spawn(CloudApi::fetchAndUpdateApiUrl());
  pumpUntil([&] { return service_->countReceived("/ep/s3c/api.json") == 1; });
  Api::setRuntimeApiRootUrl("https://raced.zevkaro.example");
  pumpUntil([&] { return running->done; });
  ASSERT_FALSE(running->error);
  EXPECT_TRUE(*running->value);
  EXPECT_EQ(appdata::AppData::localData["apiRootUrl"], own("/old-root"));
  EXPECT_EQ(appdata::AppData::pageLinkData["api_alt"], own("/old-alt"));
  EXPECT_EQ(setting("cloudApiUrlF1"), own("/next/s3c/api.json"));
}

TEST_F(CloudApiTest, CallsDuringARunShareIt) {
  // Nothing is served at the location: every run fails.
  setSystem("cloudApiUrl", own("/ep/s3c/api.json"));
  service_->setFault("/ep/s3c/api.json", *Fault::parse("slow:100"));
  auto first = spawn(CloudApi::fetchAndUpdateApiUrl());
  auto second = spawn(CloudApi::fetchAndUpdateApiUrl());
  pumpUntil([&] { return first->done && second->done; });
  EXPECT_FALSE(*first->value);
  EXPECT_FALSE(*second->value);
  EXPECT_FALSE(CloudApi::running());
  EXPECT_EQ(service_->countReceived("/ep/s3c/api.json"), 1u);
  EXPECT_EQ(core::Settings::getSystem("cloudApiFailCount"), 1);
  // The slot is free again: a new call makes a new run.
  ownFiles_->set("/ep/s3c/api.json", kManifest);
  EXPECT_TRUE(bootstrap());
  EXPECT_EQ(service_->countReceived("/ep/s3c/api.json"), 2u);
  EXPECT_EQ(core::Settings::getSystem("cloudApiFailCount"), 0);
}

TEST_F(CloudApiTest, ConsecutiveFailuresAreCountedAndReported) {
  core::LogCapture logs;
  std::vector<Json> events;
  CloudApi::setAnalyticsHook([&](const std::string& name, const Json& params) {
    EXPECT_EQ(name, "cloud_api_all_failed");
    events.push_back(params);
  });
  ownFiles_->set("/ip", Json{{"ip", " 203.0.113.7 "}});
  appdata::AppData::localData["user"] = {{"user_id", 10001}, {"email", std::string(120, 'e') + "@example.com"}};

  for (int run = 1; run <= 3; ++run) {
    EXPECT_FALSE(bootstrap());
    pumpUntil([&] { return events.size() == static_cast<std::size_t>(run); });
  }
  EXPECT_EQ(core::Settings::getSystem("cloudApiFailCount"), 3);
  const auto lines = diagnostics();
  EXPECT_NE(lines.find("[云端引导] 所有候选地址均失败 累计失败次数=3\n"), std::string::npos) << lines;
  EXPECT_TRUE(logs.contains("全部获取失败，放弃."));
  EXPECT_TRUE(logs.contains("Firebase Analytics 上报 cloud_api_all_failed: fail_count=3"));
  EXPECT_EQ(events.back(), (Json{{"user_id_val", "10001"},
                                 {"user_email", std::string(100, 'e')},
                                 {"local_ip", "203.0.113.7"},
                                 {"fail_count", 3},
                                 {"platform", "desktop"}}));

  // No echo service and no user: empty address, user 0.
  appdata::AppData::localData.erase("user");
  CloudApi::setIpEchoUrl("https://127.0.0.1:1/json");
  run(CloudApi::reportAllFailed());
  EXPECT_EQ(events.back()["user_id_val"], "0");
  EXPECT_EQ(events.back()["local_ip"], "");

  // A success starts the count again.
  ownFiles_->set("/ep/s3c/api.json", kManifest);
  CloudApi::setBuiltInFallbackUrls({own("/ep/s3c/api.json")});
  EXPECT_TRUE(bootstrap());
  EXPECT_EQ(core::Settings::getSystem("cloudApiFailCount"), 0);
}

}  // namespace
}  // namespace zvk::api
