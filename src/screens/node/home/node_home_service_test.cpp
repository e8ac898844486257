// The node list's requests against the stand-in service: the daily check-in
// (no request once checked in, the plan page after "没获得", the overlay
// always closed) and the announcement marked read.
#include <gtest/gtest.h>

#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "psox/exit/probe_targets.h"
#include "screens/node/home/daily_check_in.h"
#include "screens/node/probe/client_diagnostics.h"
#include "screens/node/probe/probe_sheet.h"
#include "screens/node/shared/announcement.h"
#include "screens/testing/screen_harness.h"
#include "shell/global.h"

namespace zvk::screens {
namespace {

using testing::ScreenHarness;
using ui::Finder;

class NodeHomeServiceTest : public api::test_support::StandinApiTest {
 protected:
  // The harness resets the process's services: the API's settings come back.
  void settle(ScreenHarness& h) { h.d().run(core::Settings::init(std::make_shared<core::MemoryStorage>())); }
  // A check-in on the real clock: the request's time-outs must not be skipped
  // ahead as the driver's virtual time would.
  void checkIn(ScreenHarness& h) {
    {
      core::Clock::install(&realClock_);
      h.d().run(node::pressDailyCheckIn(&h.d().runtime()));
    }
    core::Clock::install(&h.d().clock());
    h.d().pump();
  }
  // Outlives the harness: a timer started on it may still be pending when the
  // virtual clock is back.
  core::SystemClock realClock_;
};

TEST_F(NodeHomeServiceTest, CheckInByAccountAndDay) {
  const std::string stingy = service_->api().accounts().add({.email = "stingy@example.com", .checkInRewards = false});
  struct Case {
    const char* what;
    std::string token;
    bool checkedIn;
    const char* title;
    const char* primary;
    const char* opens;  // after the primary button, or none
    std::size_t requests;
  };
  const Case cases[] = {
      {"a reward", "", false, "签到成功！", "开心收下", nullptr, 1},
      // The reply's app data is applied first; its user has no button text.
      {"no reward: the plan page", stingy, false, "签到成功！", "好的", "/product/home", 1},
      {"already checked in: no request", "", true, "今天已签到，明天再来吧~", "好的", nullptr, 0},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    settle(h);
    service_->clearReceived();
    api::Api::setUserToken(c.token);
    h.setUser(Json{{"is_checked_in", c.checkedIn}, {"product_buy_text", "立即续费"}});
    h.open("/node/home");
    checkIn(h);
    EXPECT_FALSE(h.d().exists(Finder::key("loading_overlay"))) << "the overlay is closed";
    EXPECT_TRUE(h.d().exists(Finder::text(c.title))) << h.d().dump();
    EXPECT_EQ(service_->countReceived("/user/activity/check-in"), c.requests);
    h.d().tap(Finder::text(c.primary));
    EXPECT_FALSE(h.d().exists(Finder::key("check_in_sheet")));
    if (c.opens) EXPECT_EQ(h.d().nav().topPath(), c.opens);
  }
  // A second check-in the same day: the service's refusal is told.
  h.fresh();
  settle(h);
  api::Api::setUserToken("");
  h.setUser(Json{{"is_checked_in", false}});
  h.open("/node/home");
  checkIn(h);
  EXPECT_FALSE(h.d().exists(Finder::key("loading_overlay")));
  EXPECT_FALSE(h.d().exists(Finder::key("check_in_sheet")));
  EXPECT_FALSE(h.toasts().empty());
}

TEST_F(NodeHomeServiceTest, MarkingTheAnnouncementReadTakesTheNextOne) {
  const Json list = [&] {
    core::runToEnd(io_, api::Api::initEnvironment());
    return core::runToEnd(io_, api::Api::invokeRequest("GET", "/user/message/list",
                                                       {.params = Json{{"offset", 0}, {"limit", 5}, {"show_unread", true}}}));
  }();
  ASSERT_TRUE(api::Api::isResponseOk(list)) << list.dump();
  const Json first = list["data"]["rows"][0];
  auto next = core::runToEnd(io_, markAnnouncementRead(first["message_id"]));
  ASSERT_TRUE(next.has_value());
  EXPECT_TRUE(next->is_object());
  EXPECT_NE(next->value("message_id", Json()), first["message_id"]);
  EXPECT_EQ(appdata::AppData::unreadMessageCount, list["data"]["count_unread_message"].get<std::int64_t>() - 1);
  // An unknown message: nothing changes.
  const auto count = appdata::AppData::unreadMessageCount;
  EXPECT_FALSE(core::runToEnd(io_, markAnnouncementRead(Json(999999))).has_value());
  EXPECT_EQ(appdata::AppData::unreadMessageCount, count);
}

// The probe sheet over the stand-in's probe pages, on the real clock (the
// requests' time-outs must not be skipped ahead).
class ProbeSheetTest : public NodeHomeServiceTest {
 protected:
  void SetUp() override {
    NodeHomeServiceTest::SetUp();
    saved_ = {psox::WindowsReality::secondaryConnectivityCheckUrl, psox::WindowsReality::traceUrl,
              psox::ProbeTargets::exitIpUrl, psox::ProbeTargets::geolocationHost};
    const std::string root = service_->tlsRoot();
    psox::WindowsReality::secondaryConnectivityCheckUrl = root + "/generate_204";
    psox::WindowsReality::traceUrl = root + "/cdn-cgi/trace";
    psox::ProbeTargets::exitIpUrl = root + "/exit-ip";
    psox::ProbeTargets::geolocationHost = root.substr(root.find("://") + 3);
    probe::IpLocation::resetForTests();
    probe::IpLocation::bind([this] { return store_.get(); });
    probe::ClientDiagnostics::resetForTests();
  }
  void TearDown() override {
    psox::WindowsReality::secondaryConnectivityCheckUrl = saved_[0];
    psox::WindowsReality::traceUrl = saved_[1];
    psox::ProbeTargets::exitIpUrl = saved_[2];
    psox::ProbeTargets::geolocationHost = saved_[3];
    probe::IpLocation::resetForTests();
    probe::ClientDiagnostics::resetForTests();
    NodeHomeServiceTest::TearDown();
  }
  // Opens the sheet and waits (really) until its run has ended.
  void probeOnce(ScreenHarness& h) {
    {
      core::Clock::install(&realClock_);
      h.d().tap(Finder::key("node_probe"));
      h.d().run([](ui::HeadlessDriver& d) -> Task<void> {
        for (int i = 0; i < 500 && d.exists(Finder::text("探测中…")); ++i) {
          co_await core::Clock::current().sleep(std::chrono::milliseconds(20));
          d.pump();
        }
      }(h.d()));
    }
    core::Clock::install(&h.d().clock());
    h.d().pump();
  }
  std::string row(ScreenHarness& h, const char* key) { return h.d().find(Finder::key(key)).prop<std::string>("text", ""); }
  std::vector<std::string> saved_;
  std::shared_ptr<core::MemoryStorage> store_ = std::make_shared<core::MemoryStorage>();
};

TEST_F(ProbeSheetTest, DisconnectedItGoesDirectAndFillsEveryRow) {
  ScreenHarness h;
  settle(h);
  h.setLinks(Json{{"base_url", service_->tlsRoot()}});
  h.setNodeGroups({testing::group("亚洲", {testing::node(1, "东京 01", "NORMAL")})});
  h.open("/node/home");
  probeOnce(h);
  ASSERT_TRUE(h.d().exists(Finder::key("probe_sheet")));
  EXPECT_EQ(row(h, "probe_service"), "未连接");
  EXPECT_EQ(row(h, "probe_exit_ip"), "127.0.0.1");
  EXPECT_TRUE(row(h, "probe_latency").ends_with("ms"));
  EXPECT_EQ(service_->countReceived("/generate_204"), 1u);
  EXPECT_TRUE(h.d().exists(Finder::text("重新探测")));

  // The troubleshooter button closes the sheet and, once it slid out, opens it from the probe.
  h.d().tap(Finder::key("probe_troubleshoot"));
  h.d().advance(std::chrono::milliseconds(260));
  EXPECT_FALSE(h.d().exists(Finder::key("probe_sheet")));
  EXPECT_EQ(h.d().nav().topPath(), "/node/diagnostics");
  h.d().back();
  h.d().pump();
  EXPECT_FALSE(probe::ClientDiagnostics::isOpen());
}

TEST_F(ProbeSheetTest, ACachedAddressAsksNothingAndClosingMidRunChangesNothing) {
  // Cached by an earlier run (a restart keeps it in the store).
  store_->values["ipLocationCache"] = Json{{"127.0.0.1", "本机 · 回环"}}.dump();
  ScreenHarness h;
  settle(h);
  h.setNodeGroups({testing::group("亚洲", {testing::node(1, "东京 01", "NORMAL")})});
  h.open("/node/home");
  probeOnce(h);
  EXPECT_EQ(row(h, "probe_location2"), "本机 · 回环");
  EXPECT_EQ(service_->countReceived("/127.0.0.1/json/"), 0u);
  EXPECT_EQ(row(h, "probe_location1"), "接口未就绪") << "no API base address";
  h.d().tap(Finder::key("probe_close"));

  // A run that never answers, closed at once: no row changes, no troubleshooter.
  for (const char* path : {"/generate_204", "/exit-ip", "/cdn-cgi/trace"})
    service_->setFault(path, *standins::Fault::parse("silent"));
  h.d().tap(Finder::key("node_probe"));
  h.d().dismiss();
  h.d().advance(std::chrono::milliseconds(9000));
  EXPECT_FALSE(h.d().exists(Finder::key("probe_sheet")));
  EXPECT_NE(h.d().nav().topPath(), "/node/diagnostics");
}

}  // namespace
}  // namespace zvk::screens
