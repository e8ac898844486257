#include "app/crash_reporting.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>

#include "api/identity/build_identity.h"
#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "diag/crash/release_health.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry/sentry_hub.h"
#include "service/envelopes.h"

namespace zvk::app {
namespace {

class CrashReportingTest : public api::test_support::StandinApiTest {
 protected:
  void SetUp() override {
    StandinApiTest::SetUp();
    // State, hub and hooks are process-wide and may be left from an earlier test, so the reset
    // runs before the set-up as well as in TearDown.
    CrashReporting::resetForTests();
    diag::ReleaseHealth::resetForTests();
    api::BuildIdentity identity;
    identity.version = "1.2.3";
    identity.release = "zevkaro@1.2.3+7";
    identity.dist = "7";
    identity.commit = "0123456789ab";
    api::BuildIdentity::setCurrent(identity);
    appdata::AppData::appVersion = "1.2.3";
    service_->envelopes().clear();
    runDir_ = core::fs::pathOf(dir_.file("run"));
    std::filesystem::create_directories(runDir_);
    core::testing::setEnvironment("ZVK_WINDOWS_RUN_DIRECTORY", dir_.file("run"));
  }
  void TearDown() override {
    CrashReporting::resetForTests();
    diag::ReleaseHealth::resetForTests();
    api::BuildIdentity::setCurrent(std::nullopt);
    appdata::AppData::appVersion = "unknown";
    core::testing::unsetEnvironment("ZVK_WINDOWS_RUN_DIRECTORY");
    StandinApiTest::TearDown();
  }
  std::string dsn() const {
    // Cuts the scheme off the service's root so that the key can be put between scheme and host;
    // 42 becomes the project part of the path.
    return "https://feedfacefeedfacefeedfacefeedface@" + service_->tlsRoot().substr(std::string("https://").size()) + "/42";
  }
  bool init(const std::string& dsn) { return core::runToEnd(io_, CrashReporting::init(io_.get_executor(), dsn)); }
  // Runs the loop until every envelope post has finished.
  void drain() {
    // An io_context that ran out of work is stopped, and run would return at once without this
    // restart.
    io_.restart();
    io_.run();
  }
  std::string received() const {
    std::string all;
    for (const auto& body : service_->envelopes().received()) all += body;
    return all;
  }

  std::filesystem::path runDir_;
};

TEST_F(CrashReportingTest, NothingPersonalReachesTheEndpoint) {
  ASSERT_TRUE(init(dsn()));
  EXPECT_FALSE(CrashReporting::beforeRootScreen());
  diag::ReleaseHealth::setRandom([] { return 0.0; });  // sampling keeps the handled ones too
  auto* hub = diag::Sentry::hub();
  ASSERT_NE(hub, nullptr);
  // Set after beforeRootScreen has cleaned the scope, so configureScope cannot remove these; the
  // send path has to.
  hub->scope().setTag("user_id", "10001");
  hub->scope().user = {{"email", "scope.user@example.com"}};

  const std::string secrets[] = {"alice@example.com", "0123456789abcdef0123456789abcdef", "querytoken77",
                                 "carol", "hunter2", "bobsession", "sessioncookie"};
  // Handled and fatal events may be treated differently by the filter, so the same values go
  // through both levels.
  for (const char* level : {"fatal", "error"}) {
    auto event = diag::sentry_event::exceptionEvent(
        "logic_error", "mail alice@example.com key 0123456789abcdef0123456789abcdef at C:\\Users\\carol\\x", true,
        "generic", {}, level);
    event["message"] = {{"formatted", "from /home/carol/app for alice@example.com"}};
    event["request"] = {{"url", "https://api.example/user/app?token=querytoken77"},
                        {"cookies", "sid=sessioncookie"}, {"headers", {{"Cookie", "sid=sessioncookie"}}}};
    event["extra"] = {{"password", "hunter2"}, {"path", "C:\\Users\\carol\\AppData"}};
    event["user"] = {{"username", "bobsession"}};
    // Both spellings of the key are used, so a case-sensitive match on one would let the value
    // through.
    event["breadcrumbs"] = {{"values", Json::array({{{"data", {{"cookies", "sessioncookie"}, {"Cookies", "sessioncookie"}}}}})}};
    hub->captureEvent(event);
  }
  drain();
  // Must hold before the search below: with nothing received, every secret would be absent and the
  // test would prove nothing.
  ASSERT_EQ(service_->envelopes().count(), 2u);
  const auto bytes = received();
  for (const auto& secret : secrets) EXPECT_EQ(bytes.find(secret), std::string::npos) << secret;
  // The harmless tag has to survive, which shows that the events were cleaned and not emptied.
  EXPECT_NE(bytes.find("\"app_version\":\"1.2.3\""), std::string::npos);
}

TEST_F(CrashReportingTest, NoDsnSendsNothingAndADeadEndpointCostsThreeSecondsAtMost) {
  // Neither text is a usable DSN, so init returns false, no hub is enabled and the later drain
  // delivers nothing.
  EXPECT_FALSE(init(""));
  EXPECT_FALSE(diag::Sentry::isEnabled());
  EXPECT_FALSE(CrashReporting::beforeRootScreen());
  EXPECT_FALSE(init("https://not-a-dsn"));
  drain();
  EXPECT_EQ(service_->envelopes().count(), 0u);

  // A peer that takes the connection and never answers.
  asio::ip::tcp::acceptor silent(io_, {asio::ip::make_address("127.0.0.1"), 0});
  // Port 0 lets the system pick a free one, read back here for the DSN.
  const auto port = silent.local_endpoint().port();
  // The timeout passes in virtual time, so the test measures up to 3000 ms without waiting for
  // them.
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  const auto started = clock.now();
  clock.run(io_, CrashReporting::deliver(*diag::SentryDsn::parse("https://0123456789abcdef@127.0.0.1:" +
                                                                  std::to_string(port) + "/1"),
                                         "{}\n"));
  EXPECT_LE(clock.now() - started, std::chrono::milliseconds(CrashReporting::kSendTimeoutMs));
}

}  // namespace
}  // namespace zvk::app
