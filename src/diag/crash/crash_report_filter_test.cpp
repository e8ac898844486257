/*
 * Feeds hand-built error events through CrashReportFilter::beforeSend and checks what is sent,
 * what is dropped and what a drop leaves in the diagnostic logs. The fixture gives DiagnosticLogs
 * a sink that stores records in a vector, plus a virtual clock and a scripted random draw, so
 * sampling and the flush timer are under the test's control. A dropped event then shows up after a
 * flush as a counted record. The later tests call the static helpers directly, with no fixture.
 * Repeat counters are process-wide, so the fixture resets them around its tests.
 */
#include "diag/crash/crash_report_filter.h"

#include <gtest/gtest.h>

#include "core/async/clock.h"
#include "diag/crash/diagnostic_logs.h"
#include "diag/crash/failed_request_filter.h"
#include "diag/crash/release_health.h"
#include "diag/sentry/sentry_event.h"
#include "diag/sentry/sentry_hub.h"

namespace zvk::diag {
namespace {

using sentry_event::exceptionEvent;

Json handled(const std::string& type, const std::string& value, std::vector<sentry_event::Frame> frames = {}) {
  return exceptionEvent(type, value, true, "generic", frames);
}

class CrashPipelineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ReleaseHealth::resetForTests();
    // The draw is read through this at the time of sampling, so a test can change the outcome
    // midway by assigning draw_. The hook points into the fixture, so the reset in TearDown must
    // follow.
    ReleaseHealth::setRandom([this] { return draw_; });
  }
  void TearDown() override { ReleaseHealth::resetForTests(); }

  std::optional<Json> send(Json event) { return CrashReportFilter::beforeSend(std::move(event), identity_, &logs_); }
  // flush() empties the buckets of every category at once, so records outside the requested one
  // stay in sent_ and are cleared by the next call. Ask for one category per batch of sends.
  std::vector<Json> flushed(const std::string& category) {
    sent_.clear();
    logs_.flush();
    std::vector<Json> out;
    for (const auto& s : sent_) {
      if (s.value("category", "") == category) out.push_back(s);
    }
    return out;
  }

  double draw_ = 0.0;  // below 0.05: sampling keeps
  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
  ReleaseIdentity identity_{"1.2.3", "zevkaro@1.2.3+7", "7", "0123456789ab"};
  std::vector<Json> sent_;
  DiagnosticLogs logs_{identity_, io_.get_executor(),
                       [this](const std::string&, const std::string&, const Json& attributes) { sent_.push_back(attributes); }};
};

TEST_F(CrashPipelineTest, CriticalEventsSkipTheIgnoreListAndArriveRedacted) {
  // The text holds a bracketed network label of the kind row 1 of the ignore list matches, plus a
  // mail address. Level fatal must carry the event past that list and past sampling, yet the value
  // still comes out redacted.
  auto fatal = exceptionEvent("runtime_error", "boom [connection error] user@example.com", std::nullopt, "generic", {},
                              "fatal");
  fatal["message"] = {{"formatted", "secret message"}};
  fatal["request"] = {{"url", "https://api.example/x?token=1"}};
  fatal["extra"] = {{"password", "p"}};
  fatal["breadcrumbs"] = {{"values", Json::array({{{"message", "m"}}})}};
  fatal["contexts"] = {{"ui_error_details", {{"x", 1}}}, {"response", {{"status_code", 500}}}, {"os", {{"name", "w"}}}};
  draw_ = 0.99;  // sampling would drop a non-critical event
  const auto out = send(fatal);
  ASSERT_TRUE(out);
  EXPECT_EQ((*out)["exception"]["values"][0]["value"], "[redacted]");
  for (const char* gone : {"message", "request", "extra", "breadcrumbs"}) EXPECT_FALSE(out->contains(gone)) << gone;
  EXPECT_FALSE((*out)["contexts"].contains("ui_error_details"));
  EXPECT_FALSE((*out)["contexts"].contains("response"));
  EXPECT_EQ((*out)["tags"], (Json{{"platform", "windows"}, {"app_version", "1.2.3"}, {"build_commit", "0123456789ab"}}));

  // Without exceptions a critical event keeps its scrubbed message.
  auto native = sentry_event::messageEvent("Native crash at C:\\Users\\alice\\app.dll", "fatal");
  EXPECT_EQ((*send(native))["message"]["formatted"], "Native crash at C:\\Users\\[redacted]\\app.dll");
}

