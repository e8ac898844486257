// The platform's own probes against loopback peers: the stand-in service's
// probe pages, the stand-in core's mixed inbound with a proxy user and its
// controller, a server that never answers; and the checks built on them
// (W1, W2, W12, W13 with a running core).
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "api/request/tls_policy.h"
#include "core/async/clock.h"
#include "core_config.h"
#include "psox/exit/probe_targets.h"
#include "service/service.h"
#include "standin_core.h"
#include "testing/loopback_peers.h"
#include "troubleshoot/platform/testing/platform_fixture.h"

namespace zvk::troubleshoot {
namespace {

using proxy::ProxyConnectionState;
using psox::ProbeTargets;
using psox::WindowsReality;
using standins::testing::EchoServer;
using standins::testing::freePort;
using testing::contextWith;

// Accepts connections and reads each request head; tells the test, then
// sends `reply`, or holds the connection without an answer when it is empty.
class HoldingServer {
 public:
  // Serves one connection after another on its own thread. onRequest runs on that thread, so it
  // must not touch the test's objects directly, and the reply waits until it returns.
  explicit HoldingServer(std::function<void()> onRequest, std::string reply = {})
      : acceptor_(io_, {asio::ip::address_v4::loopback(), 0}) {
    thread_ = std::thread([this, onRequest = std::move(onRequest), reply = std::move(reply)] {
      for (;;) {
        auto socket = std::make_unique<asio::ip::tcp::socket>(io_);
        boost::system::error_code ec;
        acceptor_.accept(*socket, ec);
        // Covers the connection that the destructor makes: the accept succeeds then, and only the
        // flag says to leave.
        if (ec || stopping_) return;
        // Reads byte by byte up to the blank line that ends a request head. A peer that closes
        // early ends the loop as well.
        std::string head;
        char c;
        while (head.find("\r\n\r\n") == std::string::npos && asio::read(*socket, asio::buffer(&c, 1), ec) == 1) head += c;
        onRequest();
        if (!reply.empty()) asio::write(*socket, asio::buffer(reply), ec);
        // Keeping the socket keeps the connection open. If it were closed here, the client would
        // see an end of stream and the test of a missing answer would prove nothing.
        held_.push_back(std::move(socket));
      }
    });
  }
  // The thread sits in a blocking accept, so the flag is set first and a connection then wakes it.
  // In the other order the thread could take the connection for a client's and block again. The
  // join comes before the members go away.
  ~HoldingServer() {
    stopping_ = true;
    asio::ip::tcp::socket poke(io_);
    boost::system::error_code ec;
    poke.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port()) + path;
  }

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::vector<std::unique_ptr<asio::ip::tcp::socket>> held_;
  // Written by the test's thread and read by the server's, hence atomic; the list of held sockets
  // is used by the server's thread alone until the join.
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// Runs the platform's probes over real loopback sockets, while calls to the runner go to a fake.
// The probe addresses are static and shared by the whole program, so they are saved before each
// test and put back after it.
class PlatformProbes : public testing::PlatformTest {
 protected:
  void SetUp() override {
    PlatformTest::SetUp();
    // The order matters, as TearDown restores by index: 0 the connectivity check, 1 the trace, 2
    // the exit address.
    saved_ = {WindowsReality::connectivityCheckUrl, WindowsReality::traceUrl, ProbeTargets::exitIpUrl};
    savedPlain_ = ProbeTargets::plainCheckUrls;
  }
  void TearDown() override {
    // Only the tests that called startCore have one.
    if (core_) core_->stop();
    WindowsReality::connectivityCheckUrl = saved_[0];
    WindowsReality::traceUrl = saved_[1];
    ProbeTargets::exitIpUrl = saved_[2];
    ProbeTargets::plainCheckUrls = savedPlain_;
    PlatformTest::TearDown();
  }

