/*
 * Checks the snapshot by itself and then as an attachment on events sent through a hub.
 * SnapshotTest feeds the record methods on a virtual clock and compares the decoded document,
 * including ages, limits and refused input. AttachmentTest goes through ExtraSentryFeatures and a
 * captured hub to see which events carry a snapshot and what is in it.
 */
#include "diag/diagnostic_snapshot.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "diag/extra_sentry_features.h"
#include "diag/gzip.h"
#include "diag/sentry/sentry_event.h"
#include "diag/testing/captured_hub.h"

namespace zvk::diag {
namespace {

// The smallest report recordDiagnosis() accepts when runId is 32 lower-case hexadecimal digits.
Json diagReport(const std::string& runId, Json checks) {
  return {{"type", "self_diagnose"}, {"context", {{"schema", "diag_v1"}, {"run_id", runId}, {"checks", checks}}}};
}

// The member order matters: the snapshot reads the current clock in its constructor, so the
// virtual clock must be installed before it.
class SnapshotTest : public ::testing::Test {
 protected:
  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  DiagnosticSnapshot snapshot_;
};

TEST_F(SnapshotTest, TheAttachmentIsTheGzippedDocumentWithFreshEntriesOnly) {
  // Recorded at minute 0; the diagnosis and health sample follow at minute 1, the other lines at
  // minute 61, and the encoding at minute 120.
  snapshot_.recordConnection("[请求异常] POST https://a.example/user/app status=500");  // goes stale
  clock_.advance(io_, std::chrono::minutes(1));
  const auto run = std::string(32, 'a');
  snapshot_.recordDiagnosis(diagReport(run, Json::array({{{"id", "W3"}, {"status", "abnormal"}}})));
  snapshot_.recordHealth({{"phase", "started"}, {"duration_ms", 1999}});
  clock_.advance(io_, std::chrono::minutes(60));
  // The last two lines have no known prefix, so six of these eight are kept.
  for (const char* line : {"[地址切换] a -> b reason=x", "[云端引导/primary] u 失败 ", "[云端引导] 所有候选地址均失败",
                           "[竞速探测] 无胜出者", "[竞速探测] x", "[信息] node_drift: n", "[信息] 竞速探测已选定可用入口",
                           "plain"}) {
    snapshot_.recordConnection(line);
  }
  // The first line is exactly 2 hours old now: no longer encoded; the diagnosis (1 h 59 min) still is.
  clock_.advance(io_, std::chrono::minutes(59));
  // The unknown reason and the unlisted platform key must both be missing from the text below.
  const Json fields = {{"connection_state", "connected"}, {"failure_stage", "native_start"},
                       {"failure_reason", "not_a_reason"}, {"platform", "windows"}};
  const auto bytes = snapshot_.encode(fields, false);
  ASSERT_TRUE(bytes);
  const auto text = gunzip(*bytes);
  ASSERT_TRUE(text);
  // An exact text comparison, so the order of the keys counts as well as their values.
  EXPECT_EQ(*text,
            R"({"schema":1,"connection_state":"connected","failure_stage":"native_start",)"
            R"("connection_log":["endpoint_switch","bootstrap","bootstrap_failed","probe_failed","probe_ok","node_changed"],)"
            R"("network_health":[{"phase":"started","duration_s":1}],)"
            R"("diagnosis":{"run_id_prefix":"aaaaaaaaaaaaaaaa","checks":{"W3":"abnormal"}}})");
  EXPECT_EQ(snapshot_.connectionLog().size(), 7u);  // stale entries still count
  // The diagnosis is now exactly 2 hours old and drops out.
  clock_.advance(io_, std::chrono::minutes(1));
  EXPECT_FALSE(snapshot_.document(fields, false).contains("diagnosis"));
}

TEST_F(SnapshotTest, LimitsAndDiagnosisRules) {
  // 33 entries for 32 places: the endpoint switch goes in first and is the one pushed out.
  for (int i = 0; i < 33; ++i) snapshot_.recordConnection(i == 0 ? "[地址切换] first" : "[请求异常] x");
  EXPECT_EQ(snapshot_.connectionLog().size(), 32u);
  EXPECT_EQ(snapshot_.connectionLog().front().kind, "request_failed");

  const auto good = std::string(32, 'b');
  // W0, W100 and X3 fail the id pattern, "running" is no known status, and the second A1 replaces
  // the first.
  EXPECT_TRUE(snapshot_.recordDiagnosis(diagReport(good, Json::array({{{"id", "A1"}, {"status", "normal"}},
                                                                       {{"id", "W0"}, {"status", "normal"}},
                                                                       {{"id", "W100"}, {"status", "normal"}},
                                                                       {{"id", "X3"}, {"status", "normal"}},
                                                                       {{"id", "W9"}, {"status", "running"}},
                                                                       {{"id", "A1"}, {"status", "timeout"}}}))));
  EXPECT_EQ(snapshot_.diagnosis()->record["checks"], (Json{{"A1", "timeout"}}));
  // One digit short. This refusal and the wrong schema below must leave the accepted diagnosis
  // untouched.
  EXPECT_FALSE(snapshot_.recordDiagnosis(diagReport(std::string(31, 'c'), Json::array())));
  auto otherSchema = diagReport(std::string(32, 'c'), Json::array());
  otherSchema["context"]["schema"] = "diag_v2";
  EXPECT_FALSE(snapshot_.recordDiagnosis(otherSchema));
  EXPECT_EQ(snapshot_.diagnosis()->record["run_id_prefix"], good.substr(0, 16));
}

TEST_F(SnapshotTest, AnAttachmentOf1401BytesIsLeftOut) {
  EXPECT_EQ(DiagnosticSnapshot::capped(std::string(1400, 'x')).value_or("").size(), 1400u);
  EXPECT_FALSE(DiagnosticSnapshot::capped(std::string(1401, 'x')));
  // A full snapshot stays well below the cap.
  for (int i = 0; i < 40; ++i) snapshot_.recordConnection(i % 2 ? "[请求异常] x" : "[竞速探测] y");
  for (int i = 0; i < 5; ++i) snapshot_.recordHealth({{"phase", "recovered"}, {"duration_ms", 3600000}});
  EXPECT_TRUE(snapshot_.encode({{"connection_state", "backgroundReload"}}, false));
}

// The sources capture the fixture and read account_ when called, so a test can sign a user in
// halfway by assigning to it.
class AttachmentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ExtraSentryFeatures::resetForTests();
    ExtraSentryFeatures::setAccountSource([this] { return account_; });
    ExtraSentryFeatures::setConnectionFieldsSource([] { return Json{{"connection_state", "connecting"}}; });
    auto options = hub_.options();
    // Both hooks pass the event on unchanged, so they drop nothing a test expects to see.
    options.beforeSend = [](Json e, SentryHint&) -> std::optional<Json> { return e; };
    options.beforeSendFeedback = [](Json e, SentryHint&) -> std::optional<Json> { return e; };
    ExtraSentryFeatures::configure(options);
    // Built after configure() has had the options, because the hub is made from them.
    sentry_ = std::make_shared<SentryHub>(options);
  }
  // Drops the sources that capture this fixture before it is destroyed.
  void TearDown() override { ExtraSentryFeatures::resetForTests(); }

