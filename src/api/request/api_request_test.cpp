#include <gtest/gtest.h>

#include <memory>


#include <fstream>
#include <sstream>

#include "api/api.h"
#include "api/testing/standin_api_test.h"
#include "api/request/app_transport_v2.h"
#include "api/global_data/home_load_status.h"
#include "api/request/tls_policy.h"
#include "appdata/app_data.h"
#include "appdata/toasts.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "diag/net_diagnostic_log.h"
#include "service/service.h"

namespace zvk::api {
namespace {

using standins::Fault;

class ApiRequestTest : public test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    previousSink_ =
        appdata::Toasts::setSink([this](const appdata::Toast& toast) { toasts_.push_back(toast.text); });
  }
  void TearDown() override {
    appdata::Toasts::setSink(std::move(previousSink_));
    StandinApiTest::TearDown();
  }

  static RequestOptions plain() {
    RequestOptions options;
    options.apiNeedEncrypt = false;
    return options;
  }
  // The same service under another host name, so that it counts as another root.
  static std::string otherRoot() {
    auto root = service_->tlsRoot();
    return "https://localhost" + root.substr(root.rfind(':'));
  }
  void setForced(const std::string& root) { core::runToEnd(io_, core::Settings::setSystem("forcedApiUrl", root)); }

  std::vector<std::string> toasts_;
  appdata::Toasts::Sink previousSink_;
};

TEST_F(ApiRequestTest, PlainChannelSendsTheHeadersAndDecodesTheAnswer) {
  auto options = plain();
  options.params = Json{{"q", "中文"}};
  options.extraHeaders = Json{{"X-Extra", "1"}};
  const auto answer = call("GET", "/echo", options);
  ASSERT_TRUE(Api::isResponseOk(answer)) << answer.dump();
  const auto& headers = answer["data"]["headers"];
  EXPECT_EQ(answer["data"]["params"]["q"], "中文");
  EXPECT_EQ(headers["X-Client-Language"], "zh_cn");
  EXPECT_EQ(headers["X-Client-Agent-Flag"], "");
  EXPECT_EQ(headers["X-Client-Device-Id"], Api::deviceId());
  EXPECT_EQ(headers["X-Client-Merchant-Id"], "1001");
  EXPECT_EQ(headers["X-Extra"], "1");
  EXPECT_FALSE(headers.contains("X-Client-Device-Fingerprint"));
  EXPECT_EQ(Api::deviceId().size(), 32u);
  EXPECT_TRUE(toasts_.empty());
}

TEST_F(ApiRequestTest, ToastsFollowTheIgnoreRules) {
  call("GET", "/user/account/renew", plain());
  EXPECT_EQ(toasts_, std::vector<std::string>{"续期成功"});
  auto quiet = plain();
  quiet.ignoreOkMessage = true;
  call("GET", "/user/account/renew", quiet);
  EXPECT_EQ(toasts_.size(), 1u);
}

TEST_F(ApiRequestTest, TwoFailuresInARowSwitchTheRoot) {
  appdata::AppData::localData["apiRootUrl"] = otherRoot();
  service_->setFault("/user/app", *Fault::parse("500*2"));
  core::LogCapture capture;
  EXPECT_FALSE(Api::isResponseOk(call("GET", "/user/app", plain())));
  EXPECT_EQ(Api::getApiRootUrl(), otherRoot());
  EXPECT_FALSE(Api::isResponseOk(call("GET", "/user/app", plain())));
  EXPECT_EQ(Api::getApiRootUrl(), service_->tlsRoot());
  EXPECT_TRUE(Api::isResponseOk(call("GET", "/user/app", plain())));
  const auto lines = diagnostics();
  EXPECT_NE(lines.find("[请求异常] GET " + otherRoot() + "/user/app status=500 err="), std::string::npos) << lines;
  EXPECT_NE(lines.find("[地址切换] " + otherRoot() + " -> " + service_->tlsRoot() + " reason=连续失败超过1次"),
            std::string::npos)
      << lines;
  EXPECT_TRUE(capture.contains("_assumeBadApiRootUrl, data: ", "/common/Api"));
  EXPECT_TRUE(capture.contains("请求异常: ", "[API][GET] /user/app"));
  EXPECT_EQ(toasts_, (std::vector<std::string>{"网络异常，请稍后重试", "网络异常，请稍后重试"}));
  EXPECT_EQ(HomeLoadStatus::instance().issueFor(HomeSection::nodes), std::nullopt);
}

