// The connection probe and the IP-location lookup against the stand-in
// service's probe pages on loopback: the exit IP is the caller's address, an
// untrusted certificate fails as one, an answer past 4096 bytes is an error,
// a closed probe reports nothing, and the location cache outlives a restart.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "api/request/tls_policy.h"
#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/store/memory_storage.h"
#include "psox/exit/probe_targets.h"
#include "screens/node/probe/connection_probe.h"
#include "screens/node/probe/probe_sheet.h"
#include "core_config.h"
#include "standin_core.h"
#include "testing/loopback_peers.h"

namespace zvk::screens::probe {
namespace {

using psox::ProbeTargets;
using psox::WindowsReality;

// Lists rather than single values, so a callback that fires twice shows up as a second element and
// fails the size checks below.
struct Seen {
  std::vector<std::string> errors;
  bool certificate = false;
  std::vector<std::string> ips;
  std::vector<std::int64_t> latencies;
  std::vector<std::string> locations;
};

// The probe addresses are process-wide statics, so each test borrows them: SetUp redirects them to
// the service and TearDown puts the saved ones back.
class ConnectionProbeTest : public api::test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    // TearDown restores by index, so this order is fixed: saved_[0] is the secondary connectivity
    // URL and saved_[4] the primary one.
    saved_ = {WindowsReality::secondaryConnectivityCheckUrl, WindowsReality::traceUrl, ProbeTargets::exitIpUrl,
              ProbeTargets::geolocationHost, WindowsReality::connectivityCheckUrl};
    pointAt(service_->tlsRoot());
    // The reset also clears the storage source, so it must come before bind. The other way round,
    // lookups would read and write the application's own store.
    IpLocation::resetForTests();
    IpLocation::bind([this] { return store_.get(); });
  }
  void TearDown() override {
    WindowsReality::secondaryConnectivityCheckUrl = saved_[0];
    WindowsReality::traceUrl = saved_[1];
    ProbeTargets::exitIpUrl = saved_[2];
    ProbeTargets::geolocationHost = saved_[3];
    WindowsReality::connectivityCheckUrl = saved_[4];
    // Drops the bound lambda as well, which holds this fixture's pointer and must not outlive it.
    IpLocation::resetForTests();
    StandinApiTest::TearDown();
  }
  void pointAt(const std::string& root) {
    WindowsReality::secondaryConnectivityCheckUrl = root + "/generate_204";
    WindowsReality::connectivityCheckUrl = root + "/generate_204";
    WindowsReality::traceUrl = root + "/cdn-cgi/trace";
    ProbeTargets::exitIpUrl = root + "/exit-ip";
    ProbeTargets::geolocationHost = root.substr(root.find("://") + 3);
  }
  // Runs a probe with no local port, so directly. The callbacks write into the local `seen`, which
  // holds because runToEnd returns before it does.
  Seen run(std::optional<std::string> tool) {
    Seen seen;
    ConnectionProbe probe(std::move(tool), std::nullopt);
    core::runToEnd(io_, probe.run(callbacks(seen)));
    return seen;
  }
  // The callbacks keep a reference to `seen`, so it has to outlive the probe's run.
  static ProbeCallbacks callbacks(Seen& seen) {
    return {.onError =
                [&seen](std::exception_ptr e) {
                  // Once set, the flag stays set: a later failure of another kind does not hide an
                  // earlier certificate failure.
                  seen.certificate = seen.certificate || api::TlsPolicy::isCertificateFailure(e);
                  try {
                    std::rethrow_exception(e);
                  } catch (const std::exception& x) {
                    seen.errors.push_back(x.what());
                  }
                },
            .onIp = [&seen](const std::string& ip) { seen.ips.push_back(ip); },
            .onLatency = [&seen](std::int64_t ms) { seen.latencies.push_back(ms); },
            .onLocation = [&seen](const std::string& l) { seen.locations.push_back(l); }};
  }
  std::vector<std::string> saved_;
  // Belongs to the fixture and not to the cache, so it survives resetForTests. That is what lets a
  // test play a restart.
  std::shared_ptr<core::MemoryStorage> store_ = std::make_shared<core::MemoryStorage>();
};

