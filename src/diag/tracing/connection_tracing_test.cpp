#include "diag/tracing/connection_tracing.h"

#include <gtest/gtest.h>

#include "diag/testing/captured_hub.h"

namespace zvk::diag {
namespace {

class TracingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    options_ = hub_.options();
    options_.release = "zevkaro@1.2.3";
    options_.dist = "123";
    options_.random = [this] { return draw_; };
    ConnectionTracing::configure(options_);
  }

  // The sent transaction's spans as (op, start ms, end ms, status) rows.
  struct Row {
    std::string op;
    std::int64_t start;
    std::int64_t end;
    std::string status;
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> spans(const Json& tx) {
    std::vector<Row> out;
    const double t0 = tx["start_timestamp"];
    for (const auto& s : tx["spans"]) {
      out.push_back({s["op"], std::llround((s["start_timestamp"].get<double>() - t0) * 1000),
                     std::llround((s["timestamp"].get<double>() - t0) * 1000), s["status"]});
    }
    return out;
  }

  Json run(std::vector<ConnectionMark> marks, std::int64_t duration, const std::string& outcome, bool recovered = false) {
    ConnectionTracing tracing(options_, "windows");
    auto trace = tracing.start("1.2.3", "0123456789ab", "Trojan", 1'700'000'000'000, recovered);
    EXPECT_TRUE(trace);
    if (!trace) return nullptr;
    trace->finish(marks, duration, outcome);
    trace->finish(marks, duration, outcome);
    trace->discard();
    const auto sent = hub_.items("transaction");
    EXPECT_EQ(sent.size(), 1u);
    hub_.sent->clear();
    return sent.empty() ? Json() : sent[0];
  }