TEST_F(CrashPipelineTest, TheFourthIdenticalErrorBecomesARepeat) {
  // With draw_ at 0.0 sampling lets these through, so the repeat guard alone decides. Sends one to
  // three pass, four and five are refused, and the flushed record therefore counts 2, the
  // refusals, not 5.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(send(handled("logic_error", "bad state 17"))) << i;
  EXPECT_FALSE(send(handled("logic_error", "bad state 17")));
  EXPECT_FALSE(send(handled("logic_error", "bad state 17")));
  const auto repeats = flushed("repeat");
  ASSERT_EQ(repeats.size(), 1u);
  EXPECT_EQ(repeats[0]["count"], 2);
  EXPECT_EQ(repeats[0]["signature"], "logic_error");
  EXPECT_EQ(repeats[0]["fingerprint"].get<std::string>().size(), 16u);
  // Transactions and feedback are never counted.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(ReleaseHealth::repeats().allow({{"type", "feedback"}}, {}));
}

TEST_F(CrashPipelineTest, ErrorsDifferingInVolatilePartsShareOneDigest) {
  const auto base = SentryRepeatGuard::digest(handled("E", "failed 12 at /tmp/a.txt id 0xdeadbeef"));
  // Numbers, paths, hex ids, letter case and trailing blanks must not affect the digest, or the
  // same fault with a new id would start again at a count of zero.
  const std::vector<std::string> same = {
      "failed 13 at /var/b.log id 0x1",
      "failed 99 at C:\\data\\x.bin id 0xABCDEF",
      "FAILED 1 at /x id 0x2   ",
  };
  for (const auto& text : same) EXPECT_EQ(SentryRepeatGuard::digest(handled("E", text)), base) << text;
  EXPECT_EQ(SentryRepeatGuard::digest(handled("E", "see https://a.example/1 and 0123456789abcdef0123")),
            SentryRepeatGuard::digest(handled("E", "see http://b.example/zz and 89abcdef01234567")));
  EXPECT_EQ(SentryRepeatGuard::digest(handled("E", "run 123e4567-e89b-12d3-a456-426614174000")),
            SentryRepeatGuard::digest(handled("E", "run 00000000-0000-0000-0000-000000000000")));
  // The folding has limits: different words give a different digest, and so does the same text
  // under another exception type.
  EXPECT_NE(SentryRepeatGuard::digest(handled("E", "failed at home")), base);
  EXPECT_NE(SentryRepeatGuard::digest(handled("F", "failed 12 at /tmp/a.txt id 0xdeadbeef")), base);
  // No exception: the kind is "message" and the message text counts.
  EXPECT_EQ(SentryRepeatGuard::digest(sentry_event::messageEvent("x 1", "error")),
            SentryRepeatGuard::digest(handled("message", "x 2")));
}

TEST_F(CrashPipelineTest, SaturatedCountersStayAtTheirMaximum) {
  SentryRepeatGuard guard;
  const auto event = handled("E", "v");
  // Fills the counter slots that this digest maps to. allow() must refuse without adding one more,
  // since an unsigned counter at UINT32_MAX would wrap to 0 and let the error through again.
  for (const auto index : SentryRepeatGuard::indexes(SentryRepeatGuard::digest(event))) guard.counter(index) = UINT32_MAX;
  EXPECT_FALSE(guard.allow(event, {}));
  for (const auto index : SentryRepeatGuard::indexes(SentryRepeatGuard::digest(event))) {
    EXPECT_EQ(guard.counter(index), UINT32_MAX);
  }
}

Json failedRequest(std::optional<int> status, const std::string& value, const std::string& url) {
  auto event = exceptionEvent(SentryFailedRequestFilter::kErrorType, value, true, SentryFailedRequestFilter::kMechanism);
  if (status) event["contexts"] = {{"response", {{"status_code", *status}}}};
  event["request"] = {{"url", url}};
  return event;
}

