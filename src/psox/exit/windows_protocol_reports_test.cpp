#include <gtest/gtest.h>

#include "psox/exit/windows_protocol_reports.h"

namespace zvk::psox {
namespace {

using D = WindowsProtocolDisposition;
const WindowsRealityResult kCleanReality{true, "vless-reality", "none", "none"};
const WindowsRealityResult kCleanTrojan{true, "trojan", "proxy_traffic", "succeeded"};
const WindowsRealityResult kFailing{false, "trojan", "proxy_traffic", "traffic_failed"};

struct Run {
  WindowsProtocolAttempt attempt;
  WindowsRealityResult result;
};

D record(WindowsProtocolReports& reports, std::int64_t node, const std::string& source, const WindowsRealityResult& result,
         bool probeFailure = false, std::int64_t nowMs = 3600000 * 10) {
  WindowsProtocolAttempt attempt("a-1", node, "main", source, source == "health");
  attempt.record("reality_probe", result.protocol, probeFailure ? "proxy_traffic" : "none", probeFailure ? "traffic_failed" : "ok");
  reports.closeHour(nowMs);
  return reports.record(attempt, result, attempt.report(result, "1.12.3"));
}

TEST(WindowsProtocolAttempt, ReportCarriesTheResultAndTheSteps) {
  WindowsProtocolAttempt attempt("conn-9", 42, "rule", "rule", true);
  attempt.record("reality_probe", "vless-reality", "proxy_traffic", "traffic_failed");
  attempt.record("trojan_fallback_probe", "trojan", "none", "ok");
  EXPECT_TRUE(attempt.hadProbeFailure());
  const auto report = attempt.report(kCleanTrojan, "");
  EXPECT_EQ(report.dump(), Json::parse(R"({"type":"windows_protocol","reason":"proxy_traffic",
    "tags":{"platform":"windows","node_id":"42"},
    "context":{"connection_attempt_id":"conn-9","node_role":"rule","protocol":"trojan","fail_stage":"proxy_traffic",
      "fallback_result":"succeeded","core_version":"unknown","source":"rule","silent":true,"result":"ok",
      "steps":[{"connection_attempt_id":"conn-9","node_role":"rule","step":"reality_probe","protocol":"vless-reality",
                "fail_stage":"proxy_traffic","result":"traffic_failed"},
               {"connection_attempt_id":"conn-9","node_role":"rule","step":"trojan_fallback_probe","protocol":"trojan",
                "fail_stage":"none","result":"ok"}]}})").dump());
}

TEST(WindowsProtocolReports, DispositionByOutcomeAndSource) {
  WindowsProtocolReports reports;
  EXPECT_EQ(record(reports, 1, "health", WindowsRealityResult::cancelled()), D::critical);
  EXPECT_FALSE(reports.remembers(1));

  // Clean health checks are counted; a changed protocol is critical.
  EXPECT_EQ(record(reports, 1, "health", kCleanReality), D::counted);
  EXPECT_EQ(record(reports, 1, "health", kCleanReality), D::counted);
  EXPECT_EQ(record(reports, 1, "health", WindowsRealityResult{true, "trojan", "none", "held"}), D::critical);
  // A clean start is critical even when nothing changed.
  EXPECT_EQ(record(reports, 2, "health", kCleanReality), D::counted);
  EXPECT_EQ(record(reports, 2, "start", kCleanReality), D::critical);
  EXPECT_EQ(record(reports, 2, "selector", kCleanReality), D::critical);

  // Trouble is critical when it begins; the same trouble again is routine for rules, critical otherwise.
  EXPECT_EQ(record(reports, 3, "rule", kFailing), D::critical);
  EXPECT_EQ(record(reports, 3, "rule", kFailing), D::routine);
  EXPECT_EQ(record(reports, 4, "health", kFailing), D::critical);
  EXPECT_EQ(record(reports, 4, "health", kFailing), D::critical);
  // A clean result after a probe failure is still troubled, and not counted.
  EXPECT_EQ(record(reports, 5, "health", kCleanReality, true), D::critical);
  EXPECT_EQ(record(reports, 5, "rule", kCleanTrojan), D::critical);  // protocol changed
  EXPECT_EQ(record(reports, 5, "rule", kCleanTrojan), D::routine);   // troubled (fail stage), same as before
}

TEST(WindowsProtocolReports, HourlySummariesAndBounds) {
  WindowsProtocolReports reports;
  const std::int64_t hour = 3600000;
  EXPECT_EQ(record(reports, 7, "health", kCleanReality, false, 5 * hour + 10), D::counted);
  EXPECT_EQ(record(reports, 7, "health", kCleanReality, false, 5 * hour + 20), D::counted);
  EXPECT_TRUE(reports.closeHour(6 * hour - 1).empty());  // same hour
  const auto summaries = reports.closeHour(6 * hour);
  ASSERT_EQ(summaries.size(), 1u);
  EXPECT_EQ(summaries[0]["context"]["count"], 2);
  EXPECT_EQ(summaries[0]["context"]["window_started_ms"], 5 * hour);
  EXPECT_EQ(summaries[0]["context"]["protocol"], "vless-reality");
  EXPECT_TRUE(reports.closeHour(6 * hour + 5).empty());
  EXPECT_TRUE(reports.closeHour(7 * hour).empty());

  for (std::int64_t node = 100; node < 100 + 257; ++node) record(reports, node, "health", kCleanReality, false, 7 * hour);
  EXPECT_EQ(reports.rememberedNodes(), 256u);
  EXPECT_FALSE(reports.remembers(7));    // evicted long ago
  EXPECT_FALSE(reports.remembers(100));  // the least recently recorded
  EXPECT_TRUE(reports.remembers(356));
  EXPECT_EQ(reports.closeHour(8 * hour).size(), 256u);  // the 257th key was not kept

  reports.reset();
  EXPECT_EQ(reports.rememberedNodes(), 0u);
}

}  // namespace
}  // namespace zvk::psox
