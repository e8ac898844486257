// GCC 12 misreads Asio's coroutine frame allocator as a new/delete mismatch.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// The node list's requests against the stand-in service: the daily check-in
// (no request once checked in, the plan page after "没获得", the overlay
// always closed) and the announcement marked read.
#include <gtest/gtest.h>

#include "api/testing/standin_api_test.h"
#include "appdata/app_data.h"
#include "screens/node/home/daily_check_in.h"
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
      core::SystemClock real;
      core::Clock::install(&real);
      h.d().run(node::pressDailyCheckIn(&h.d().runtime()));
    }
    core::Clock::install(&h.d().clock());
    h.d().pump();
  }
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

}  // namespace
}  // namespace zvk::screens