  // Sends one event and returns its decoded attachment, or JSON null when there is none. Earlier
  // sends are cleared first, so the count covers this event alone.
  Json attached(Json event, SentryHint hint = {}) {
    hub_.sent->clear();
    sentry_->captureEvent(std::move(event), std::move(hint));
    const auto items = hub_.attachments();
    if (items.empty()) return nullptr;
    EXPECT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].header["content_type"], "application/gzip");
    return Json::parse(*gunzip(items[0].payload));
  }

  ExtraSentryFeatures::Account account_{0, ""};
  testing::CapturedHub hub_;
  std::shared_ptr<SentryHub> sentry_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
};

TEST_F(AttachmentTest, OnlyCriticalEventsAndFeedbackCarryTheSnapshot) {
  const auto fatal = sentry_event::messageEvent("x", "fatal");
  // Nobody signed in: an empty document without connection fields.
  EXPECT_EQ(attached(fatal), (Json{{"schema", 1}, {"connection_log", Json::array()}, {"network_health", Json::array()}}));
  account_ = {42, "t"};
  ExtraSentryFeatures::connection("[竞速探测] 无胜出者");
  EXPECT_EQ(attached(fatal)["connection_log"], Json::array({"probe_failed"}));
  EXPECT_EQ(attached(fatal)["connection_state"], "connecting");

  auto native = fatal;
  // This tag marks a crash of the previous process, so neither the probe failure recorded above
  // nor the current connection state may appear.
  native["tags"] = {{"crash_type", "native_win32"}};
  EXPECT_EQ(attached(native), (Json{{"schema", 1}, {"previous_process", true}, {"connection_log", Json::array()},
                                    {"network_health", Json::array()}}));
  // The false makes the exception unhandled and so critical; the same event with true, further
  // down, gets no snapshot.
  EXPECT_TRUE(attached(sentry_event::exceptionEvent("E", "v", false, "generic")).is_object());
  EXPECT_TRUE(attached({{"type", "feedback"}, {"contexts", {{"feedback", {{"message", "m"}}}}}}).is_object());

  SentryHint stale;
  // An attachment of the same name already in the hint must be removed when the event does not
  // qualify.
  stale.attachments.push_back({ExtraSentryFeatures::kAttachmentName, "application/gzip", "old", false});
  EXPECT_TRUE(attached(sentry_event::exceptionEvent("E", "v", true, "generic"), stale).is_null());
  // Without a feedback context the type alone is not enough.
  EXPECT_TRUE(attached({{"type", "feedback"}}).is_null());
  sentry_->startTransaction({"t", "t", true, 1.0}, 0)->finish("ok", 10);
  EXPECT_TRUE(hub_.attachments().empty());
}

}  // namespace
}  // namespace zvk::diag
