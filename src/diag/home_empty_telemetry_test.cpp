/*
 * Checks the once-only rules of the telemetry classes against a captured Sentry hub. Each test
 * starts and closes the hub itself and resets the process-wide state it uses, because that state
 * would otherwise carry over from one test to another.
 */
#include "diag/home_empty_telemetry.h"

#include <gtest/gtest.h>

#include "diag/crash/diagnostic_logs.h"
#include "diag/storage_health_telemetry.h"
#include "diag/testing/captured_hub.h"

namespace zvk::diag {
namespace {

TEST(HomeEmptyTelemetryTest, EachReasonOncePerProcessThroughTheLogScrub) {
  testing::CapturedHub captured;
  auto options = captured.options();
  // Routes the logs through the scrub, so the expected attributes below are those that survive it.
  options.beforeSendLog = [](Json log) { return DiagnosticLogs::scrub(std::move(log)); };
  Sentry::init(options);
  HomeEmptyTelemetry::instance().reset();
  // Three calls with one reason must leave a single log, with "none" standing for the absent error
  // code.
  for (int i = 0; i < 3; ++i) HomeEmptyTelemetry::instance().record("plan_expired", std::nullopt);
  HomeEmptyTelemetry::instance().record("api_failure", 502);
  const auto logs = captured.records("log", "body", "client/empty_state");
  EXPECT_EQ(logs, (std::vector<Json>{{{"reason", "plan_expired"}, {"path", "/user/app"}, {"error_code", "none"}},
                                     {{"reason", "api_failure"}, {"path", "/user/app"}, {"error_code", "502"}}}));

  // Storage health goes out once per signature, its attributes only.
  auto& storage = StorageHealthTelemetry::instance();
  storage.reset();
  storage.setSender([](const std::string& body, const Json& attributes) { Sentry::hub()->log("info", body, attributes); });
  core::StorageHealth health{core::StoragePhase::write, core::StorageError::noSpace, core::StorageResult::failed, true,
                             std::nullopt};
  storage.record(health);
  storage.ready("1.2.3");
  storage.record(health);
  health.backup = core::StorageBackup::failed;
  storage.record(health);
  const auto stored = captured.records("log", "body", "client/storage_health");
  // Three record calls give two logs: the second repeats the first's signature, and the failed
  // backup makes a new one. The first log already carries the version, so it did not leave before
  // ready() supplied it.
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], (Json{{"storage_phase", "write"}, {"storage_error", "no_space"}, {"storage_result", "failed"},
                             {"storage_dropped_write", true}, {"platform", "windows"}, {"app_version", "1.2.3"}}));
  EXPECT_EQ(stored[1]["storage_backup"], "failed");
  storage.reset();
  HomeEmptyTelemetry::instance().reset();
  Sentry::close();
}

TEST(HomeEmptyTelemetryTest, TheThemeTagFollowsTheBrightness) {
  testing::CapturedHub captured;
  Sentry::init(captured.options());
  SystemThemeTag::resetForTests();
  SystemThemeTag::update(false);
  EXPECT_EQ(Sentry::hub()->scope().tags["system_dark"], "0");
  // The tag is taken away by hand so that a repeated write would show: had the next update set it
  // again, it would be back.
  Sentry::hub()->scope().removeTag("system_dark");
  SystemThemeTag::update(false);  // unchanged: not set again
  EXPECT_FALSE(Sentry::hub()->scope().tags.contains("system_dark"));
  SystemThemeTag::update(true);
  EXPECT_EQ(Sentry::hub()->scope().tags["system_dark"], "1");
  SystemThemeTag::resetForTests();
  Sentry::close();
}

}  // namespace
}  // namespace zvk::diag
