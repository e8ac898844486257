#include "api/testing/standin_api_test.h"
#include "api/request/http_client.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <chrono>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <openssl/x509_vfy.h>

#include "api/request/name_lookup.h"
#include "api/request/tls_policy.h"
#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "service/service.h"

namespace zvk::api {
namespace {

using standins::Fault;

// An HTTP proxy on loopback: CONNECT tunnels and absolute-form requests, one
// thread per connection; it keeps the request heads it was sent.
class LoopbackProxy {
 public:
  LoopbackProxy() {
    thread_ = std::thread([this] {
      for (;;) {
        auto client = std::make_shared<asio::ip::tcp::socket>(io_);
        boost::system::error_code ec;
        acceptor_.accept(*client, ec);
        if (ec || stopping_) return;
        std::lock_guard lock(mutex_);
        workers_.emplace_back([this, client] { serve(*client); });
      }
    });
  }
  ~LoopbackProxy() {
    stopping_ = true;
    asio::ip::tcp::socket poke(io_);
    boost::system::error_code ec;
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
    for (auto& worker : workers_) worker.join();
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<std::string> heads() {
    std::lock_guard lock(mutex_);
    return heads_;
  }

 private:
  void serve(asio::ip::tcp::socket& client) {
    boost::system::error_code ec;
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && asio::read(client, asio::buffer(&c, 1), ec) == 1) head.push_back(c);
    const auto lineEnd = head.find("\r\n");
    if (ec || lineEnd == std::string::npos) return;
    const auto line = head.substr(0, lineEnd);
    {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
      heads_.push_back(head);
    }
    const auto method = line.substr(0, line.find(' '));
    auto target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    std::string forward;
    if (method != "CONNECT") {
      target = target.substr(std::string("http://").size());
      const auto slash = target.find('/');
      forward = method + " " + target.substr(slash) + " HTTP/1.1\r\n" + head.substr(lineEnd + 2);
      target = target.substr(0, slash);
    }
    const auto colon = target.rfind(':');
    asio::ip::tcp::socket upstream(io_);
    upstream.connect({asio::ip::make_address(target.substr(0, colon)), static_cast<unsigned short>(std::stoi(target.substr(colon + 1)))}, ec);
    if (ec) {
      asio::write(client, asio::buffer(std::string("HTTP/1.1 502 Bad Gateway\r\n\r\n")), ec);
      return;
    }
    asio::write(method == "CONNECT" ? client : upstream,
                asio::buffer(method == "CONNECT" ? std::string("HTTP/1.1 200 Connection established\r\n\r\n") : forward), ec);
    auto pump = [](asio::ip::tcp::socket& from, asio::ip::tcp::socket& to) {
      std::array<char, 4096> chunk;
      boost::system::error_code error;
      for (;;) {
        const auto n = from.read_some(asio::buffer(chunk), error);
        if (error || asio::write(to, asio::buffer(chunk.data(), n), error) != n || error) break;
      }
      to.shutdown(asio::ip::tcp::socket::shutdown_send, error);
    };
    std::thread back([&] { pump(upstream, client); });
    pump(client, upstream);
    back.join();
  }

  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<std::string> heads_;
  std::vector<std::thread> workers_;
  std::thread thread_;
};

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

TEST_F(HttpClientTest, GoesThroughAnHttpProxyTunnellingHttps) {
  LoopbackProxy proxy;
  HttpClientOptions options;
  options.proxy = proxy.address();
  options.strictStatus = false;
  const auto plain = service_->plainRoot() + "/echo";
  const auto secure = service_->tlsRoot() + "/echo";
  auto statuses = run([&]() -> Task<std::vector<int>> {
    HttpClient client(options);
    std::vector<int> out;
    out.push_back((co_await client.request("GET", plain + "?q=1")).status);
    out.push_back((co_await client.request("GET", secure + "?q=2")).status);
    // An answer to HEAD carries no body, whatever its length says.
    out.push_back((co_await client.request("HEAD", plain)).status);
    co_return out;
  });
  EXPECT_EQ(statuses[0], 200);
  EXPECT_EQ(statuses[1], 200) << "the server's certificate is still verified inside the tunnel";
  EXPECT_GT(statuses[2], 0);
  const auto lines = proxy.lines();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "GET " + plain + "?q=1 HTTP/1.1");
  EXPECT_EQ(lines[1], "CONNECT " + secure.substr(8, secure.find('/', 8) - 8) + " HTTP/1.1");