TEST_F(ApiRequestTest, LoggedParametersAndAnswersCarryNoSecrets) {
  auto options = plain();
  options.params = Json{{"email", "a@b.cn"},  {"password", "hunter2"},   {"token", "tk9"},
                        {"code", "483920"},   {"sms_code", "771203"},    {"captcha", "x7Kp"},
                        {"note", "ok"}};
  core::LogCapture capture;
  ASSERT_TRUE(Api::isResponseOk(call("POST", "/echo", options)));
  ASSERT_TRUE(capture.contains("请求返回: ", "[API][POST] /echo"));
  ASSERT_TRUE(capture.contains("请求参数: ", "[API][POST] /echo"));
  for (const char* secret : {"a@b.cn", "hunter2", "tk9"}) EXPECT_FALSE(capture.contains(secret)) << secret;
  // The stand-in echoes the parameters, and in an answer "code" is the result
  // code: the one-time codes are checked on the parameters' line.
  for (const auto& line : capture.lines()) {
    if (line.message.find("请求参数: ") == std::string::npos) continue;
    for (const char* code : {"483920", "771203", "x7Kp"}) EXPECT_EQ(line.message.find(code), std::string::npos) << code;
    EXPECT_NE(line.message.find("\"code\":\"[redacted]\""), std::string::npos);
  }
  EXPECT_TRUE(capture.contains("\"note\":\"ok\""));
  // The answer keeps its own "code": there it is the result.
  EXPECT_TRUE(capture.contains("\"code\":0", "[API][POST] /echo"));
}

TEST_F(ApiRequestTest, MerchantMismatchBlacklistsAnAutoSelectedRootOnly) {
  appdata::AppData::localData["apiRootUrl"] = otherRoot();
  service_->setFault("/user/app", *Fault::parse("30018*1"));
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  EXPECT_TRUE(Api::isMerchantBlacklisted(otherRoot()));
  EXPECT_EQ(Api::getApiRootUrl(), service_->tlsRoot());
  EXPECT_TRUE(toasts_.empty());

  Api::resetForTests();
  setForced(otherRoot());
  service_->setFault("/user/app", *Fault::parse("30018*1"));
  core::LogCapture capture;
  const auto answer = call("GET", "/user/app", plain());
  EXPECT_EQ(answer["code"], 30018);
  EXPECT_FALSE(Api::isMerchantBlacklisted(otherRoot()));
  EXPECT_TRUE(capture.contains("商户ID不匹配(30018)：手填/默认地址，仅提醒不拉黑"));
  EXPECT_EQ(toasts_, std::vector<std::string>{"商户不匹配"});
}

TEST_F(ApiRequestTest, UntrustedCertificateFailsAsACertificateFailure) {
  Api::setBuiltInRoots(service_->untrustedRoot(), "{CONF_API_ROOT_LIST}");
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  EXPECT_EQ(service_->countReceived("/user/app"), 0u);
  const auto lines = diagnostics();
  EXPECT_TRUE(TlsPolicy::looksLikeCertificateFailure(lines)) << lines;
  EXPECT_EQ(HomeLoadStatus::instance().issueFor(HomeSection::account),
            (HomeLoadResult{HomeEmptyReason::apiFailure, std::nullopt}));
}

TEST_F(ApiRequestTest, CancelledRequestsEndAtOnceAndQuietly) {
  auto options = plain();
  options.cancelToken = core::CancelToken();
  options.cancelToken->cancel();
  EXPECT_EQ(call("GET", "/user/app", options), Api::apiBadResponse());
  EXPECT_EQ(service_->countReceived("/user/app"), 0u);

  service_->setFault("/user/app", *Fault::parse("slow:5000"));
  core::CancelToken token;
  options.cancelToken = token;
  const auto started = std::chrono::steady_clock::now();
  auto answer = core::runToEnd(io_, [&]() -> Task<Json> {
    core::spawnDetached(co_await asio::this_coro::executor, [](core::CancelToken t) -> Task<void> {
      co_await core::Clock::current().sleep(std::chrono::milliseconds(200));
      t.cancel();
    }(token));
    co_return co_await Api::invokeRequest("GET", "/user/app", options);
  }());
  EXPECT_EQ(answer, Api::apiBadResponse());
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_TRUE(toasts_.empty());
  EXPECT_EQ(diagnostics(), "");
  EXPECT_EQ(Api::apiHostRetryMap().size(), 0u);
}

