// What automatic reports carry and when they go: the version gate, the payload
// trim, start-attempt sampling and caps, secret scrubbing, the start-up
// failure report and the native error context; the slow-start report and
// the stall boundaries of the application's seams.
#include <gtest/gtest.h>

#include <fstream>

#include "api/api.h"
#include "api/telemetry/network_health_telemetry.h"
#include "appdata/app_data.h"
#include "proxy/app_seams.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/diagnostic_scrub.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/rule_sets/rule_set_scan.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/windows_client_log.h"
#include "proxy/testing/recording_client_log.h"

namespace zvk::proxy {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST(ClientVersionGate, ComparesDottedVersionsPartByPart) {
  struct Case {
    const char* own;
    const char* server;
    bool tooOld;
  };
  const Case cases[] = {
      {"1.2.3", "1.2.10", true},   // 1.2.3 is below 1.2.7
      {"1.2.7", "1.2.10", false},  // within the tolerance of 3
      {"1.2.6", "1.2.10", true},
      {"1.3.0", "1.2.10", false},  // newer by its minor part, though "130" < "1210"
      {"1.2.10", "1.3.1", true},
      {"2.0", "1.9.9", false},
      {"1.2", "1.2.4", true},      // a missing part counts as 0
      {"", "1.2.3", false},        // unknown versions never gate
      {"1.2.3", "1.2.x", false},
      {"0.0.0", "9.9.9", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ProtocolReports::versionTooOld(c.own, c.server), c.tooOld) << c.own << " vs " << c.server;
}

TEST(PayloadTrim, ShortensOnlyWhatBringsTheContextUnderTheLimit) {
  Json context = {{"psox_log", std::string(9000, 'a')}, {"sox_last_error_log", std::string(6000, 'b')},
                  {"filler", std::string(5000, 'c')}, {"psox_config", std::string(300, 'd')}};
  ProtocolReports::trimPayloadIfNeeded(context);
  EXPECT_EQ(context["psox_log"], "[trimmed, was 9000 chars]");
  EXPECT_EQ(context["sox_last_error_log"].get<std::string>().size(), 6000u);
  EXPECT_EQ(context["psox_config"].get<std::string>().size(), 300u);

  // Characters, not bytes: 3000 Chinese characters are 9000 bytes but fit.
  std::string chinese;
  for (int i = 0; i < 3000; ++i) chinese += "中";
  Json small = {{"psox_log", chinese}, {"filler", std::string(12000, 'c')}};
  ProtocolReports::trimPayloadIfNeeded(small);
  EXPECT_EQ(small["psox_log"], chinese);
}

class ReportsTest : public ProxyRoadTest {
 protected:
  void SetUp() override {
    ProxyRoadTest::SetUp();
    useVirtualTime();
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    RuleSetScan::resetForTests();
    ProxySeams::install(&appSeams_);
    appdata::AppData::localData["user"] = {{"user_id", 42}, {"vip_time_seconds", 3600}};
    appdata::AppData::apiBody["data"]["user_data"]["token"] = "sign-in-token-0000000000000000";
    proxy::testing::installRecordingClientLog(posted);
  }
  void TearDown() override {
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    RuleSetScan::resetForTests();
    WindowsClientLog::installDefaults();
    appdata::AppData::apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
    ProxyRoadTest::TearDown();
  }
  std::vector<Json> reports(const std::string& type, const std::string& reason) const {
    std::vector<Json> out;
    for (const auto& p : posted)
      if (p.value("type", "") == type && p.value("reason", "") == reason) out.push_back(p);
    return out;
  }
  // As the core writes them: the bytes as given, no CRLF on Windows.
  void writeRunFile(const std::string& name, const std::string& text) {
    std::ofstream(dir_ / name, std::ios::binary) << text;
  }
  // Lets queued reports go out (critical ones go at once; the queue paces the rest).
  void drain() { clock_.advance(io_, 1s); }

