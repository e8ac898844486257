// The message page against the stand-in service's 45 messages: paging, the
// remembered filter, marking one read and the bell, and a filter switch while
// a further page loads.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/log/log_capture.h"
#include "core/settings/settings.h"
#include "screens/user/account/account_test_fixture.h"
#include "screens/user/message/message_page.h"
#include "shell/app_data_store.h"

namespace zvk::screens::message {
namespace {

using ui::Finder;

class MessagePageTest : public account::testing::AccountScreensTest {
 protected:
  std::size_t rows() { return h.d().count(Finder::textContains("系统通知 ")); }
  // Scrolls to the end of the rows, where the footer is built.
  void toEnd() { h.d().scroll(Finder::key("message_rows"), 1e6); }
  void loadMore(std::size_t requests) {
    toEnd();
    h.d().tap(Finder::key("paged_footer"));
    settleRequests("/user/message/list", requests);
  }
  // Signs in a fresh account: its read marks are its own.
  void signIn() {
    static int n = 0;
    api::Api::setUserToken(accounts().add({.email = "messages" + std::to_string(++n) + "@example.com", .password = "Msg12345"}));
  }
};

// What the page logs as it takes each value, in the order it takes them.
TEST_F(MessagePageTest, ItsLinesFollowTheValuesInOrder) {
  signIn();
  core::LogCapture capture;
  h.open("/user/message");
  settleRequests("/user/message/list", 1);
  loadMore(2);
  std::vector<std::string> lines;
  for (const auto& line : capture.lines()) {
    if (line.tag == "/user/message/reducer") lines.push_back(line.message);
  }
  const std::vector<std::string> expected = {
      "_onIsInitRequesting, isInitRequesting: true",
      "_onIsInitRequesting, isInitRequesting: false",
      "_onNewDataLoaded, newItemStates.length: 20, currentLen: 20, backendTotal: 45",
      "_onIsLoadingMore, isLoadingMore: true",
      "_onIsLoadingMore, isLoadingMore: false",
      "_onNewDataLoaded, newItemStates.length: 20, currentLen: 40, backendTotal: 45",
  };
  for (const auto& e : expected) EXPECT_NE(std::find(lines.begin(), lines.end(), e), lines.end()) << e;
  // The same lines, and in that order, among whatever else the page logs.
  std::vector<std::string> seen;
  for (const auto& l : lines) {
    if (std::find(expected.begin(), expected.end(), l) != expected.end()) seen.push_back(l);
  }
  EXPECT_EQ(seen, expected);
}

TEST_F(MessagePageTest, PagesTwentyAtATimeUntilTheTotal) {
  signIn();
  h.open("/user/message");
  settleRequests("/user/message/list", 1);
  toEnd();
  EXPECT_TRUE(h.d().exists(Finder::text("系统通知 26")));
  EXPECT_FALSE(h.d().exists(Finder::text("系统通知 25")));
  loadMore(2);
  EXPECT_EQ(lastParams("/user/message/list"), (Json{{"offset", 20}, {"limit", 20}, {"show_unread", false}}));
  toEnd();
  EXPECT_TRUE(h.d().exists(Finder::text("系统通知 6")));
  EXPECT_FALSE(h.d().exists(Finder::text("系统通知 5")));
  loadMore(3);
  EXPECT_EQ(lastParams("/user/message/list"), (Json{{"offset", 40}, {"limit", 20}, {"show_unread", false}}));
  toEnd();
  EXPECT_TRUE(h.d().exists(Finder::text("系统通知 1")));
  EXPECT_TRUE(h.d().exists(Finder::text("没有更多了")));
  // No further page once every message is held: the footer takes no tap.
  EXPECT_THROW(h.d().tap(Finder::key("paged_footer")), std::exception);
  EXPECT_EQ(service_->countReceived("/user/message/list"), 3u);
  // The last row alone has rounded bottom corners.
  EXPECT_EQ(h.d().find(Finder::key("message_1")).prop<Json>("radius", Json()), (Json{0.0, 0.0, 12.0, 12.0}));
  EXPECT_EQ(h.d().find(Finder::key("message_2")).prop<Json>("radius", Json()), Json());
}

TEST_F(MessagePageTest, TheFilterIsRememberedAndATapMarksOneReadOnce) {
  signIn();
  h.setUnread(99);
  h.open("/user/message");
  settleRequests("/user/message/list", 1);
  h.d().toggle(Finder::key("only_unread"));
  settleRequests("/user/message/list", 2);
  EXPECT_EQ(lastParams("/user/message/list"), (Json{{"offset", 0}, {"limit", 20}, {"show_unread", true}}));
  EXPECT_EQ(core::Settings::getUser("userMessageFilterOnlyShowUnread"), true);
  EXPECT_TRUE(h.d().exists(Finder::text("全部已读(34)")));  // the count of the answer

  // The newest message is unread: one request, the dot goes, the bell falls.
  ASSERT_TRUE(h.d().exists(Finder::key("message_45")));
  h.d().tap(Finder::key("message_45"));
  settleRequests("/user/message/set-one-read", 1);
  EXPECT_EQ(lastParams("/user/message/set-one-read"), (Json{{"message_id", 45}}));
  EXPECT_EQ(shell::AppDataStore::shared()->state().unreadCount, 33);
  EXPECT_TRUE(h.d().exists(Finder::text("全部已读(33)")));
  h.d().tap(Finder::key("message_45"));
  settleRequests("/user/message/set-one-read", 1);
  EXPECT_EQ(service_->countReceived("/user/message/set-one-read"), 1u) << "a read message sends nothing";

  // The next visit starts with the filter on.
  h.d().back();
  h.open("/user/message");
  settleRequests("/user/message/list", 3);
  EXPECT_TRUE(h.d().find(Finder::key("only_unread")).prop<bool>("value", false));
  EXPECT_EQ(lastParams("/user/message/list")["show_unread"], true);
}

TEST_F(MessagePageTest, AFilterSwitchDuringALoadMoreShowsOnlyTheNewFirstPage) {
  signIn();
  h.open("/user/message");
  settleRequests("/user/message/list", 1);
  // The further page is slow; the switch's first page overtakes it.
  service_->setFault("/user/message/list", *standins::Fault::parse("slow:400*1"));
  toEnd();
  h.d().tap(Finder::key("paged_footer"));
  h.d().toggle(Finder::key("only_unread"));
  settleRequests("/user/message/list", 3);
  settleOn(Finder::key("unread_dot"));
  for (int i = 0; i < 60; ++i) {  // the slow answer comes and is dropped
    h.d().io().restart();
    h.d().io().run_for(std::chrono::milliseconds(10));
    h.d().pump();
  }
  // Only unread rows, and no further rows of the other filter after them.
  for (double offset : {0.0, 1e6}) {
    h.d().scroll(Finder::key("message_rows"), offset);
    EXPECT_EQ(h.d().count(Finder::key("unread_dot")), rows()) << offset;
  }
  EXPECT_FALSE(h.d().exists(Finder::key("message_44"))) << "44 is read from the start";
  EXPECT_TRUE(h.d().exists(Finder::text("上滑加载更多")));
}

TEST_F(MessagePageTest, AnOpenMessageKeepsTheListWindowed) {
  signIn();
  h.open("/user/message");
  settleRequests("/user/message/list", 1);
  loadMore(2);
  loadMore(3);
  h.d().scroll(Finder::key("message_rows"), 0);
  h.d().tap(Finder::key("message_45"));
  settleRequests("/user/message/set-one-read", 1);
  EXPECT_EQ(h.d().find(Finder::textContains("本月套餐已续期")).prop<int>("maxLines", 0), 199);
  toEnd();
  EXPECT_TRUE(h.d().exists(Finder::text("系统通知 1")));
  EXPECT_FALSE(h.d().exists(Finder::key("message_45"))) << "rows far above the view are not built";
  h.d().scroll(Finder::key("message_rows"), 0);
  EXPECT_TRUE(h.d().exists(Finder::key("message_45")));
  EXPECT_FALSE(h.d().exists(Finder::text("系统通知 1")));
}

TEST_F(MessagePageTest, AMessageHoldingMarkupIsText) {
  signIn();
  h.open("/user/message");
  settleRequests("/user/message/list", 1);
  loadMore(2);
  loadMore(3);
  EXPECT_TRUE(h.d().exists(Finder::text("<b>不是粗体</b> <a href=\"javascript:alert(1)\">链接</a>")));
}

}  // namespace
}  // namespace zvk::screens::message