TEST_F(ApiRequestTest, RedirectIsAnErrorAndNotFollowed) {
  auto redirect = *Fault::parse("302");
  redirect.location = "https://who:pw1@127.0.0.1:9/moved?token=tk9&code=483920#top";
  service_->setFault("/user/app", redirect);
  core::LogCapture capture;
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  const std::string scrubbed = "https://127.0.0.1:9/moved?token=[redacted]&code=[redacted]";
  EXPECT_TRUE(capture.contains("接口返回 302, location=" + scrubbed));
  EXPECT_NE(diagnostics().find("status=302"), std::string::npos);
  EXPECT_NE(diagnostics().find("(重定向到: " + scrubbed + ")"), std::string::npos);
  for (const char* secret : {"pw1", "tk9", "483920", "#top"}) {
    EXPECT_FALSE(capture.contains(secret)) << secret;
    EXPECT_EQ(diagnostics().find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(Api::apiHostRetryMap()[service_->tlsRoot()], 1);
}

TEST_F(ApiRequestTest, AnswersThatAreNotJsonObjects) {
  service_->setFault("/user/app", *Fault::parse("badjson*1"));
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  EXPECT_EQ(toasts_, std::vector<std::string>{"服务器开小差了，请稍后重试"});
  EXPECT_NE(diagnostics().find("err=返回非JSON: <html>not json</html>"), std::string::npos);
  service_->setFault("/user/app", *Fault::parse("null*1"));
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  EXPECT_EQ(toasts_.size(), 1u);
  // Nesting that would overflow the stack when the answer is copied is refused like text that is not JSON.
  service_->setFault("/user/app", *Fault::parse("deep:200000*1"));
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  EXPECT_EQ(toasts_.size(), 2u);
}

TEST_F(ApiRequestTest, PlainHttpRootsGetNoClearTextRequest) {
  Api::setBuiltInRoots(service_->plainRoot(), "{CONF_API_ROOT_LIST}");
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  EXPECT_EQ(call("GET", "/user/app"), Api::apiBadResponse());
  // The scheme's letter case does not make a root secure.
  const auto root = service_->plainRoot();
  Api::setBuiltInRoots("HTTP" + root.substr(4), "{CONF_API_ROOT_LIST}");
  EXPECT_EQ(call("GET", "/user/app", plain()), Api::apiBadResponse());
  EXPECT_EQ(call("GET", "/user/app"), Api::apiBadResponse());
  EXPECT_EQ(service_->countReceived("/user/app"), 0u);
}

TEST_F(ApiRequestTest, HealthTelemetryIsSilentAndReturnsTheAnswer) {
  service_->setFault("/user/client-log", *Fault::parse("30018*1"));
  auto options = plain();
  options.healthTelemetry = true;
  options.params = Json{{"type", "network_stall"}};
  EXPECT_EQ(call("POST", "/user/client-log", options)["code"], 30018);
  service_->setFault("/user/client-log", *Fault::parse("500*1"));
  EXPECT_EQ(call("POST", "/user/client-log", options), Api::apiBadResponse());
  EXPECT_TRUE(toasts_.empty());
  EXPECT_EQ(Api::apiHostRetryMap().size(), 0u);
  EXPECT_FALSE(Api::isMerchantBlacklisted(service_->tlsRoot()));
  EXPECT_EQ(diagnostics(), "");
}

}  // namespace
}  // namespace zvk::api