  // A stand-in core, its mixed inbound for one user only when `withUser`; its controller wants `secret`.
  void startCore(const std::string& secret = "", bool withUser = true) {
    mixed_ = freePort();
    controller_ = freePort();
    Json clash = {{"external_controller", "127.0.0.1:" + std::to_string(controller_)}};
    // Without a secret the key is left out altogether, rather than written as an empty string.
    if (!secret.empty()) clash["secret"] = secret;
    Json doc = {
        {"log", {{"level", "warn"}}},
        {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"},
                                   {"listen_port", mixed_},
                                   {"users", Json::array({{{"username", "current_rvv"}, {"password", kPassword}}})}}})},
        {"outbounds", Json::array({{{"type", "direct"}, {"tag", "current_rvv"}},
                                   {{"type", "selector"}, {"tag", "trojan-out"}, {"outbounds", {"current_rvv"}}}})},
        {"route", {{"final", "current_rvv"}}},
        {"experimental", {{"clash_api", clash}}}};
    // Removing the list makes the inbound open to anybody, which is how a probe without
    // credentials gets through.
    if (!withUser) doc["inbounds"][0].erase("users");
    auto checked = standins::checkConfig(doc, "c.json");
    // A failed assertion leaves only this helper, not the test that called it; the core is then
    // missing and the following probes fail too.
    ASSERT_TRUE(checked.config) << checked.error;
    core_ = std::make_unique<standins::StandinCore>(*checked.config, coreLog_, std::filesystem::temp_directory_path());
    ASSERT_EQ(core_->start(), "");
  }
  // Options for a probe through the mixed port with the right user. Valid only after startCore,
  // which chooses the port; a test passes another password to be turned away.
  HttpProbeOptions viaCore(std::string password = kPassword) const {
    HttpProbeOptions options;
    options.mixedPort = mixed_;
    options.proxyUser = "current_rvv";
    options.proxyPassword = std::move(password);
    return options;
  }
  // Takes a new context for each probe, so no cancel carries over from one to the next.
  HttpProbeResult get(const std::string& url, HttpProbeOptions options = {}) {
    return run(platform_.http(contextWith(), url, std::move(options)));
  }

  // The colon inside is useful: the credentials still have to split after the user name, at the
  // first colon.
  static constexpr char kPassword[] = "0123456789abcdef:pw";
  runner::FakeChannels channels_;
  WindowsDiagPlatform platform_{{.channels = &channels_}};
  std::vector<std::string> saved_;
  std::vector<std::string> savedPlain_;
  std::ostringstream coreLog_;
  std::unique_ptr<standins::StandinCore> core_;
  int mixed_ = 0, controller_ = 0;
};

TEST_F(PlatformProbes, MethodsHeadersAndBodiesOfOneProbe) {
  const auto root = service_->tlsRoot();
  EXPECT_EQ(get(root + "/generate_204").status, 204);
  HttpProbeOptions withBody;
  withBody.readBody = true;
  EXPECT_EQ(get(root + "/exit-ip", withBody).body, "127.0.0.1\n");
  HttpProbeOptions plainGet;
  plainGet.useGet = true;
  // Same page as above but without readBody: the status is 200 and the body, though sent, stays
  // out of the result.
  const auto unread = get(root + "/exit-ip", plainGet);
  EXPECT_EQ(unread.status, 200);
  EXPECT_EQ(unread.body, "");  // not asked for

  HttpProbeOptions put;
  put.putBody = Json{{"name", "current_rvv"}};
  put.bearer = "s3cret";
  get(root + "/echo", put);
  // The service keeps its requests in order, so the first three show the method chosen for no
  // option, for readBody and for useGet, and the last one is the PUT.
  const auto received = service_->received();
  ASSERT_FALSE(received.empty());
  const auto& last = received.back();
  EXPECT_EQ(last.method, "PUT");
  EXPECT_EQ(last.headers.value("Authorization", ""), "Bearer s3cret");
  EXPECT_EQ(std::vector<std::string>({received[0].method, received[1].method, received[2].method}),
            (std::vector<std::string>{"HEAD", "GET", "GET"}));

  // An answer past 4096 bytes is never parsed: empty, status 200.
  service_->setFault("/exit-ip", standins::Fault{.kind = standins::Fault::Kind::bigJson, .length = 5000});
  const auto tooLong = get(root + "/exit-ip", withBody);
  EXPECT_EQ(tooLong.status, 200);
  EXPECT_EQ(tooLong.body, "");
  // Nothing listening: no HTTP answer.
  EXPECT_EQ(get("http://127.0.0.1:" + std::to_string(freePort()) + "/").status, 0);
}

