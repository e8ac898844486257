#include "api/testing/standin_api_test.h"
#include "api/request/http_client.h"

#include <gtest/gtest.h>

#include <memory>

#include <chrono>

#include "api/request/tls_policy.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "service/service.h"

namespace zvk::api {
namespace {

using standins::Fault;

class HttpClientTest : public test_support::StandinServiceTest {
 protected:

  template <class F>
  auto run(F body) {
    return core::runToEnd(io_, body());
  }

  // Runs one request and gives the error it raised.
  HttpError failure(HttpClientOptions options, std::string path, std::optional<core::CancelToken> cancel = {}) {
    return run([&]() -> Task<HttpError> {
      HttpClient client(options);
      try {
        co_await client.request("GET", path, {}, cancel);
      } catch (const HttpError& e) {
        co_return e;
      }
      co_return HttpError(HttpError::Kind::protocol, "no error");
    });
  }

};

TEST_F(HttpClientTest, GetsOverPlainHttpAndVerifiedHttps) {
  for (const auto& root : {service_->plainRoot(), service_->tlsRoot() + "/"}) {
    HttpClientOptions options;
    options.baseUrl = root;
    options.headers = {{"X-Client-Language", "zh_cn"}, {"content-type", "application/x-www-form-urlencoded"}};
    const Json query = {{"q", "中文 & more"}};
    auto response = run([&]() -> Task<HttpResponse> {
      HttpClient client(options);
      co_return co_await client.get("/echo", query);
    });
    EXPECT_EQ(response.status, 200);
    auto body = Json::parse(response.body);
    EXPECT_EQ(body["data"]["params"]["q"], "中文 & more");
    EXPECT_EQ(body["data"]["headers"]["X-Client-Language"], "zh_cn");
  }
}

TEST_F(HttpClientTest, PostsFormsAndReusesTheConnection) {
  HttpClientOptions options;
  options.baseUrl = service_->tlsRoot();
  const Json first = {{"a", "1"}}, second = {{"b", "2"}};
  auto bodies = run([&]() -> Task<std::vector<Json>> {
    HttpClient client(options);
    std::vector<Json> out;
    out.push_back(Json::parse((co_await client.postForm("/echo", first)).body));
    out.push_back(Json::parse((co_await client.postForm("/echo", second)).body));
    co_return out;
  });
  EXPECT_EQ(bodies[0]["data"]["params"], (Json{{"a", "1"}}));
  EXPECT_EQ(bodies[1]["data"]["params"], (Json{{"b", "2"}}));
}

TEST_F(HttpClientTest, UntrustedCertificateIsACertificateFailure) {
  HttpClientOptions options;
  options.baseUrl = service_->untrustedRoot();
  auto error = failure(options, "/user/app");
  EXPECT_EQ(error.kind(), HttpError::Kind::tls) << error.fullText();
  EXPECT_NE(error.verifyResult(), 0);
  EXPECT_TRUE(TlsPolicy::isCertificateFailure(error));
  EXPECT_FALSE(TlsPolicy::tunnelProbeOutcome(std::make_exception_ptr(error)).has_value());
  EXPECT_EQ(service_->countReceived("/user/app"), 0u);
}

TEST_F(HttpClientTest, StatusOutside2xxIsAnErrorAndRedirectsAreNotFollowed) {
  HttpClientOptions options;
  options.baseUrl = service_->tlsRoot();
  service_->setFault("/user/app", *Fault::parse("302"));
  auto redirect = failure(options, "/user/app");
  ASSERT_EQ(redirect.kind(), HttpError::Kind::status);
  EXPECT_EQ(redirect.status(), 302);
  EXPECT_EQ(redirect.response()->header("location"), "https://127.0.0.1:9/moved");
  EXPECT_EQ(service_->countReceived("/user/app"), 1u);

  service_->setFault("/user/app", *Fault::parse("520"));
  EXPECT_EQ(failure(options, "/user/app").status(), 520);

  options.strictStatus = false;
  auto response = run([&]() -> Task<HttpResponse> {
    HttpClient client(options);
    co_return co_await client.request("GET", "/user/app");
  });
  EXPECT_EQ(response.status, 520);
}

TEST_F(HttpClientTest, RefusedConnectionIsNotACertificateFailure) {
  HttpClientOptions options;
  options.baseUrl = "https://127.0.0.1:1";
  auto error = failure(options, "/x");
  EXPECT_EQ(error.kind(), HttpError::Kind::connect);
  EXPECT_FALSE(TlsPolicy::isCertificateFailure(error));
  EXPECT_EQ(TlsPolicy::tunnelProbeOutcome(std::make_exception_ptr(error)), std::optional<bool>(false));
}

TEST_F(HttpClientTest, SlowAnswerTimesOutAndCancelEndsAtOnce) {
  HttpClientOptions options;
  options.baseUrl = service_->plainRoot();
  options.receiveTimeoutMs = 150;
  service_->setFault("/user/app", *Fault::parse("slow:3000"));
  EXPECT_EQ(failure(options, "/user/app").kind(), HttpError::Kind::receiveTimeout);

  options.receiveTimeoutMs = 20000;
  core::CancelToken token;
  const auto started = std::chrono::steady_clock::now();
  auto error = run([&]() -> Task<HttpError> {
    HttpClient client(options);
    core::spawnDetached(co_await asio::this_coro::executor, [](core::CancelToken t) -> Task<void> {
      co_await core::Clock::current().sleep(std::chrono::milliseconds(100));
      t.cancel();
    }(token));
    try {
      co_await client.request("GET", "/user/app", {}, token);
    } catch (const HttpError& e) {
      co_return e;
    }
    co_return HttpError(HttpError::Kind::protocol, "no error");
  });
  EXPECT_EQ(error.kind(), HttpError::Kind::cancelled);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));