  AppProxySeams appSeams_{io_.get_executor()};
  std::vector<Json> posted;
};

TEST_F(ReportsTest, StartAttemptsNeedAWellFormedIdAreSampledWhenOrdinaryAndCappedPerHour) {
  const auto reply = [](const std::string& id, const std::string& state) {
    return Json{{"attempt_id", id}, {"state", state}, {"reason", state == "ready" ? "ok" : "process_died"}, {"stage", "spawn"}};
  };
  ProtocolReports::recordWindowsStartAttempt(reply("ABC", "failed"));
  ProtocolReports::recordWindowsStartAttempt(reply(std::string(31, 'a') + "A", "failed"));
  EXPECT_TRUE(ProtocolReports::windowsStartupDiagnostics().empty()) << "ids other than 32 lower-case hex digits are ignored";

  ProtocolReports::recordWindowsStartAttempt(reply("00000065" + std::string(24, '0'), "ready"));  // 101: not sampled
  ProtocolReports::recordWindowsStartAttempt(reply("00000064" + std::string(24, '0'), "ready"));  // 100: sampled
  EXPECT_EQ(ProtocolReports::windowsStartupDiagnostics()["native_attempt_id"], "00000064" + std::string(24, '0'));
  for (int i = 0; i < 3; ++i) drain();  // a routine report goes 2 s after it arrives
  for (int i = 0; i < 60; ++i) ProtocolReports::recordWindowsStartAttempt(reply(std::string(32, 'f'), "failed"));
  for (int i = 0; i < 5; ++i) drain();
  const auto ok = reports("windows_start_attempt", "ok");
  ASSERT_EQ(ok.size(), 1u);
  EXPECT_EQ(ok[0]["context"]["sample_percent"], 1);
  EXPECT_EQ(ok[0]["context"]["diagnostic_schema"], "3");
  EXPECT_EQ(ok[0]["tags"]["platform"], "windows");
  EXPECT_EQ(reports("windows_start_attempt", "process_died").size(), 49u) << "50 reports an hour, the sampled one included";
  EXPECT_EQ(reports("windows_start_attempt", "process_died")[0]["context"]["sample_percent"], 100);

  // An hour later there is room again.
  clock_.advance(io_, 60min);
  ProtocolReports::recordWindowsStartAttempt(reply(std::string(32, 'f'), "failed"));
  for (int i = 0; i < 5; ++i) drain();
  EXPECT_EQ(reports("windows_start_attempt", "process_died").size(), 50u);
}

TEST_F(ReportsTest, AStartWithoutItsRuleSetsIsAlwaysReportedAndNamesThem) {
  const auto empty = dir_ / "no-rule-sets";
  std::filesystem::create_directories(empty);
  ASSERT_TRUE(run(RuleSetScan::scan(empty.string(), true)));
  // An ordinary success whose id would not be sampled.
  ProtocolReports::recordWindowsStartAttempt({{"attempt_id", "00000065" + std::string(24, '0')}, {"state", "ready"}, {"reason", "ok"}});
  for (int i = 0; i < 3; ++i) drain();
  const auto sent = reports("windows_start_attempt", "ok");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["context"]["rule_sets_missing"], "geosite-cn,geoip-cn,geosite-geolocation-!cn");
  EXPECT_EQ(sent[0]["context"]["sample_percent"], 100);
}

TEST_F(ReportsTest, AutomaticDiagnosticsLoseEverySecretTheClientKnows) {
  ASSERT_EQ(run(ProxyService::startProxy()), true);
  const auto secret = *ProxyService::controllerSecretFor(SessionPorts::controllerPort());
  const auto text = "password hk-password, controller " + secret + ", token sign-in-token-0000000000000000, mail a@b.example";
  const auto scrubbed = DiagnosticScrub::scrubAutomaticDiagnostic(text);
  for (const char* gone : {"hk-password", "sign-in-token", "a@b.example"}) EXPECT_EQ(scrubbed.find(gone), std::string::npos) << scrubbed;
  EXPECT_EQ(scrubbed.find(secret), std::string::npos) << scrubbed;

  const auto masked = DiagnosticScrub::sanitizeConfig(*ProxyService::runningConfig()).dump();
  EXPECT_EQ(masked.find("hk-password"), std::string::npos);
  EXPECT_EQ(masked.find(secret), std::string::npos);
  EXPECT_NE(masked.find("\"***\""), std::string::npos);
}

TEST_F(ReportsTest, AFailedStartIsReportedWithItsLogsOncePerFiveMinutesAndScrubbed) {
  startsCore = false;
  // The runner writes the error files while it starts (the road clears them before).
  channels_.respond(runner::kProxyServiceChannel, "startVPN", [this](const Json&) {
    writeRunFile("sox_last_error.log", "start failed for password hk-password\n");
    writeRunFile("startup_timing.log", "spawn 12ms\n");
    return Json{{"state", "failed"}, {"reason", "process_died"}, {"error_code", 1}, {"stderr_tail", "fatal: hk-password rejected"}};
  });

  EXPECT_EQ(run(ProxyService::startProxy()), false);
  for (int i = 0; i < 3; ++i) drain();
  clock_.advance(io_, 3min);
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  for (int i = 0; i < 3; ++i) drain();

  const auto startup = reports("connection_fail", "native_startup_error");
  ASSERT_EQ(startup.size(), 2u);
  const auto& first = startup[0]["context"];
  EXPECT_TRUE(first.contains("error_log"));
  EXPECT_TRUE(first.contains("app_path"));
  EXPECT_EQ(first["startup_timing"], "spawn 12ms\n");
  EXPECT_EQ(first["startup_failure_category"], "process_died");
  EXPECT_EQ(startup[0]["tags"]["start_reason"], "process_died");
  const auto& second = startup[1]["context"];
  EXPECT_FALSE(second.contains("error_log")) << "within 5 minutes the files are not sent again";
  EXPECT_FALSE(second.contains("startup_timing"));
  EXPECT_EQ(second["startup_failure_category"], "process_died");
  EXPECT_TRUE(startup[1]["tags"].contains("consecutive_fails"));

  ASSERT_FALSE(reports("connection_fail", "native_false").empty() && reports("connection_fail", "exception").empty());
  EXPECT_EQ(Json(posted).dump().find("hk-password"), std::string::npos) << "the node password never leaves";
  EXPECT_EQ(Json(posted).dump().find("sign-in-token"), std::string::npos);
}

TEST_F(ReportsTest, ACancelledElevationShowsThePlainHintAndIsReportedAsCancelled) {
  startsCore = false;
  channels_.respond(runner::kProxyServiceChannel, "startVPN", [this](const Json&) {
    writeRunFile("sox_last_error.log", "elevation declined\n");
    return Json{{"state", "failed"}, {"reason", "uac_cancelled"}, {"error_code", 1223}};
  });
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  for (int i = 0; i < 3; ++i) drain();
  const auto cancelled = reports("connection_cancelled", "uac_cancelled");
  ASSERT_EQ(cancelled.size(), 1u);
  EXPECT_EQ(cancelled[0]["context"]["startup_failure_category"], "user_cancelled");
  EXPECT_NE(std::find(toasts_.begin(), toasts_.end(), "已取消管理员确认。使用TUN增强模式时，请在 Windows 询问时选择「是」。"), toasts_.end());
}

TEST_F(ReportsTest, TheNativeErrorContextNamesATfoStallAfterTheDataFlowCheck) {
  writeRunFile("sox_stderr.log", "a\nb\nverifying data flow to 1.2.3.4:443 ...\nwaiting\n\n\n");
  auto context = run(ConnectionDiagnostics::collectNativeErrorContext());
  ASSERT_TRUE(context);
  EXPECT_NE(context->find("[sox_stderr.log tail10]\na\nb\nverifying data flow to 1.2.3.4:443 ...\nwaiting\n"), std::string::npos);
  EXPECT_NE(context->find("[auto-diag:TFO_DATA_FLOW_TIMEOUT]"), std::string::npos);

  writeRunFile("sox_stderr.log", "verifying data flow to 1.2.3.4:443 ...\nconnection closed\n");
  context = run(ConnectionDiagnostics::collectNativeErrorContext());
  ASSERT_TRUE(context);
  EXPECT_EQ(context->find("[auto-diag:"), std::string::npos);

  std::filesystem::remove(dir_ / "sox_stderr.log");
  EXPECT_FALSE(run(ConnectionDiagnostics::collectNativeErrorContext()));
  EXPECT_EQ(ConnectionDiagnostics::lastNLines("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n \n"), "3\n4\n5\n6\n7\n8\n9\n10\n11\n12");
}


// The application's seams on the connect road: a start that hangs past its
// threshold sends one "pending_slow" report (and the failure that follows
// says so), and every connect, stop, reload and node switch ends the
// network-stall observation running at that moment, named by its source.
class SeamReportsTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    // A lapsed plan: the failure report itself is skipped, so the slow one is all that goes.
    appdata::AppData::localData["user"]["vip_time_seconds"] = 0;
    api::NetworkHealthTelemetry::resetForTests();
    api::Api::setUserToken("sign-in-token-0000000000000000");
    // Every observation is sampled (its event id's first word is 100).
    api::NetworkHealthTelemetry::bind(io_.get_executor(), [] { return 100u; });
  }
  void TearDown() override {
    api::Api::setUserToken("");
    api::NetworkHealthTelemetry::resetForTests();
    ReportsTest::TearDown();
  }
  // A stall begins: a healthy cycle (after a boundary the monitor waits for
  // one), then the direct path works and the tunnel does not.
  void stallBegins() {
    auto& stall = api::NetworkHealthTelemetry::windowsStall();
    stall.observe(stall.scope(), ++sequence_, true, true, true, "wifi", std::string("trojan"));
    ASSERT_TRUE(stall.observe(stall.scope(), ++sequence_, true, false, true, "wifi", std::string("trojan")));
  }
  // The end sources of the stall reports queued so far.
  std::vector<std::string> endSources() const {
    std::vector<std::string> out;
    for (const auto& entry : api::NetworkHealthTelemetry::queue()) {
      const auto text = entry.report->dump();
      const auto at = text.find("\"end_source\":\"");
      if (at == std::string::npos) continue;
      const auto from = at + 14;
      const auto source = text.substr(from, text.find('"', from) - from);
      if (source != "live") out.push_back(source);  // the report of a stall that began
    }
    return out;
  }

  std::int64_t sequence_ = 0;
};

