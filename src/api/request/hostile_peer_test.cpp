// Every HTTP road of the client against a hostile local server and a name
// lookup that never answers: each ends within its own time-outs or body cap,
// says why in its log line, and a late lookup answer is dropped.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

#include "api/api.h"
#include "api/request/app_transport_v2.h"
#include "api/request/name_lookup.h"
#include "api/roots/cloud_api.h"
#include "api/testing/standin_api_test.h"
#include "core/async/clock.h"
#include "core/log/log_capture.h"

namespace zvk::api {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using standins::Fault;

constexpr const char* kSilentHost = "silent-dns.test";

enum class Road { bootstrap, sealed, legacy };

struct Bounds {
  Ms connect;
  Ms receive;
};

// The points to which expectEndsAt moves the virtual clock: 2 s to connect and 3 s to receive for
// bootstrap, 10 s and 20 s for the other two, the latter pair also being the defaults in
// HttpClientOptions. They are written out by hand, so a changed time-out has to be changed here as
// well.
Bounds boundsOf(Road road) {
  switch (road) {
    case Road::bootstrap: return {2000ms, 3000ms};
    case Road::sealed:
    case Road::legacy: return {10000ms, 20000ms};
  }
  return {};
}

const char* nameOf(Road road) {
  switch (road) {
    case Road::bootstrap: return "bootstrap";
    case Road::sealed: return "sealed";
    case Road::legacy: return "legacy";
  }
  return "";
}

class HostilePeerTest : public test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    AppTransportV2::setBuildValues(TransportBuildValues{});
    // The silent server: a lookup of its name is never answered until the
    // test lets it go, as getaddrinfo behind a DNS server that stays quiet.
    quiet_->release = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
    NameLookup::use([quiet = quiet_](std::string host, std::uint16_t port,
                                     core::CancelToken) -> Task<NameLookup::Endpoints> {
      if (host != kSilentHost) co_return co_await NameLookup::system(std::move(host), port);
      ++quiet->asked;
      // A copy held in the coroutine frame keeps this timer alive even after the test puts a fresh
      // one into quiet->release.
      const auto release = quiet->release;
      // The timer expires at time_point::max(), so only cancel() ends this wait. Its error is
      // ignored, which makes cancelling the same as the answer arriving.
      co_await release->async_wait(useTask);
      // The late answer is a usable one, loopback with the service's port, so a client that still
      // took it could really reach the service.
      std::string loopback = "127.0.0.1";
      co_return co_await NameLookup::system(std::move(loopback), port);
    });
  }
  void TearDown() override {
    // Lets a lookup that is still waiting run to its end while the fixture exists; the pump gives
    // it the turns for that.
    quiet_->release->cancel();
    pumpFor(50ms);
    NameLookup::use(nullptr);
    AppTransportV2::setBuildValues(TransportBuildValues{});
    StandinApiTest::TearDown();
  }

  // Shared between the test and the completion handler, so the flag outlives a test body that a
  // failed ASSERT leaves early.
  struct Running {
    bool done = false;
  };
  std::shared_ptr<Running> start(Road road, const std::string& root, const std::string& path) {
    auto running = std::make_shared<Running>();
    // The lambda is a temporary and the coroutine runs after it is gone, so everything comes in as
    // by-value parameters, which live in the coroutine frame. Captures would dangle.
    auto task = [](Road road, std::string root, std::string path) -> Task<void> {
      if (road == Road::bootstrap) {
        co_await CloudApi::fetchDataByUrl(root + path, core::CancelToken());
        co_return;
      }
      // Sealed and legacy make the same call from here on; the build values set by useRoad
      // beforehand tell them apart.
      Api::setBuiltInRoots(root, "{CONF_API_ROOT_LIST}");
      RequestOptions options;
      options.ignoreErrorMessage = true;
      std::string method = "GET";
      co_await Api::invokeRequest(std::move(method), std::move(path), std::move(options));
    }(road, root, path);
    // The exception is dropped: done means ended in whatever way, and the tests read the reason
    // from the log.
    asio::co_spawn(io_, std::move(task), [running](std::exception_ptr) { running->done = true; });
    return running;
  }
  void useRoad(Road road) {
    if (road == Road::sealed) {
      const auto trust = service_->trustDocument();
      AppTransportV2::setBuildValues(TransportBuildValues{trust["manifest"].get<std::string>(),
                                                          trust["root_public"].get<std::string>(), "1001"});
    } else {
      AppTransportV2::setBuildValues(TransportBuildValues{});
    }
  }

  // Real I/O only; the virtual clock moves when a test says so.
  void pumpUntil(const std::function<bool()>& condition, Ms limit = 20000ms) {
    // The deadline runs on the real clock, because the virtual one stands still here and could
    // never end the loop.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition() && std::chrono::steady_clock::now() < deadline) {
      // An io_context that ran out of work stays stopped, and run_one_for would return at once
      // without this.
      io_.restart();
      io_.run_one_for(10ms);
    }
  }
  void pumpFor(Ms real) {
    pumpUntil([] { return false; }, real);
  }
  // Not over before the bound, over at it.
  void expectEndsAt(const std::shared_ptr<Running>& running, Ms bound) {
    // For a bound of 3000 ms the clock goes to 2999, where the request must still run, and then to
    // 3000. The client's watchdog must already be waiting when this is called, which is why
    // callers first wait for the request or the lookup to show up.
    clock_.advance(io_, bound - 1ms);
    pumpFor(100ms);
    EXPECT_FALSE(running->done) << "ended before " << bound.count() << " ms";
    clock_.advance(io_, 1ms);
    pumpUntil([&] { return running->done; });
    EXPECT_TRUE(running->done) << "still running at " << bound.count() << " ms";
  }

  // Integer division drops the milliseconds: 1234567 becomes 1234000.
  static std::int64_t wholeSecondNow() { return core::SystemClock().wallMs() / 1000 * 1000; }

  // The transport checks request times against the real clock.
  core::VirtualClock clock_{wholeSecondNow()};
  // Built from clock_, so it is declared after it and destroyed before it.
  core::ScopedClock scoped_{clock_};
  struct QuietLookup {
    std::shared_ptr<asio::steady_timer> release;
    int asked = 0;
  };
  std::shared_ptr<QuietLookup> quiet_ = std::make_shared<QuietLookup>();
};