TEST_F(ConnectionProbeTest, DirectProbeGivesOneLatencyAndTheCallersAddress) {
  const Seen seen = run(service_->tlsRoot() + "/portal/tools/queryipjson");
  // The streamed front() is evaluated only when the expectation fails, that is, when there is a
  // first error to show.
  EXPECT_TRUE(seen.errors.empty()) << seen.errors.front();
  EXPECT_EQ(seen.ips, std::vector<std::string>{"127.0.0.1"}) << "the first valid address only";
  EXPECT_EQ(seen.latencies.size(), 1u);
  EXPECT_EQ(seen.locations.size(), 1u);
  // pointAt gives both connectivity URLs this one path, so a count of 1 also shows that the probe
  // did not ask both.
  EXPECT_EQ(service_->countReceived("/generate_204"), 1u);
}

// While connected the probe goes through the local mixed port: a running
// stand-in core carries every request to the service and logs each one.
TEST_F(ConnectionProbeTest, ThroughTheMixedPortOfARunningCore) {
  // The same number goes into the core's inbound and into the probe, which is how the probe
  // reaches this core.
  const int mixed = standins::testing::freePort();
  // One mixed inbound and one direct outbound as the final route: whatever enters at the local
  // port leaves straight for the service.
  const Json doc = {{"log", {{"level", "info"}}},
                    {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", mixed}}})},
                    {"outbounds", Json::array({{{"type", "direct"}, {"tag", "direct"}}})},
                    {"route", {{"final", "direct"}}}};
  auto checked = standins::checkConfig(doc, "c.json");
  ASSERT_TRUE(checked.config) << checked.error;
  std::ostringstream coreLog;
  standins::StandinCore core(*checked.config, coreLog, std::filesystem::temp_directory_path());
  // start() answers with an error text, and the empty one is taken as success. Without a listening
  // core the rest of the test has no meaning, hence ASSERT.
  ASSERT_EQ(core.start(), "");
  Seen seen;
  {
    // The inner block destroys the probe before the core is stopped.
    ConnectionProbe probe(service_->tlsRoot() + "/portal/tools/queryipjson", mixed);
    core::runToEnd(io_, probe.run(callbacks(seen)));
  }
  core.stop();
  EXPECT_TRUE(seen.errors.empty()) << seen.errors.front();
  EXPECT_EQ(seen.ips, std::vector<std::string>{"127.0.0.1"});
  EXPECT_EQ(seen.latencies.size(), 1u);
  EXPECT_EQ(seen.locations.size(), 1u);
  for (const char* path : {"/generate_204", "/exit-ip", "/cdn-cgi/trace", "/portal/tools/queryipjson"})
    EXPECT_EQ(service_->countReceived(path), 1u) << path;
  // Four requests, four connections through the core to the service.
  const std::string log = coreLog.str();
  std::size_t carried = 0;
  // Counts occurrences by searching again one character past the last hit. Without the + 1 the
  // search would find the same hit for ever.
  for (std::size_t at = log.find("outbound connection to "); at != std::string::npos; at = log.find("outbound connection to ", at + 1))
    ++carried;
  EXPECT_EQ(carried, 4u) << log;
}

// A failure has to arrive through onError. An exception leaving probe.run would pass through
// runToEnd and fail the test before any expectation is checked.
TEST_F(ConnectionProbeTest, FailuresAreReportedNotRaised) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    bool certificate;
    const char* error;  // one of the errors contains this
  };
  const Case cases[] = {
      {"an untrusted certificate", [&] { pointAt(service_->untrustedRoot()); }, true, ""},
      {"a 5,000-byte answer", [&] { service_->setFault("/exit-ip", *standins::Fault::parse("json:5000")); }, false,
       "Probe response too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    service_->clearFaults();
    // Undoes what the previous row arranged, before the next one is applied. Otherwise the
    // oversized answer would be tested against the untrusted root, and the certificate flag would
    // be set there too.
    pointAt(service_->tlsRoot());
    c.arrange();
    // The tool address stays on the trusted root in both rows; only the addresses set by pointAt
    // move to the untrusted one.
    const Seen seen = run(service_->tlsRoot() + "/portal/tools/queryipjson");
    EXPECT_FALSE(seen.errors.empty());
    EXPECT_EQ(seen.certificate, c.certificate);
    // An empty text means no particular message is expected. Otherwise std::find compares whole
    // strings, so one error must equal the text exactly.
    if (*c.error) {
      EXPECT_NE(std::find(seen.errors.begin(), seen.errors.end(), c.error), seen.errors.end());
    }
  }
}