  double draw_ = 0.05;
  testing::CapturedHub hub_;
  SentryOptions options_;
};

TEST_F(TracingTest, MarksBecomeSpans) {
  struct Case {
    const char* name;
    std::vector<ConnectionMark> marks;
    std::int64_t duration;
    std::string outcome;
    std::vector<Row> rows;
    std::string status;
    std::string stage;
  };
  const Case cases[] = {
      {"success", {{0, "prepare"}, {120, "native"}, {900, "ready"}}, 1500, "successes",
       {{"connect.prepare", 0, 120, "ok"}, {"connect.native", 120, 900, "ok"}, {"connect.ready", 900, 1500, "ok"}},
       "ok", "ready"},
      {"native retried, failed getting ready", {{0, "prepare"}, {100, "native"}, {2000, "native"}, {3000, "ready"}}, 3500,
       "ready",
       {{"connect.prepare", 0, 100, "ok"}, {"connect.native", 100, 2000, "internal_error"},
        {"connect.native", 2000, 3000, "ok"}, {"connect.ready", 3000, 3500, "internal_error"}},
       "internal_error", "ready"},
      {"configuration retried", {{0, "prepare"}, {50, "native"}, {400, "prepare"}}, 600, "prepare",
       {{"connect.prepare", 0, 50, "ok"}, {"connect.native", 50, 400, "internal_error"},
        {"connect.prepare", 400, 600, "internal_error"}},
       "internal_error", "prepare"},
      {"cancelled", {{0, "prepare"}, {80, "native"}}, 300, "cancelled",
       {{"connect.prepare", 0, 80, "ok"}, {"connect.native", 80, 300, "cancelled"}, {"connect.cancelled", 300, 300, "cancelled"}},
       "cancelled", "cancelled"},
  };
  for (const auto& c : cases) {
    const auto tx = run(c.marks, c.duration, c.outcome);
    EXPECT_EQ(spans(tx), c.rows) << c.name;
    EXPECT_EQ(tx["contexts"]["trace"]["status"], c.status) << c.name;
    EXPECT_EQ(tx["tags"]["stage"], c.stage) << c.name;
    EXPECT_EQ(tx["tags"]["protocol"], "Trojan") << c.name;
    EXPECT_EQ(tx["release"], "zevkaro@1.2.3") << c.name;
    for (const auto& span : tx["spans"]) EXPECT_EQ(span["tags"]["platform"], "windows") << c.name;
  }
}

TEST_F(TracingTest, CarriedOverAttemptsAndSampling) {
  draw_ = 0.5;  // the sampler's 10 % would drop it; a carried-over attempt was sampled when it began
  const auto tx = run({}, 0, "interrupted", true);
  EXPECT_EQ(spans(tx), (std::vector<Row>{{"connect.interrupted", 0, 0, "internal_error"}}));
  EXPECT_FALSE(tx.contains("release"));
  EXPECT_FALSE(tx.contains("dist"));
  EXPECT_DOUBLE_EQ(tx["start_timestamp"].get<double>(), 1'700'000'000.0);

  ConnectionTracing tracing(options_, "windows");
  EXPECT_EQ(tracing.start("1.2.3", std::nullopt, "RVV", 0, false), nullptr);
  draw_ = 0.0;
  auto trace = tracing.start("1.2.3", std::nullopt, "RVV", 0, false);
  ASSERT_TRUE(trace);
  trace->discard();
  trace->finish({{0, "prepare"}}, 10, "successes");
  EXPECT_TRUE(hub_.sent->empty());
  EXPECT_EQ(ConnectionTracing::sample({{"name", "connect"}, {"op", "connect"}, {"lifecycle", "stream"}}), std::nullopt);
}

TEST_F(TracingTest, TheTransactionHookKeepsOnlyWhitelistedTags) {
  const std::vector<std::tuple<const char*, Json, bool>> tags = {
      {"app_version", "1.2.3", true},   {"app_version", "1.2", false},         {"build_commit", "unknown", true},
      {"build_commit", "abc1234", false}, {"build_commit", std::string(40, 'a'), false}, {"build_commit", std::string(12, 'a'), true},
      {"platform", "linux", true},      {"platform", "macos", false},          {"protocol", "RVV", true},
      {"protocol", "vless", false},     {"stage", "native", true},             {"stage", "successes", false},
      {"user_id", "1", false},          {"protocol", 5, false},
  };
  for (const auto& [key, value, kept] : tags) {
    EXPECT_EQ(ConnectionTracing::allowed(key, value), kept) << key << " " << value.dump();
  }
  Json tx = {{"type", "transaction"},
             {"transaction", "connect"},
             {"user", {{"id", 1}}},
             {"extra", {{"x", 1}}},
             {"tags", {{"user_id", "7"}, {"protocol", "Trojan"}}},
             {"contexts", {{"trace", {{"trace_id", "t"}, {"description", "d"}, {"data", {{"k", 1}}}}}, {"os", {}}}},
             {"spans", Json::array({{{"description", "d"}, {"data", {{"k", 1}}}, {"tags", {{"stage", "ready"}, {"x", "y"}}}}})}};
  SentryHint hint;
  const auto out = *ConnectionTracing::beforeSendTransaction(tx, hint);
  EXPECT_EQ(out["tags"], (Json{{"protocol", "Trojan"}}));
  EXPECT_EQ(out["contexts"], (Json{{"trace", {{"trace_id", "t"}, {"data", Json::object()}}}}));
  EXPECT_FALSE(out.contains("user"));
  EXPECT_FALSE(out.contains("extra"));
  EXPECT_EQ(out["spans"][0], (Json{{"data", Json::object()}, {"tags", {{"stage", "ready"}}}}));
}

TEST_F(TracingTest, MetricsAndTheirHook) {
  auto hub = std::make_shared<SentryHub>(hub_.options());
  SentryConnectionMetrics metrics("windows", hub);
  metrics.record("1.2.3", std::nullopt, "RVV", std::nullopt, 1, 0);
  metrics.record("1.2.3", "0123456789ab", "RVV", "successes", 1, 600000);
  metrics.record("1.2.3", "0123456789ab", "Trojan", "native", 1, 0);
  metrics.record("1.2.3", "0123456789ab", "Trojan", "interrupted", 3, 0);
  std::vector<std::string> names;
  for (const auto& payload : hub_.items("trace_metric")) names.push_back(payload["items"][0]["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"connect.attempt", "connect.success", "connect.ready_ms", "connect.fail",
                                             "connect.interrupted"}));
  EXPECT_EQ(hub_.records("trace_metric", "name", "connect.ready_ms").size(), 1u);
  EXPECT_EQ(hub_.items("trace_metric")[4]["items"][0]["value"], 3);
  EXPECT_EQ(hub_.records("trace_metric", "name", "connect.fail")[0]["stage"], "native");

  auto metric = [](const std::string& name) {
    return Json{{"name", name}, {"trace_id", "t"}, {"span_id", "s"},
                {"attributes", sentryTypedAttributes({{"stage", "x"}, {"protocol", "RVV"}, {"user", "u"}})}};
  };
  const auto fail = *SentryConnectionMetrics::scrub(metric("connect.fail"));
  EXPECT_EQ(fail["attributes"].size(), 2u);
  EXPECT_FALSE(fail.contains("span_id"));
  EXPECT_NE(fail["trace_id"], "t");
  EXPECT_EQ((*SentryConnectionMetrics::scrub(metric("connect.success")))["attributes"].size(), 1u);
  EXPECT_EQ(*SentryConnectionMetrics::scrub(metric("other")), metric("other"));
}

}  // namespace
}  // namespace zvk::diag