TEST_F(PlatformProbes, ThroughTheMixedPortWithTheProxyUser) {
  startCore();
  EchoServer echo;
  auto readBody = viaCore();
  readBody.readBody = true;
  EXPECT_EQ(get(echo.url("/ip"), readBody).body, "127.0.0.1");       // plain HTTP, the credentials on the request
  EXPECT_EQ(get(service_->tlsRoot() + "/generate_204", viaCore()).status, 204);  // HTTPS, on the tunnel's CONNECT
  EXPECT_EQ(get(echo.url("/ip"), viaCore("wrong")).status, 407);
  // The refusal comes from the proxy before TLS has begun, so the page itself gave no status. For
  // plain HTTP the proxy's 407 is the answer to the request, and it is reported as such.
  EXPECT_EQ(get(service_->tlsRoot() + "/generate_204", viaCore("wrong")).status, 0);  // no tunnel
  HttpProbeOptions anonymous;
  anonymous.mixedPort = mixed_;
  EXPECT_EQ(get(echo.url("/ip"), anonymous).status, 407);
}

TEST_F(PlatformProbes, ASourceAddressPicksTheAdapterAndItsFamily) {
  EchoServer echo(EchoServer::Answer::noContent);
  HttpProbeOptions fromTwo;
  fromTwo.source = asio::ip::make_address("127.0.0.2");
  EXPECT_EQ(get(echo.url("/generate_204"), fromTwo).status, 204);
  EXPECT_EQ(echo.lastPeer(), "127.0.0.2");
  HttpProbeOptions fromSix;
  fromSix.source = asio::ip::make_address("::1");
  EchoServer untouched;
  EXPECT_EQ(get(untouched.url("/"), fromSix).status, 0);  // no IPv6 address for 127.0.0.1
  // An empty peer shows that the probe failed before any connection, instead of falling back to
  // another source.
  EXPECT_EQ(untouched.lastPeer(), "");
}

TEST_F(PlatformProbes, TheCancelSignalAndTheBudgetEndAProbeThatGetsNoAnswer) {
  const auto context = contextWith();
  // The request is known to have arrived when the cancel comes. It is posted to io_ because
  // onRequest runs on the server's thread, while the context belongs to the loop that runs the
  // probe.
  HoldingServer holding([this, context] { asio::post(io_, [context] { context->cancel(); }); });
  HttpProbeOptions patient;
  // Ten minutes on the real clock: the test can end in good time only through the cancel signal.
  patient.budget = std::chrono::minutes(10);
  EXPECT_EQ(run(platform_.http(context, holding.url("/"), patient)).status, 0);

  // The budget bounds the whole exchange, on the virtual clock.
  HoldingServer silent([] {});
  // Installed only now, after the part that ran on the real clock, and in force to the end of the
  // test. The 2 s budget passes virtually, which is why the elapsed time can be compared exactly
  // with 2000 ms.
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  HttpProbeOptions brief;
  brief.budget = std::chrono::seconds(2);
  const auto result = clock.run(io_, platform_.http(contextWith(), silent.url("/"), brief));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.ms, 2000);
  // A TCP attempt ends on the check's cancel signal too.
  const auto cancelled = contextWith();
  cancelled->cancel();
  EchoServer listening;
  // Wraps the connect because the test needs only success or exception; the socket closes when the
  // statement ends. The lambda is a named local and so outlives the coroutines that use its
  // captures.
  auto attempt = [&](DiagContextPtr context) -> Task<bool> {
    co_await platform_.connect(context, asio::ip::make_address("127.0.0.1"), listening.port(), std::chrono::seconds(1));
    co_return true;
  };
  EXPECT_TRUE(run(attempt(contextWith())));
  // This context was cancelled before the attempt, so the connect throws although the server is
  // listening and would accept.
  EXPECT_THROW(run(attempt(cancelled)), boost::system::system_error);
}

