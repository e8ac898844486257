// The API client on Windows (wine here): its TLS against a loopback server
// whose certificate the test authority signed (one for "localhost", one for
// another name), the system's roots in its trust, and the identity headers
// read from the machine.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "api/api.h"
#include "api/global_data/global_data.h"
#include "api/identity/client_identity.h"
#include "api/request/http_client.h"
#include "api/request/tls_policy.h"
#include "core/async/spawn.h"
#include "core/util/tools.h"
#include "core/win32/wide_text.h"

namespace zvk::api {
namespace {

std::string fixture(const std::string& name) {
  std::ifstream in(std::string(ZVK_TLS_FIXTURE) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One HTTPS answer "ok" per connection, under the given certificate.
class LoopbackTlsServer {
 public:
  explicit LoopbackTlsServer(const std::string& name) : context_(asio::ssl::context::tls_server) {
    const std::string cert = fixture(name + ".pem"), key = fixture(name + ".key");
    context_.use_certificate_chain(asio::buffer(cert));
    context_.use_private_key(asio::buffer(key), asio::ssl::context::pem);
    thread_ = std::thread([this] {
      for (;;) {
        asio::ip::tcp::socket socket(io_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        asio::ssl::stream<asio::ip::tcp::socket&> tls(socket, context_);
        tls.handshake(asio::ssl::stream_base::server, ec);
        if (ec) continue;  // the client refused the certificate
        asio::streambuf head;
        asio::read_until(tls, head, "\r\n\r\n", ec);
        if (ec) continue;
        ++served_;
        asio::write(tls, asio::buffer(std::string("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")),
                    ec);
        tls.shutdown(ec);
      }
    });
  }
  ~LoopbackTlsServer() {
    stopping_ = true;
    asio::ip::tcp::socket poke(io_);
    boost::system::error_code ec;
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string root() const { return "https://localhost:" + std::to_string(acceptor_.local_endpoint().port()); }
  int served() const { return served_; }

 private:
  asio::io_context io_;
  asio::ssl::context context_;
  asio::ip::tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
  std::atomic<bool> stopping_{false};
  std::atomic<int> served_{0};
  std::thread thread_;
};

HttpResponse fetch(const std::string& root) {
  asio::io_context io;
  HttpClientOptions options;
  options.baseUrl = root;
  return core::runToEnd(io, [&]() -> Task<HttpResponse> {
    HttpClient client(options);
    co_return co_await client.get("/echo", Json::object());
  }());
}

TEST(WindowsTls, AcceptsTheNameItWasIssuedForAndRefusesAnother) {
  ASSERT_TRUE(TlsPolicy::addTrustAnchorPem(fixture("ca.pem")));
  {
    LoopbackTlsServer server("localhost");
    const HttpResponse answer = fetch(server.root());
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, "ok");
  }
  LoopbackTlsServer other("other.example");
  try {
    fetch(other.root());
    ADD_FAILURE() << "a certificate for another name was accepted";
  } catch (const HttpError& error) {
    EXPECT_EQ(error.kind(), HttpError::Kind::tls) << error.fullText();
    EXPECT_TRUE(TlsPolicy::isCertificateFailure(error)) << error.fullText();
  }
  EXPECT_EQ(other.served(), 0);
}

TEST(WindowsTls, TheSystemsRootsAreTrusted) {
  // OpenSSL's own folders hold nothing on Windows: the roots come from the
  // system store, which wine fills from the host's.
  auto context = TlsPolicy::clientContext();
  const X509_STORE* store = SSL_CTX_get_cert_store(context->native_handle());
  EXPECT_GT(sk_X509_OBJECT_num(X509_STORE_get0_objects(store)), 0);
}

TEST(WindowsIdentity, MachineGuidAndTimeZoneHeadersComeFromTheMachine) {
  wchar_t guid[64] = {};
  DWORD size = sizeof guid;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Cryptography", L"MachineGuid",
                         RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, guid, &size),
            ERROR_SUCCESS);
  std::string value = core::win32::toUtf8(guid);
  std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return std::tolower(c); });
  asio::io_context io;
  EXPECT_EQ(core::runToEnd(io, WindowsClientInfo::getMachineGuidHash()), core::Tools::strToMd5(value));

  TIME_ZONE_INFORMATION zone{};
  const DWORD which = GetTimeZoneInformation(&zone);
  ASSERT_NE(which, TIME_ZONE_ID_INVALID);
  const bool daylight = which == TIME_ZONE_ID_DAYLIGHT;
  const LONG bias = zone.Bias + (daylight ? zone.DaylightBias : zone.StandardBias);
  const std::string name = core::win32::toUtf8(daylight ? zone.DaylightName : zone.StandardName);
  EXPECT_EQ(Api::getClientTimezoneHeaderValue(), global_data::timezoneHeaderValue(-bias * 60LL, name));
}

}  // namespace
}  // namespace zvk::api
