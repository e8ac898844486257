#include "api/roots/service_diagnosis.h"

#include <gtest/gtest.h>

#include "api/testing/standin_roots_test.h"
#include "appdata/app_data.h"
#include "core/log/log_capture.h"

namespace zvk::api {
namespace {

using standins::Fault;

TEST(ClockOffsetTest, ServerTimeAgainstTheMidpointOfTheRequest) {
  constexpr std::int64_t t = 1'767'225'600'000;
  struct Case {
    std::optional<std::int64_t> server;
    std::int64_t t0;
    std::int64_t t1;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {t + 90'000, t, t, 90},
      {t + 91'000, t, t + 2'000, 90},
      {t + 90'999, t, t, 90},
      {t - 90'999, t, t, -90},  // toward zero
      {t + 1'000, t, t + 3, 0},  // midpoint t + 1, remainder dropped
      {std::nullopt, t, t + 10, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(clockOffsetSeconds(c.server, c.t0, c.t1), c.seconds);
}

class DiagnosisTest : public test_support::StandinRootsTest {
 protected:
  ServiceDiagnosis diagnose(std::function<bool()> isCurrent = [] { return true; },
                            core::CancelToken cancelled = core::CancelToken()) {
    return drive(Api::diagnoseService(std::move(isCurrent), std::move(cancelled)));
  }
  static ServiceDiagnosis reached(bool alternate, std::optional<std::int64_t> offset) {
    return ServiceDiagnosis{alternate, true, offset};
  }
};

TEST_F(DiagnosisTest, CurrentRootWithTheServerClockAheadOnBothChannels) {
  Api::setBuiltInRoots(service(0).tlsRoot(), "{CONF_API_ROOT_LIST}");
  service(0).setServerTimeMs(clock_.wallMs() + 90'000);
  core::LogCapture capture;
  EXPECT_EQ(diagnose(), reached(false, 90));
  const auto request = service(0).received().at(0);
  EXPECT_EQ(request.channel, "legacy");
  EXPECT_EQ(request.params, (Json{{"connected", 0}, {"force_load", 1}, {"fields", "app_image_text_data"}}));

  trustTransportOf(0);
  service(0).setServerTimeMs(clock_.wallMs() - 30'000);
  EXPECT_EQ(diagnose(), reached(false, -30));
  EXPECT_EQ(service(0).received().back().channel, "transport");

  // No server time: reachable, offset unknown.
  service(0).setServerTimeMs(0);
  EXPECT_EQ(diagnose(), reached(false, std::nullopt));
  EXPECT_FALSE(capture.contains("", "/common/Api"));
}

TEST_F(DiagnosisTest, RefusesClearTextAndUnusualRoots) {
  const auto https = service(0).tlsRoot();
  const auto hostPort = https.substr(std::string("https://").size());
  Api::addMerchantBlacklist(https);
  Api::setBuiltInRoots(https, "https://user@" + hostPort + ",https://" + hostPort + "/?q=1," + "https://" +
                                  hostPort + "/#top");
  setForced(service(0).plainRoot());
  EXPECT_EQ(diagnose(), ServiceDiagnosis::failure());
  trustTransportOf(0);
  EXPECT_EQ(diagnose(), ServiceDiagnosis::failure());
  EXPECT_TRUE(service(0).received().empty());
}

TEST_F(DiagnosisTest, AlternativeRootIsAdoptedUnlessARootIsForced) {
  const auto dead = closedRoot();
  Api::setBuiltInRoots(service(1).tlsRoot(), "{CONF_API_ROOT_LIST}");
  service(1).setServerTimeMs(clock_.wallMs() + 90'000);

  setForced(dead);
  EXPECT_EQ(diagnose(), reached(false, 90));
  EXPECT_EQ(Api::runtimeApiRootUrl(), "");
  EXPECT_EQ(Api::getApiRootUrl(), dead);

  setForced("");
  appdata::AppData::localData["apiRootUrl"] = dead;
  EXPECT_EQ(diagnose(), reached(true, 90));
  EXPECT_EQ(Api::runtimeApiRootUrl(), service(1).tlsRoot());
}

TEST_F(DiagnosisTest, StaleOrCancelledDiagnosisReportsFailure) {
  Api::setBuiltInRoots(service(0).tlsRoot(), "{CONF_API_ROOT_LIST}");
  EXPECT_EQ(diagnose([] { return false; }), ServiceDiagnosis::failure());
  core::CancelToken cancelled;
  cancelled.cancel();
  EXPECT_EQ(diagnose([] { return true; }, cancelled), ServiceDiagnosis::failure());
  EXPECT_TRUE(service(0).received().empty());

  // The page went away while the answer was on its way.
  int checks = 0;
  EXPECT_EQ(diagnose([&] { return ++checks < 2; }), ServiceDiagnosis::failure());
  EXPECT_EQ(service(0).countReceived("/user/app"), 1u);
  // Another account signed in meanwhile.
  service(0).setFault("/user/app", *Fault::parse("slow:300*1"));
  core::spawnDetached(io_, [](asio::io_context& io) -> Task<void> {
    asio::steady_timer timer(io, std::chrono::milliseconds(100));
    co_await timer.async_wait(asio::use_awaitable);
    Api::setUserToken("another");
  }(io_));
  EXPECT_EQ(diagnose(), ServiceDiagnosis::failure());
}

}  // namespace
}  // namespace zvk::api