namespace zvk::api {
namespace {

// The same service through its encrypted channels.
class ApiChannelTest : public ApiRequestTest {
 protected:
  void SetUp() override {
    ApiRequestTest::SetUp();
    AppTransportV2::setBuildValues(TransportBuildValues{});
  }
  void TearDown() override {
    AppTransportV2::setBuildValues(TransportBuildValues{});
    ApiRequestTest::TearDown();
  }
  static void trustTransport() {
    const auto trust = service_->trustDocument();
    AppTransportV2::setBuildValues(TransportBuildValues{trust["manifest"].get<std::string>(),
                                                        trust["root_public"].get<std::string>(), "1001"});
  }
};

TEST_F(ApiChannelTest, OneRequestThroughEachChannel) {
  const auto viaLegacy = call("GET", "/echo");
  ASSERT_TRUE(Api::isResponseOk(viaLegacy)) << viaLegacy.dump();
  EXPECT_EQ(viaLegacy["data"]["channel"], "legacy");
  EXPECT_FALSE(viaLegacy["data"]["headers"].contains("X-Client-App-Token"));
  EXPECT_EQ(viaLegacy["data"]["headers"]["X-Legacy-Device-Id"], Api::deviceId());

  RequestOptions text;
  text.extraHeaders = Json{{"X-Response-Type", "text"}};
  EXPECT_EQ(call("GET", "/echo", text)["data"]["channel"], "legacy");

  trustTransport();
  RequestOptions options;
  options.params = Json{{"have", 0}};
  const auto viaTransport = call("GET", "/echo", options);
  ASSERT_TRUE(Api::isResponseOk(viaTransport)) << viaTransport.dump();
  EXPECT_EQ(viaTransport["data"]["channel"], "transport");
  EXPECT_EQ(viaTransport["data"]["params"], (Json{{"have", 0}}));
  EXPECT_FALSE(viaTransport["data"]["headers"].contains("X-Client-App-Token"));

  // A plain http root serves the transport only.
  Api::setRuntimeApiRootUrl(service_->plainRoot());
  EXPECT_EQ(call("GET", "/echo")["data"]["channel"], "transport");
  EXPECT_EQ(call("GET", "/echo", plain()), Api::apiBadResponse());
}

// The report of an HTTP 520 (through the legacy channel here: the transport
// turns statuses into its own failure words).
TEST_F(ApiChannelTest, Http520SendsOneReportAndNoneForTheReportItself) {
  appdata::AppData::localData["selectedNode"] = Json{{"node_id", 7}, {"name", "香港 1"}, {"server_ip", "127.0.0.2"}};
  appdata::AppData::localData["selectedProxyMode"] = 2;
  service_->setFault("/user/app", *Fault::parse("520*1"));
  EXPECT_EQ(call("GET", "/user/app"), Api::apiBadResponse());
  auto reports = service_->received();
  std::erase_if(reports, [](const auto& r) { return r.path != "/user/client-log"; });
  ASSERT_EQ(reports.size(), 1u);
  const auto& report = reports[0].params;
  EXPECT_EQ(report["type"], "http_520");
  EXPECT_EQ(report["tags"]["node_id"], "7");
  EXPECT_EQ(report["tags"]["path"], "/user/app");
  EXPECT_EQ(report["context"]["connection_state"], "ProxyConnectionState.disconnected");
  EXPECT_EQ(report["context"]["url"], service_->tlsRoot());
  EXPECT_EQ(report["context"]["proxy_mode"], "2");
  EXPECT_EQ(report["context"]["node_name"], "香港 1");

  service_->clearReceived();
  service_->setFault("/user/client-log", *Fault::parse("520"));
  RequestOptions options;
  options.params = Json{{"type", "x"}};
  call("POST", "/user/client-log", options);
  EXPECT_EQ(service_->countReceived("/user/client-log"), 1u);
}

TEST_F(ApiChannelTest, DictionaryRefreshStoresTheServersDictionary) {
  trustTransport();
  const auto directory = supportDir_;
  core::runToEnd(io_, AppTransportV2::maybeRefreshDictionary());
  EXPECT_EQ(AppTransportV2::dictMeta()["ok"], true);
  std::ifstream in(directory / "tv2-dict.json");
  const auto file = Json::parse(in);
  ASSERT_EQ(file["dicts"].size(), 1u);
  EXPECT_EQ(file["dicts"][0]["id"], 7);
  EXPECT_EQ(service_->countReceived("/user/app/transport-dict"), 1u);

  // Answers now come compressed with it, and a fresh refresh is not asked again.
  EXPECT_TRUE(Api::isResponseOk(call("GET", "/user/app")));
  core::runToEnd(io_, AppTransportV2::maybeRefreshDictionary());
  EXPECT_EQ(service_->countReceived("/user/app/transport-dict"), 1u);
}

}  // namespace
}  // namespace zvk::api