TEST_F(CrashPipelineTest, FailedRequestsByStatus) {
  // The first three have gateway statuses and end as log records: 503 comes from the response
  // context, 502 from the exception text, and 504 shows that the unlisted area secret turns the
  // whole path into unknown.
  EXPECT_FALSE(send(failedRequest(503, "HttpError", "https://api.example/user/node/on-connect?x=1")));
  EXPECT_FALSE(send(failedRequest(std::nullopt, "status code of 502", "https://api.example/user/order/zap")));
  EXPECT_FALSE(send(failedRequest(504, "x", "https://api.example/user/secret/zap")));
  const auto kept = send(failedRequest(500, "HttpError", "https://api.example/user/app"));
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["fingerprint"], Json::array({SentryFailedRequestFilter::kMarker, "500"}));
  EXPECT_EQ((*kept)["contexts"]["response"], (Json{{"status_code", 500}}));
  EXPECT_FALSE(kept->contains("request"));
  EXPECT_EQ((*kept)["exception"]["values"][0]["value"], "[redacted]");
  // A failed request without any status is dropped; a bad response without one keeps "unknown".
  EXPECT_FALSE(send(failedRequest(std::nullopt, "connection lost", "https://api.example/user/app")));
  auto bad = exceptionEvent(SentryFailedRequestFilter::kErrorType, "[bad response] oops", true, "generic");
  EXPECT_EQ((*send(bad))["fingerprint"][1], "unknown");

  const auto gateways = flushed("gateway");
  // Records keep the order in which their buckets were opened, so the indexes follow the sends
  // above. The request without a status adds none, hence three.
  ASSERT_EQ(gateways.size(), 3u);
  EXPECT_EQ(gateways[0]["status"], 503);
  EXPECT_EQ(gateways[0]["path"], "/user/node/on-connect");
  EXPECT_FALSE(gateways[0].contains("fingerprint"));
  EXPECT_EQ(gateways[1]["path"], "/user/order/:action");
  EXPECT_EQ(gateways[2]["path"], "unknown");
}

TEST_F(CrashPipelineTest, SamplingKeepsOneInTwentyAndCountsTheRest) {
  // Exactly the threshold, which must drop, while 0.049 further down must pass: an event is kept
  // when the draw is strictly below 0.05.
  draw_ = 0.05;
  for (int i = 0; i < 40; ++i) {
    // Gives 40 distinct types: EA to EZ for the first 26, then EAx to ENx. Each has its own
    // signature and needs its own bucket, but the ordinary cap is 32, so the last 8 go unrecorded.
    EXPECT_FALSE(send(handled("E" + std::string(1, static_cast<char>('A' + i % 26)) + (i < 26 ? "" : "x"), "v")));
  }
  EXPECT_TRUE(logs_.timerPending());
  auto ordinary = flushed("ordinary");
  EXPECT_EQ(ordinary.size(), 32u);
  EXPECT_FALSE(logs_.timerPending());
  // The cap holds for the process: after a flush, new errors leave no trace.
  EXPECT_FALSE(send(handled("Fresh", "v")));
  // The flush emptied the buckets but not the created count, which is already at 32, so Fresh gets
  // no bucket.
  EXPECT_TRUE(flushed("ordinary").empty());
  draw_ = 0.049;
  EXPECT_TRUE(send(handled("Kept", "v")));
}

TEST_F(CrashPipelineTest, TheSameDroppedErrorCountsInOneBucketAndTheTimerFlushes) {
  draw_ = 0.9;
  for (int i = 0; i < 10; ++i) {
    send(handled("_Widget.build", "x", {{"a.cc", "_Widget.paint"}, {"b.cc", "run12345"}}));
    clock_.advance(io_, std::chrono::seconds(1));
  }
  EXPECT_TRUE(sent_.empty());
  // The first drop armed the timer and later ones did not push it back: 10 plus 51 seconds puts
  // the clock at 61, past the 60-second delay.
  clock_.advance(io_, std::chrono::seconds(51));
  ASSERT_EQ(sent_.size(), 1u);
  const auto& record = sent_[0];
  // The ten sends share one ordinary record, so sampling has to run before the repeat guard.
  // Otherwise the fourth and later ones would be counted as repeats.
  EXPECT_EQ(record["count"], 10);
  EXPECT_EQ(record["last_ms"].get<std::int64_t>() - record["first_ms"].get<std::int64_t>(), 9000);
  // Frames are read from the last one back. run12345 is rejected for its five digits, which leaves
  // the type and _Widget.paint.
  EXPECT_EQ(record["fingerprint"], "_Widget.build|_Widget.paint");
  EXPECT_EQ(record["build_commit"], "0123456789ab");
}