TEST_F(HostilePeerTest, OverlongBodiesEndAtTheCapWithoutWaitingForAnyTimeOut) {
  const char* faults[] = {"endless", "huge", "json:62914560"};
  for (const Road road : {Road::bootstrap, Road::sealed, Road::legacy}) {
    for (const char* fault : faults) {
      SCOPED_TRACE(std::string(nameOf(road)) + " " + fault);
      useRoad(road);
      service_->setFault("/hostile", *Fault::parse(fault));
      core::LogCapture logs;
      const auto running = start(road, service_->tlsRoot(), "/hostile");
      // The virtual clock is not advanced in this test, so no time-out of the client can fire and
      // the cap has to end the request.
      pumpUntil([&] { return running->done; });
      ASSERT_TRUE(running->done);
      EXPECT_TRUE(logs.contains("body_limit"));
      if (road != Road::bootstrap) {
        EXPECT_NE(diagnostics().find("body_limit"), std::string::npos);
      }
    }
  }
}

TEST_F(HostilePeerTest, SilentAndDrippingServersEndAtTheReceiveTimeOut) {
  for (const Road road : {Road::bootstrap, Road::sealed, Road::legacy}) {
    for (const char* fault : {"silent", "drip:20"}) {
      SCOPED_TRACE(std::string(nameOf(road)) + " " + fault);
      useRoad(road);
      // Requests counted in an earlier round would satisfy the wait below too soon.
      service_->clearReceived();
      service_->setFault("/hostile", *Fault::parse(fault));
      core::LogCapture logs;
      const auto running = start(road, service_->tlsRoot(), "/hostile");
      // The request must have arrived before the clock moves. Otherwise the jump to 19999 ms on
      // the legacy road would run past the 10000 ms connect limit first.
      pumpUntil([&] { return service_->countReceived("/hostile") == 1; });
      ASSERT_EQ(service_->countReceived("/hostile"), 1u);
      expectEndsAt(running, boundsOf(road).receive);
      EXPECT_TRUE(logs.contains("timeout"));
    }
  }
}

TEST_F(HostilePeerTest, AQuietNameLookupEndsAtTheConnectTimeOutAndItsLateAnswerIsDropped) {
  for (const Road road : {Road::bootstrap, Road::sealed, Road::legacy}) {
    SCOPED_TRACE(nameOf(road));
    useRoad(road);
    service_->clearReceived();
    quiet_->asked = 0;
    core::LogCapture logs;
    const auto tls = service_->tlsRoot();
    const auto root = "https://" + std::string(kSilentHost) + tls.substr(tls.rfind(':'));
    const auto running = start(road, root, "/user/app");
    pumpUntil([&] { return quiet_->asked == 1; });
    ASSERT_EQ(quiet_->asked, 1);
    expectEndsAt(running, boundsOf(road).connect);
    EXPECT_TRUE(logs.contains("timeout"));
    // The answer comes after all: nobody connects with it.
    quiet_->release->cancel();
    pumpFor(200ms);
    EXPECT_EQ(service_->received().size(), 0u);
    quiet_->release = std::make_shared<asio::steady_timer>(io_, asio::steady_timer::time_point::max());
  }
}

}  // namespace
}  // namespace zvk::api
