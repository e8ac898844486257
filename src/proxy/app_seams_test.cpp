// What the application's seams do on the connect road: a start that hangs
// past its threshold sends one "pending_slow" report (and the failure that
// follows says so), and every connect, stop, reload and node switch ends the
// network-stall observation running at that moment, named by its source.
#include "proxy/app_seams.h"

#include "api/api.h"
#include "api/telemetry/network_health_telemetry.h"
#include "proxy/reports/connection_diagnostics.h"
#include "proxy/reports/protocol_reports.h"
#include "proxy/testing/proxy_road_fixture.h"
#include "proxy/testing/recording_client_log.h"

namespace zvk::proxy {
namespace {

using namespace testing;

class AppSeamsTest : public ProxyRoadTest {
 protected:
  void SetUp() override {
    ProxyRoadTest::SetUp();
    useVirtualTime();
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    api::NetworkHealthTelemetry::resetForTests();
    ProxySeams::install(&appSeams_);
    appdata::AppData::localData["user"] = {{"user_id", 42}};
    appdata::AppData::apiBody["data"]["user_data"]["token"] = "sign-in-token-0000000000000000";
    api::Api::setUserToken("sign-in-token-0000000000000000");
    proxy::testing::installRecordingClientLog(posted);
    // Every observation is sampled (its event id's first word is 100).
    api::NetworkHealthTelemetry::bind(io_.get_executor(), [] { return 100u; });
  }
  void TearDown() override {
    api::Api::setUserToken("");
    api::NetworkHealthTelemetry::resetForTests();
    ProtocolReports::resetForTests();
    ConnectionDiagnostics::resetForTests();
    WindowsClientLog::installDefaults();
    appdata::AppData::apiBody = Json{{"code", nullptr}, {"message", ""}, {"data", Json::object()}};
    ProxyRoadTest::TearDown();
  }
  std::vector<Json> reports(const std::string& reason) const {
    std::vector<Json> out;
    for (const auto& p : posted)
      if (p.value("reason", "") == reason) out.push_back(p);
    return out;
  }
  void drain() {
    for (int i = 0; i < 3; ++i) clock_.advance(io_, 1s);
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

  AppProxySeams appSeams_{io_.get_executor()};
  std::vector<Json> posted;
  std::int64_t sequence_ = 0;
};

TEST_F(AppSeamsTest, AHangingStartSendsOneSlowReportAndTheFailureSaysSo) {
  run(core::Settings::setNode("vpnEverConnected", true));
  startsCore = false;
  channels_.respondAsync(kProxyServiceChannel, "startVPN", [](const Json&) -> Task<runner::CallResult> {
    co_await core::Clock::current().sleep(13s);  // past the 12-s threshold, within the call's time-out
    co_return runner::CallResult::reply(Json{{"state", "failed"}, {"reason", "process_died"}, {"error_code", 1}});
  });
  EXPECT_EQ(run(ProxyService::startProxy()), false);
  drain();
  const auto slow = reports("pending_slow");
  ASSERT_EQ(slow.size(), 1u) << "once, however long it hangs";
  const int threshold = slow[0]["context"]["slow_threshold_sec"];
  EXPECT_EQ(threshold, 12);
  EXPECT_EQ(slow[0]["context"]["elapsed_ms"], threshold * 1000);
  EXPECT_EQ(slow[0]["tags"]["failure_reason"], "pending_slow");
  EXPECT_EQ(slow[0]["context"]["connection_attempt_id"], posted.back()["context"]["connection_attempt_id"]);
  // The failure that follows says a slow report went before it (its report's "preceded_by_pending_slow").
  EXPECT_TRUE(ProxyService::precededBySlowReport());
  EXPECT_EQ(Json(posted).dump().find("sign-in-token"), std::string::npos);
}

TEST_F(AppSeamsTest, AQuickStartSendsNoSlowReport) {
  run(core::Settings::setNode("vpnEverConnected", true));
  EXPECT_EQ(run(ProxyService::startProxy()), true);
  clock_.advance(io_, 30s);
  EXPECT_TRUE(reports("pending_slow").empty());
}

TEST_F(AppSeamsTest, ConnectStopReloadAndSwitchEndTheRunningStall) {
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