TEST(DiagnosticLogsTest, SafeSymbolsAndPathTemplates) {
  // The rejected names fail for a lower-case class name, five digits in a row, a second dot, a
  // long hex run and being empty.
  const std::pair<const char*, bool> symbols[] = {
      {"_Widget.build", true}, {"widget.build", false}, {"Session12345", false}, {"a.b.c", false},
      {"Plain", true},         {"x0123456789abcdefx", false}, {"", false},
  };
  for (const auto& [s, safe] : symbols) EXPECT_EQ(DiagnosticLogs::safeSymbol(s).has_value(), safe) << s;
  const std::pair<std::optional<std::string>, const char*> paths[] = {
      {"https://a.example/e/v2k", "/e/v2k"},           {"https://a.example/e/zz", "/e/:id"},
      {"https://a.example/user/device/x?y", "/user/device/:action"}, {"https://a.example/user/other", "unknown"},
      {std::nullopt, "unknown"},                       {std::string(4097, 'a'), "unknown"},
  };
  for (const auto& [url, path] : paths) EXPECT_EQ(DiagnosticLogs::pathTemplate(url), path) << url.value_or("none");
}

TEST(DiagnosticLogsTest, TheLogHookKeepsOnlyItsAttributes) {
  // The attributes are in typed form, which scrub() needs to read the category. As a gateway
  // record it may keep status and path, but its fingerprint must go, along with user and
  // sentry.release.
  Json log = {{"body", "client/diagnostic"},
              {"trace_id", "t"},
              {"span_id", "s"},
              {"attributes",
               sentryTypedAttributes({{"category", "gateway"}, {"status", 503}, {"path", "/e/:id"}, {"user", "bob"},
                                      {"fingerprint", "503 /e/:id"}, {"sentry.release", "r"}, {"count", 2}})}};
  const auto out = *DiagnosticLogs::scrub(log);
  std::vector<std::string> keys;
  for (const auto& [k, v] : out["attributes"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"category", "status", "path", "count"}));
  EXPECT_NE(out["trace_id"], "t");
  EXPECT_FALSE(out.contains("span_id"));
  Json other = {{"body", "something else"}, {"attributes", {{"user", 1}}}};
  EXPECT_EQ(*DiagnosticLogs::scrub(other), other);
}