TEST_F(ConnectionProbeTest, AClosedProbeReportsNothingMore) {
  for (const char* path : {"/generate_204", "/exit-ip", "/cdn-cgi/trace", "/portal/tools/queryipjson"})
    service_->setFault(path, *standins::Fault::parse("silent"));
  Seen seen;
  ConnectionProbe probe(service_->tlsRoot() + "/portal/tools/queryipjson", std::nullopt);
  // Probe and closer run side by side, and && waits for both to end. The test therefore gets past
  // this only when run() itself finishes after close(), not just when the 200 ms are over.
  core::runToEnd(io_, [](ConnectionProbe& probe, Seen& seen) -> Task<void> {
    using namespace asio::experimental::awaitable_operators;
    auto closer = [](ConnectionProbe& probe) -> Task<void> {
      co_await core::Clock::current().sleep(std::chrono::milliseconds(200));
      probe.close();
    };
    co_await (probe.run(callbacks(seen)) && closer(probe));
  }(probe, seen));
  EXPECT_TRUE(seen.errors.empty() && seen.ips.empty() && seen.latencies.empty() && seen.locations.empty());
}

TEST(ProbeLatency, ShownWhileConnected) {
  EXPECT_EQ(adjustLatency(500, false, 0.5), 500);
  // 1000 falls in the 0.35 band: 1000 × 0.35 × 0.92 = 322 at the lowest r, and just under 378 at
  // the highest, which rounds to 378.
  EXPECT_EQ(adjustLatency(1000, true, 0.0), 322);
  EXPECT_EQ(adjustLatency(1000, true, 0.999999), 378);
  // 20 × 0.7 × 1.0 gives 14, which is raised to the floor of 20. The 0 below is returned before
  // the floor applies.
  EXPECT_EQ(adjustLatency(20, true, 0.5), 20);
  EXPECT_EQ(adjustLatency(0, true, 0.5), 0);
  // 500 × 0.45 × 0.92 = 207, and 3000 × 0.3 × 0.92 = 828.
  EXPECT_EQ(adjustLatency(500, true, 0.0), 207);
  EXPECT_EQ(adjustLatency(3000, true, 0.0), 828);
}