TEST_F(SeamReportsTest, AHangingStartSendsOneSlowReportAndTheFailureSaysSo) {
  run(core::Settings::setNode("vpnEverConnected", true));
  startsCore = false;
  channels_.respondAsync(kProxyServiceChannel, "startVPN", [](const Json&) -> Task<runner::CallResult> {
    co_await core::Clock::current().sleep(13s);  // past the 12-s threshold, within the call's time-out
    co_return runner::CallResult::reply(Json{{"state", "failed"}, {"reason", "process_died"}, {"error_code", 1}});
  });
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  for (int i = 0; i < 3; ++i) drain();
  const auto slow = reports("connection_fail", "pending_slow");
  ASSERT_EQ(slow.size(), 1u) << "once, however long it hangs";
  const int threshold = slow[0]["context"]["slow_threshold_sec"];
  EXPECT_EQ(threshold, 12);
  EXPECT_EQ(slow[0]["context"]["elapsed_ms"], threshold * 1000);
  EXPECT_EQ(slow[0]["tags"]["failure_reason"], "pending_slow");
  // Without TUN nothing asked the runner whether it runs as administrator, and the report does not ask either.
  EXPECT_FALSE(slow[0]["context"].contains("is_process_admin"));
  EXPECT_TRUE(channels_.callsOf("isCurrentProcessAdmin").empty());
  EXPECT_EQ(slow[0]["context"]["connection_attempt_id"], posted.back()["context"]["connection_attempt_id"]);
  // The failure that follows says a slow report went before it (its report's "preceded_by_pending_slow").
  EXPECT_TRUE(ProxyService::precededBySlowReport());
  EXPECT_EQ(Json(posted).dump().find("sign-in-token"), std::string::npos);
}

