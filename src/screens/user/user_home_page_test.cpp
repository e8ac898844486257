// The user tab inside the home scaffold: the account it shows, why it is empty
// without one, and where its entries lead.
#include <gtest/gtest.h>

#include "api/global_data/home_load_status.h"
#include "screens/testing/screen_harness.h"

namespace zvk::screens {
namespace {

using testing::ScreenHarness;
using ui::Finder;

void openUserTab(ScreenHarness& h) {
  h.open("/home/scaffold");
  h.d().tap(Finder::key("tab_me"));
}

TEST(UserTab, WithoutAnAccountItSaysWhyAndOffersTheSignIn) {
  ScreenHarness h;
  api::HomeLoadStatus::instance().recordResponse(Json{{"code", 30005}, {"data", nullptr}}, "");
  openUserTab(h);
  EXPECT_EQ(h.dataUpdates(), std::vector<bool>{false}) << "the tab press refreshes the data";
  EXPECT_TRUE(h.d().exists(Finder::text("登录已失效，请重新登录")));
  h.d().tap(Finder::text("重新登录"));
  EXPECT_EQ(h.d().nav().topPath(), "/user/account/switch");
  h.d().back();
  // A sign-in's update shows the account.
  h.setUser(Json{{"email", "demo@example.com"}});
  EXPECT_TRUE(h.d().exists(Finder::text("demo@example.com")));
  EXPECT_FALSE(h.d().exists(Finder::text("登录已失效，请重新登录")));
}

TEST(UserTab, ShowsTheAccountItCanRead) {
  struct Case {
    Json user;
    std::vector<std::string> shows;  // empty: no account card
  };
  const Case cases[] = {
      {Json{{"email", "demo@example.com"}}, {"demo@example.com", "欢迎使用泽卡罗"}},
      {Json{{"email", "demo@example.com"}, {"flow_cycle_left_text", "86.5GB"}}, {"demo@example.com", "本期剩余流量 86.5GB"}},
      {Json{{"email", "demo@example.com"}, {"flow_cycle_left_text", 86}}, {"demo@example.com", "欢迎使用泽卡罗"}},
      {Json{{"email", 5}}, {}},
      {Json{{"email", ""}}, {}},
      {Json("not a map"), {}},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.user.dump());
    h.fresh();
    h.setUser(c.user);
    openUserTab(h);
    EXPECT_EQ(h.d().exists(Finder::key("user_email")), !c.shows.empty());
    for (const auto& text : c.shows) EXPECT_TRUE(h.d().exists(Finder::text(text))) << text;
  }
}

TEST(UserTab, EachEntryOpensItsScreen) {
  const std::pair<const char*, const char*> entries[] = {
      {"消息中心", "/user/message"},          {"套餐", "/product/home"},
      {"我的账单", "/user/bill"},             {"流量记录", "/user/flow-records"},
      {"设备管理", "/user/device-management"}, {"切换账号", "/user/account/switch"},
      {"常见问题", "/misc/faq"},              {"意见反馈", "/user/feedback"},
  };
  ScreenHarness h;
  h.setUser(Json{{"email", "demo@example.com"}});
  openUserTab(h);
  for (const auto& [label, path] : entries) {
    SCOPED_TRACE(label);
    h.d().tap(Finder::text(label));
    EXPECT_EQ(h.d().nav().topPath(), path);
    h.d().back();
    EXPECT_EQ(h.d().nav().topPath(), "/home/scaffold");
  }
  EXPECT_TRUE(h.calls().empty());
}

}  // namespace
}  // namespace zvk::screens