// Each row of the ignore list, and a near miss that must pass it.
TEST(CrashReportFilterTest, IgnoreListRowsAndNearMisses) {
  using N = IgnoreNames;
  struct Case {
    int row;
    Json hit;
    Json miss;
  };
  auto two = [](Json a, Json b) {
    a["exception"]["values"].push_back(b["exception"]["values"][0]);
    return a;
  };
  // Rows 12, 16 and 17 turn on the file of a frame, and row 10 on the error type. In row 22 the
  // type comes from one exception and the text from another, so the match has to look across the
  // whole event.
  const Case cases[] = {
      {1, handled("E", "x [receive timeout] y"), handled("E", "x [receive-timeout] y")},
      {2, handled(N::kFormatError, "Bad INVALID UTF-8 here"), handled("E", "invalid utf-8")},
      {3, handled("E", "method not found: 'a' on null"), handled("E", "method not found: 'b' on null")},
      {4, handled(N::kIoError, "Unable to create parent directories of datastore"), handled(N::kIoError, "Unable to create parent directories")},
      {5, handled("SecurityException", "OBSERVE_GRANT_REVOKE_PERMISSIONS"), handled("SecurityError", "OBSERVE_GRANT_REVOKE_PERMISSIONS")},
      {6, handled(N::kRangeError, "Not in inclusive range 0..8: 80"), handled(N::kRangeError, "Not in inclusive range 0..8: 81")},
      {7, handled("x.CannotDeliverBroadcastException", "v"), handled("CannotDeliverBroadcast", "v")},
      {8, handled(N::kHttpProtocolError, "Unexpected response"), handled(N::kHttpProtocolError, "unexpected response")},
      {9, handled("E", "Unable To Load Asset: a.png"), handled("E", "unable to load")},
      {10, handled(N::kPlatformCallError, "Unable to open clipboard"), handled("E", "Unable to open clipboard")},
      {11, handled("NullPointerException", "FileDescriptor must not be null"), handled("NullPointerException", "fd null")},
      {12, handled(N::kNullCheckError, "Null check operator used on a null value", {{"ui/notice_dialog.cpp", "show"}}),
       handled(N::kNullCheckError, "Null check operator used on a null value", {{"ui/other.cpp", "show"}})},
      {13, handled("E", "AwAdvancedProtectionStatusManagerBridge"), handled("E", "AdvancedProtection")},
      {14, two(handled("E", "v"), handled("F", "invalid pointerIndex in MotionEvent")), handled("E", "invalid pointerIndex")},
      {15, two(handled("E", "v"), handled("DeadSystemException", "")), handled("DeadSystem", "v")},
      {16, handled("E", "Invalid image data", {{"ui/image_codec.cpp", "decode"}}), handled("E", "Invalid image data")},
      {17, handled(N::kNotNullableError, "Null is not a valid value for 'error'", {{"net/socket.cpp", "f"}}),
       handled(N::kNotNullableError, "Null is not a valid value for 'error'", {{"net/dns.cpp", "f"}})},
      {18, handled("RuntimeException", "bad array lengths"), handled("RuntimeException", "bad lengths")},
      {19, two(handled("E", "v"), handled("F", "No WebView installed")), handled("E", "WebView installed")},
      {20, handled("E", std::string("at ") + N::kWebViewPackage + " requireNonNull"), handled("E", N::kWebViewPackage)},
      {21, handled("RejectedExecutionException", "ThreadPoolExecutor Terminated"), handled("RejectedExecutionException", "ThreadPoolExecutor")},
      {22, two(handled(N::kPlatformCallError, "v"), handled("F", "ClipDescription.hasMimeType")), handled("E", "ClipDescription.hasMimeType")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CrashReportFilter::ignoredBy(c.hit), c.row) << "row " << c.row;
    EXPECT_EQ(CrashReportFilter::ignoredBy(c.miss), std::nullopt) << "near miss of row " << c.row;
  }
  EXPECT_EQ(CrashReportFilter::ignoredBy(sentry_event::messageEvent("[connection error]", "error")), std::nullopt);
}

TEST(CrashReportFilterTest, HostileEventsNeverThrow) {
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "[";
  for (int i = 0; i < 2000; ++i) deep += "]";
  // Besides the nested array, which is not even an object, these have fields of the wrong type or
  // awkward content. The byte string is given length 9, which takes in its closing null after the
  // broken UTF-8, and the long value has 1,048,576 characters.
  const Json hostile[] = {
      Json::parse(deep),
      Json{{"exception", "nope"}, {"level", 5}, {"tags", Json::array()}, {"contexts", 3}, {"fingerprint", {1, 2}}},
      Json{{"exception", {{"values", Json::array({1, nullptr, {{"type", 5}, {"value", Json::array()}}})}}}},
      Json{{"message", std::string("\xff\xfe bad \xc3", 9)}, {"level", "fatal"}},
      Json{{"exception", {{"values", Json::array({{{"type", "E"}, {"value", std::string(1 << 20, 'x')}}})}}}},
      Json{{"breadcrumbs", {{"values", Json::array({1, {{"data", 5}}})}}}, {"request", {{"url", 7}}}, {"level", "fatal"}},
  };
  ReleaseIdentity identity;
  asio::io_context io;
  DiagnosticLogs logs(identity, io.get_executor(), [](auto&&...) {});
  for (const auto& event : hostile) {
    EXPECT_NO_THROW(CrashReportFilter::beforeSend(event, identity, &logs));
    EXPECT_NO_THROW(SentryRepeatGuard::digest(event));
  }
  // This test has no fixture, so it must undo the process-wide state that beforeSend touched.
  ReleaseHealth::resetForTests();
}

}  // namespace
}  // namespace zvk::diag