TEST_F(PlatformProbes, ControllerVersionAndSelectorReads) {
  startCore("s3cret");
  const auto context = contextWith();
  // Four outcomes in turn: the right secret gives ok, a wrong one badResponse with 401, an
  // unusable version badResponse with 200, and a port without a listener noResponse with no
  // status.
  EXPECT_EQ(run(platform_.controllerVersion(context, controller_, "s3cret")),
            (WindowsControllerResult{200, WindowsControlState::ok}));
  EXPECT_EQ(run(platform_.controllerVersion(context, controller_, "wrong")),
            (WindowsControllerResult{401, WindowsControlState::badResponse}));
  core_->faults().setBadVersion(Json("empty"));
  EXPECT_EQ(run(platform_.controllerVersion(context, controller_, "s3cret")),
            (WindowsControllerResult{200, WindowsControlState::badResponse}));
  EXPECT_EQ(run(platform_.controllerVersion(context, freePort(), std::nullopt)),
            (WindowsControllerResult{std::nullopt, WindowsControlState::noResponse}));

  EXPECT_EQ(run(platform_.selectedOutbound(context, controller_, "trojan-out", "s3cret")), "current_rvv");
  EXPECT_EQ(run(platform_.selectedOutbound(context, controller_, "no such", "s3cret")), "");  // 404
  // The wrong secret gives nullopt, not the empty string of an unknown selector: the choice could
  // not be read at all.
  EXPECT_EQ(run(platform_.selectedOutbound(context, controller_, "trojan-out", "wrong")), std::nullopt);
  EXPECT_EQ(WindowsDiagPlatform::object("[1]"), std::nullopt);
  EXPECT_EQ(WindowsDiagPlatform::object("{\"a\":1}"), (Json{{"a", 1}}));
}

TEST_F(PlatformProbes, W13AsksTheRunningCoresControllerWithTheSessionsSecret) {
  startCore();
  // The platform learns the ports of the running core from the session, so they are adopted before
  // the state says connected.
  proxy::SessionPorts::adopt(mixed_, controller_);
  setState(ProxyConnectionState::connected);
  channels_.reply(runner::kProxyServiceChannel, "diagCorePorts", {{"control", 0}, {"running", true}});
  EXPECT_EQ(run(platform_.controller(contextWith())), (WindowsControllerResult{200, WindowsControlState::ok}));
  // The check hands the session's controller port to the runner; the result above needs the
  // controller to have answered as well.
  EXPECT_EQ(channels_.callsOf("diagCorePorts").back().argument, (Json{{"control", controller_}}));
}

TEST_F(PlatformProbes, W1FetchesBothPlainChecksDirectlyOrFromTheDirectAdapter) {
  EchoServer check(EchoServer::Answer::noContent);
  // One address answers and one has no listener, so the expected pair {204, 0} also shows that
  // results keep the order of the addresses.
  ProbeTargets::plainCheckUrls = {check.url("/generate_204"), "http://127.0.0.1:" + std::to_string(freePort()) + "/generate_204"};
  EXPECT_EQ(run(platform_.internet(contextWith())), (std::array<int, 2>{204, 0}));

  // In TUN mode the checks must not ride the tunnel: from the direct adapter, or not at all.
  run(core::Settings::setNode("nodeEnableTun", true));
  setState(ProxyConnectionState::connected);
  ProbeTargets::plainCheckUrls = {check.url("/a"), check.url("/b")};
  // The runner's answer becomes the source address of both probes, and the peer seen by the server
  // confirms it.
  channels_.reply(runner::kProxyServiceChannel, "diagDirectAddress", "127.0.0.2");
  EXPECT_EQ(run(platform_.internet(contextWith())), (std::array<int, 2>{204, 204}));
  EXPECT_EQ(check.lastPeer(), "127.0.0.2");
  EchoServer untouched(EchoServer::Answer::noContent);
  ProbeTargets::plainCheckUrls = {untouched.url("/a"), untouched.url("/b")};
  // With no direct address the result is -1, which means not asked, as opposed to 0 for asked
  // without an answer. The untouched server confirms that nothing was sent.
  channels_.reply(runner::kProxyServiceChannel, "diagDirectAddress", nullptr);
  EXPECT_EQ(run(platform_.internet(contextWith())), (std::array<int, 2>{-1, -1}));
  EXPECT_EQ(untouched.lastPeer(), "");
}