// The end of a probe fails only the rows still waiting; the troubleshooter
// button turns orange for a failed check, never while probing nor for a location.
TEST(ProbeSheetState, AFinishedProbeFailsWhatIsStillLoading) {
  using St = ProbeStatus;
  const ProbeSheetState started = reduceProbeStarted(
      {}, {.service = {St::success, "运行中"}, .apiTime = {St::idle, "-"}, .location1 = {St::loading, "查询中..."}});
  EXPECT_TRUE(started.probing);
  EXPECT_EQ(started.latency.status, St::loading);
  // The API time is idle here, and idle is no error; while probing, hasProblem answers false in
  // any case.
  EXPECT_FALSE(started.hasProblem());
  struct Case {
    const char* what;
    bool ipFound, latencyFound;
    const char* failed;
    bool problem;
  };
  // In the first row the first location still fails, yet there is no problem, because hasProblem
  // does not look at locations.
  const Case cases[] = {
      {"everything answered", true, true, "失败", false},
      {"no latency", true, false, "失败", true},
      {"a certificate failure", false, false, "无法验证", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ProbeSheetState s = started;
    if (c.ipFound) s.exitIp = {St::success, "203.0.113.9"};
    if (c.latencyFound) s.latency = {St::success, "80ms"};
    s = reduceProbeFinished(std::move(s), c.failed);
    EXPECT_FALSE(s.probing);
    EXPECT_EQ(s.exitIp.text, c.ipFound ? "203.0.113.9" : c.failed);
    EXPECT_EQ(s.latency.text, c.latencyFound ? "80ms" : c.failed);
    EXPECT_EQ(s.location1.text, c.failed) << "the location was still loading";
    EXPECT_EQ(s.location2.text, "-") << "an idle row stays";
    EXPECT_EQ(s.hasProblem(), c.problem);
  }
}

TEST_F(ConnectionProbeTest, LocationsAreLookedUpOnceAndOutliveARestart) {
  EXPECT_EQ(core::runToEnd(io_, IpLocation::lookup("127.0.0.2")), "Hong Kong · Hong Kong");
  EXPECT_EQ(core::runToEnd(io_, IpLocation::lookup("127.0.0.4")), "Singapore") << "no separator for a country alone";
  // An unknown place is an empty answer and not an exception.
  EXPECT_EQ(core::runToEnd(io_, IpLocation::lookup("10.0.0.1")), "");
  EXPECT_FALSE(IpLocation::cached("10.0.0.1")) << "an unknown place is not cached";
  // Forgets the requests made so far, so the zero expected below covers only the time after the
  // restart.
  service_->clearReceived();
  // A restart: the cache comes back from the store; nothing is asked.
  IpLocation::resetForTests();
  // The reset dropped the source; binding the same store again is what makes the saved entries
  // reachable.
  IpLocation::bind([this] { return store_.get(); });
  EXPECT_EQ(core::runToEnd(io_, IpLocation::lookup("127.0.0.2")), "Hong Kong · Hong Kong");
  EXPECT_EQ(service_->countReceived("/127.0.0.2/json/"), 0u);

  // Too large, or not trusted: a failure, nothing cached.
  service_->setFault("/127.0.0.3/json/", *standins::Fault::parse("json:5000"));
  EXPECT_THROW(core::runToEnd(io_, IpLocation::lookup("127.0.0.3")), std::exception);
  pointAt(service_->untrustedRoot());
  // Caught by hand and not with EXPECT_THROW, because the label is worked out from the exception
  // itself.
  try {
    // A fresh address: one already cached would be answered without any connection, so no
    // certificate would be checked.
    core::runToEnd(io_, IpLocation::lookup("127.0.0.5"));
    ADD_FAILURE() << "an untrusted certificate passed";
  } catch (...) {
    EXPECT_EQ(probeFailLabel(std::current_exception()), "无法验证");
  }
  EXPECT_FALSE(IpLocation::cached("127.0.0.3") || IpLocation::cached("127.0.0.5"));
}

TEST_F(ConnectionProbeTest, AStalledLocationBodyEndsWithinTheBound) {
  service_->setFault("/127.0.0.2/json/", *standins::Fault::parse("drip:1000"));
  // On the virtual clock the bound passes as soon as the answer stalls.
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  // Loads the cache beforehand, so the measured lookup goes straight on to its request.
  core::runToEnd(io_, IpLocation::ensureLoaded());
  const std::int64_t start = clock.monotonicMs();
  try {
    clock.run(io_, IpLocation::lookup("127.0.0.2"));
    ADD_FAILURE() << "a stalled answer gave a place";
  } catch (...) {
    EXPECT_EQ(probeFailLabel(std::current_exception()), "查询失败");
  }
  // The 100 ms are slack above the bound, measured in virtual time.
  EXPECT_LE(clock.monotonicMs() - start, ConnectionProbe::kTimeoutMs + 100);
  EXPECT_FALSE(IpLocation::cached("127.0.0.2"));
}

}  // namespace
}  // namespace zvk::screens::probe