  EXPECT_EQ(failure(options, "/user/app", token).kind(), HttpError::Kind::cancelled);
}

TEST_F(HttpClientTest, StaleKeptAliveConnectionIsRetriedOnce) {
  HttpClientOptions options;
  options.baseUrl = service_->plainRoot();
  options.staleRetry = true;
  auto response = run([&]() -> Task<HttpResponse> {
    HttpClient client(options);
    co_await client.request("GET", "/user/app");
    service_->setFault("/user/app", *Fault::parse("reset*1"));
    co_return co_await client.request("GET", "/user/app");
  });
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(service_->countReceived("/user/app"), 3u);

  // Without the retry the dropped connection reaches the caller.
  options.staleRetry = false;
  auto error = run([&]() -> Task<std::string> {
    HttpClient client(options);
    co_await client.request("GET", "/user/app");
    service_->setFault("/user/app", *Fault::parse("reset*1"));
    try {
      co_await client.request("GET", "/user/app");
    } catch (const HttpError& e) {
      co_return std::string(e.what());
    }
    co_return std::string();
  });
  EXPECT_NE(error.find("Unexpected response"), std::string::npos);
}

TEST_F(HttpClientTest, StaleConnectionNeverSendsAPostTwice) {
  HttpClientOptions options;
  options.baseUrl = service_->plainRoot();
  options.staleRetry = true;
  auto error = run([&]() -> Task<std::string> {
    HttpClient client(options);
    const Json first = {{"type", "a"}}, second = {{"type", "b"}};
    co_await client.postForm("/user/client-log", first);
    service_->setFault("/user/client-log", *Fault::parse("reset*1"));
    try {
      co_await client.postForm("/user/client-log", second);
    } catch (const HttpError& e) {
      co_return std::string(e.what());
    }
    co_return std::string();
  });
  EXPECT_NE(error.find("Unexpected response"), std::string::npos);
  EXPECT_EQ(service_->countReceived("/user/client-log"), 2u);
}

// CR, LF or NUL from a root, a path or a header value must not split the
// request: such a request is refused before anything is sent.
TEST_F(HttpClientTest, ControlCharactersInUrlsAndHeadersAreRefused) {
  struct Case {
    std::string base, path;
    Json headers;
    HttpError::Kind kind;
  };
  const std::string root = service_->plainRoot();
  const std::vector<Case> cases = {
      {root, "/user/app HTTP/1.1\r\nX-Injected: 1\r\n\r\nGET /x", Json::object(), HttpError::Kind::badUrl},
      {root + "/ep\r\nX-Injected: 1", "/user/app", Json::object(), HttpError::Kind::badUrl},
      {root, "/user/app", Json{{"X-Client-Token", "t\r\nX-Injected: 1"}}, HttpError::Kind::protocol},
      {root, "/user/app", Json{{"X-Client-Token", std::string("t\0x", 3)}}, HttpError::Kind::protocol},
      {root, "/user/app", Json{{"X-Bad\r\nName", "1"}}, HttpError::Kind::protocol},
  };
  for (const auto& c : cases) {
    HttpClientOptions options;
    options.baseUrl = c.base;
    options.headers = c.headers;
    EXPECT_EQ(failure(options, c.path).kind(), c.kind) << c.path << " " << c.headers.dump();
  }
  EXPECT_EQ(service_->received().size(), 0u);
}

TEST(TlsPolicyTest, RecognisesCertificateFailureTexts) {
  const std::pair<const char*, bool> cases[] = {
      {"HandshakeException: CERTIFICATE_VERIFY_FAILED: unable to get local issuer certificate", true},
      {"certificate verify failed (SSL routines)", true},
      {"Hostname mismatch", true},
      {"Self-Signed chain", true},
      {"Connection refused", false},
      {"", false},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(TlsPolicy::isCertificateFailure(std::runtime_error(text)), expected) << text;
  }
  EXPECT_TRUE(TlsPolicy::isCertificateFailure(HttpError(HttpError::Kind::tls, "handshake error", "bad certificate")));
  EXPECT_FALSE(TlsPolicy::isCertificateFailure(std::exception_ptr()));
}

}  // namespace
}  // namespace zvk::api