// A start counts as preceded by a slow report only once one is queued for it:
// not for a report that stops (another attempt, or one a minute ago).
TEST_F(SeamReportsTest, TheSlowReportMarksTheStartWhenItIsQueued) {
  // A failed start: its attempt stays current and nothing connects again meanwhile.
  startsCore = false;
  channels_.reply(kProxyServiceChannel, "startVPN", Json{{"state", "failed"}, {"reason", "process_died"}, {"error_code", 1}});
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  clock_.advance(io_, 2min);  // past the queue's spacing after the start's own reports
  const std::string id = ProxyService::currentAttemptId();
  struct Step {
    const char* what;
    core::Clock::Ms after;  // virtual time first (the last step's report went at most 3 s after it)
    std::string attemptId;
    std::size_t reportsThen;
  };
  const Step steps[] = {
      {"another attempt's report stops", 0s, "another-attempt", 0},
      {"this attempt's is queued", 0s, id, 1},
      {"one within a minute of it stops", 50s, id, 1},
      {"a minute on, one goes again", 10s, id, 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    clock_.advance(io_, step.after);
    run(ConnectionDiagnostics::reportPendingSlowStart(step.attemptId, 12, false));
    for (int i = 0; i < 3; ++i) drain();
    EXPECT_EQ(reports("connection_fail", "pending_slow").size(), step.reportsThen);
    EXPECT_EQ(ProxyService::precededBySlowReport(), step.reportsThen > 0);
  }
}

TEST_F(SeamReportsTest, WithTunTheSlowReportWaitsLongerAndCarriesTheAdministratorAnswerTheStartGot) {
  struct Case {
    bool admin;
    bool mayNeedAuth;
    const char* note;
  };
  const Case cases[] = {
      {true, false, "连接超过17秒未返回，仍在等待中"},
      {false, true, "连接超过17秒未返回，仍在等待中（含系统授权等待）"},
  };
  run(core::Settings::setNode("vpnEverConnected", true));
  run(core::Settings::setNode("nodeEnableTun", true));
  startsCore = false;
  channels_.respondAsync(kProxyServiceChannel, "startVPN", [](const Json&) -> Task<runner::CallResult> {
    co_await core::Clock::current().sleep(18s);  // past the 17-s threshold, within the TUN start's time-out
    co_return runner::CallResult::reply(Json{{"state", "failed"}, {"reason", "process_died"}, {"error_code", 1}});
  });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.note);
    ProxyService::resetForTests();  // forgets the cached administrator answer
    channels_.reply(kProxyServiceChannel, "isCurrentProcessAdmin", c.admin);
    posted.clear();
    clock_.advance(io_, 2min);  // past the one-per-minute spacing of slow reports
    EXPECT_EQ(run(ProxyService::startProxy()), false);
    for (int i = 0; i < 3; ++i) drain();
    const auto slow = reports("connection_fail", "pending_slow");
    ASSERT_EQ(slow.size(), 1u);
    EXPECT_EQ(slow[0]["context"]["slow_threshold_sec"], 17);
    EXPECT_EQ(slow[0]["context"]["may_need_auth"], c.mayNeedAuth);
    EXPECT_EQ(slow[0]["context"]["is_process_admin"], c.admin);
    EXPECT_EQ(slow[0]["context"]["note"], c.note);
  }
}

TEST_F(SeamReportsTest, AQuickStartSendsNoSlowReport) {
  run(core::Settings::setNode("vpnEverConnected", true));
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  clock_.advance(io_, 30s);
  EXPECT_TRUE(reports("connection_fail", "pending_slow").empty());
}

TEST_F(SeamReportsTest, ConnectStopReloadAndSwitchEndTheRunningStall) {
  struct Case {
    const char* what;
    std::function<void()> act;
    std::string source;
  };
  const Case cases[] = {
      {"connect", [this] { EXPECT_EQ(run(ProxyService::startProxy()), true); }, "service_starting"},
      {"reload", [this] { run(ProxyService::reloadProxy(ProxyReloadSource::other)); }, "other"},
      {"switch",
       [this] {
         appdata::AppData::localData["selectedNode"] = jp_.nodeRecord(12, "JP 02");
         run(ProxyService::switchNodeViaSelector());
       },
       "user_switch_node"},
      {"stop", [this] { EXPECT_EQ(run(ProxyService::stopProxy(true)), true); }, "user_stop"},
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    stallBegins();
    c.act();
    expected.push_back(c.source);
    EXPECT_EQ(endSources(), expected);
  }
}

}  // namespace
}  // namespace zvk::proxy