TEST_F(PlatformProbes, W2SeesTheServiceClockOffBy301Seconds) {
  api::Api::setBuiltInRoots(service_->tlsRoot(), "{CONF_API_ROOT_LIST}");
  // 301 000 ms ahead of the local clock makes 301 s. The tolerance of 2 s takes in the time of the
  // request and the rounding.
  service_->setServerTimeMs(core::Clock::current().wallMs() + 301'000);
  const auto answer = run(platform_.backend(contextWith()));
  EXPECT_TRUE(answer.available);
  EXPECT_FALSE(answer.alternate);
  ASSERT_TRUE(answer.offsetSeconds);
  EXPECT_NEAR(static_cast<double>(*answer.offsetSeconds), 301.0, 2.0);
  // Another account signed in meanwhile: the diagnosis does not count.
  api::Api::setUserToken("another");
  EXPECT_FALSE(run(platform_.backend(contextWith())).available);
}

class W12 : public PlatformProbes {
 protected:
  // The core comes first, since its ports are adopted next, and the state is set to connected
  // last. All probe addresses point at the local service, and base_url leads the portal request
  // there as well.
  void SetUp() override {
    PlatformProbes::SetUp();
    startCore("", false);  // the user's own connection: no proxy user
    proxy::SessionPorts::adopt(mixed_, controller_);
    appdata::AppData::selectNode({{"node_id", 7}, {"connect_status", "NORMAL"}});
    setState(ProxyConnectionState::connected);
    const auto root = service_->tlsRoot();
    WindowsReality::connectivityCheckUrl = root + "/generate_204";
    WindowsReality::traceUrl = root + "/cdn-cgi/trace";
    ProbeTargets::exitIpUrl = root + "/exit-ip";
    appdata::AppData::pageLinkData = {{"base_url", root}};
  }
};

TEST_F(W12, TheExitAddressAndTheFastestAnswerThroughTheMixedPort) {
  const auto answer = run(platform_.external(contextWith()));
  EXPECT_TRUE(answer.exitIp);
  EXPECT_TRUE(answer.latencyMs.has_value());
  // Exactly one request: the portal is asked as one of the sources and not repeated.
  EXPECT_EQ(service_->countReceived("/portal/tools/queryipjson"), 1u);

  // An exit-IP answer past 4096 bytes is no address; the 204 still gives the latency.
  service_->setFault("/exit-ip", standins::Fault{.kind = standins::Fault::Kind::bigJson, .length = 5000});
  // The other two sources of an exit address fail with 502, so the result rests on the over-long
  // page alone.
  for (const char* path : {"/cdn-cgi/trace", "/portal/tools/queryipjson"}) {
    service_->setFault(path, standins::Fault{.kind = standins::Fault::Kind::status, .status = 502});
  }
  const auto longAnswer = run(platform_.external(contextWith()));
  EXPECT_FALSE(longAnswer.exitIp);
  EXPECT_TRUE(longAnswer.latencyMs.has_value());
  // Removes the faults of the part above; otherwise the trace would still answer 502 and the next
  // expectation could not hold.
  service_->clearFaults();

  // Only the trace names an address: still an exit address, but no latency from it.
  for (const char* path : {"/generate_204", "/exit-ip", "/portal/tools/queryipjson"}) {
    service_->setFault(path, standins::Fault{.kind = standins::Fault::Kind::status, .status = 502});
  }
  // The first member says whether an exit address was found, the second is the latency. With the
  // trace failing too, both are empty.
  EXPECT_EQ(run(platform_.external(contextWith())), (WindowsExternalResult{true, std::nullopt}));
  service_->setFault("/cdn-cgi/trace", standins::Fault{.kind = standins::Fault::Kind::status, .status = 502});
  EXPECT_EQ(run(platform_.external(contextWith())), WindowsExternalResult{});
}

TEST_F(W12, AConnectionThatChangesWhileTheRequestsRunGivesNoAnswer) {
  // The exit-IP page answers well, but only after the user picked another node.
  HoldingServer echo(
      [this] {
        // Carries the word back that the node has changed. The server's thread waits for it before
        // it replies, so the answer surely arrives after the change.
        testing::Handoff<bool> picked;
        // The selection runs on the test's loop, which is busy with the probe at that moment. The
        // reference to picked stays valid because this function does not return until the value is
        // set.
        asio::post(io_, [&picked] {
          appdata::AppData::selectNode({{"node_id", 8}, {"connect_status", "NORMAL"}});
          picked.set(true);
        });
        picked.take();
      },
      "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\n127.0.0.1");
  ProbeTargets::exitIpUrl = echo.url("/exit-ip");
  EXPECT_EQ(run(platform_.external(contextWith())), WindowsExternalResult{});
  EXPECT_EQ(service_->countReceived("/generate_204"), 1u);  // the others were asked and answered
}

}  // namespace
}  // namespace zvk::troubleshoot