  options.proxy = "127.0.0.1:1";
  EXPECT_EQ(failure(options, secure).kind(), HttpError::Kind::connect);
  options.proxy = "127.0.0.1:1/x";
  EXPECT_EQ(failure(options, secure).kind(), HttpError::Kind::badUrl);
}

TEST_F(HttpClientTest, ProxyCredentialsASourceAddressAndAnAnswerPastTheLimit) {
  LoopbackProxy proxy;
  HttpClientOptions options;
  options.proxy = proxy.address();
  options.proxyAuthorization = "Basic dTpw";
  const auto secure = service_->tlsRoot() + "/echo";
  const auto tunnelled = run([&]() -> Task<HttpResponse> {
    HttpClient client(options);
    co_await client.request("GET", service_->plainRoot() + "/echo");
    co_return co_await client.request("GET", secure);
  });
  const auto heads = proxy.heads();
  ASSERT_EQ(heads.size(), 2u);
  for (const auto& head : heads) EXPECT_NE(head.find("\r\nProxy-Authorization: Basic dTpw\r\n"), std::string::npos) << head;
  // Inside the tunnel the server never sees them.
  EXPECT_FALSE(Json::parse(tunnelled.body)["data"]["headers"].contains("Proxy-Authorization"));
  options.proxyAuthorization = "Basic x\r\nX-Injected: 1";
  EXPECT_EQ(failure(options, secure).kind(), HttpError::Kind::protocol);

  // From one local address: the server sees it; a family the server has no address of is "No address".
  HttpClientOptions bound;
  bound.localAddress = "127.0.0.2";
  const auto peer = run([&]() -> Task<std::string> {
    HttpClient client(bound);
    co_return (co_await client.request("GET", service_->plainRoot() + "/exit-ip")).body;
  });
  EXPECT_EQ(peer, "127.0.0.2\n");
  bound.localAddress = "::1";
  const auto noAddress = failure(bound, service_->plainRoot() + "/exit-ip");
  EXPECT_EQ(noAddress.kind(), HttpError::Kind::connect);
  EXPECT_EQ(noAddress.inner(), "No address");

  // Past the limit: an error, or the status alone when asked for.
  HttpClientOptions small;
  small.maxBodyBytes = 4;
  EXPECT_EQ(failure(small, service_->plainRoot() + "/exit-ip").kind(), HttpError::Kind::bodyLimit);
  small.emptyBodyPastLimit = true;
  const auto head = run([&]() -> Task<HttpResponse> {
    HttpClient client(small);
    co_return co_await client.request("GET", service_->plainRoot() + "/exit-ip");
  });
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.bodyPastLimit);
  EXPECT_EQ(head.body, "");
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

// The trusted listener's certificate names 127.0.0.1 and localhost; reached
// under another name that leads to the same listener, it is refused before a
// request goes out.
TEST_F(HttpClientTest, HttpsAcceptsTheCertificatesNamesAndRefusesAnother) {
  NameLookup::use([](std::string host, std::uint16_t port, core::CancelToken stop) -> Task<NameLookup::Endpoints> {
    if (host == "other.example") host = "127.0.0.1";
    co_return co_await NameLookup::system(std::move(host), port, std::move(stop));
  });
  const std::string port = service_->tlsRoot().substr(service_->tlsRoot().rfind(':'));
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    HttpClientOptions options;
    options.baseUrl = "https://" + host + port;
    const auto response = run([&]() -> Task<HttpResponse> {
      HttpClient client(options);
      co_return co_await client.get("/echo", Json::object());
    });
    EXPECT_EQ(response.status, 200) << host;
  }
  HttpClientOptions options;
  options.baseUrl = "https://other.example" + port;
  auto error = failure(options, "/user/app");
  NameLookup::use(nullptr);
  EXPECT_EQ(error.kind(), HttpError::Kind::tls) << error.fullText();
  EXPECT_EQ(error.verifyResult(), X509_V_ERR_HOSTNAME_MISMATCH) << error.fullText();
  EXPECT_TRUE(TlsPolicy::isCertificateFailure(error));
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
