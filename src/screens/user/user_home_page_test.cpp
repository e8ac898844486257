// The "mine" tab inside the home scaffold: the account card or why there is
// none, the menu the service drives and where its rows lead, the links it
// opens (and those it refuses), and the unread bell.
#include <gtest/gtest.h>

#include "api/global_data/home_load_status.h"
#include "core/settings/settings.h"
#include "core/async/spawn.h"
#include "core/store/memory_storage.h"
#include "runner/plugins.h"
#include "screens/testing/screen_harness.h"
#include "screens/user/unread_message_component.h"
#include "shell/global.h"

namespace zvk::screens {
namespace {

using testing::ScreenHarness;
using ui::Finder;

const Json kUser = {{"email", "demo@example.com"},       {"password_raw", "Tmp12345"},
                    {"vip_time_text", "会员剩余 30 天"},  {"flow_cycle_info_text", "本周期已用 1 GB"},
                    {"product_buy_text", "购买套餐"},      {"hint_text_device", "2 台在线"}};

Json allFlags() {
  Json flags = Json::object();
  for (const char* f : {"mine_entry_message", "mine_invite_friend", "mine_vip_time_bill", "mine_entry_faq",
                        "mine_entry_feedback", "mine_entry_account_bind", "mine_change_password", "mine_account_change",
                        "mine_device_management", "mine_entry_about", "mine_update_version", "mine_other_download",
                        "global_entry_product"}) {
    flags[f] = true;
  }
  return flags;
}

Json link(const std::string& title, const std::string& type, const std::string& target, const std::string& icon = "") {
  return Json{{"icon_url", icon}, {"title", title}, {"jump_type", type}, {"jump_target", target}};
}

Json menuLinks() {
  return Json{{"downloads", "/download"},
              {"about", "https://about.example/"},
              {"short", "zvk.example"},
              {"base_url", "https://base.example"},
              {"me_menu",
               {{"prefix_list", Json::array({link("上方链接", "OUT_APP_WEB_URL", "https://up.example/")})},
                {"suffix_list", Json::array({link("下方链接", "OUT_APP_WEB_URL", "https://down.example/")})},
                {"agent_data", link("代理中心", "OUT_APP_WEB_URL", "https://agent.example/")},
                {"vip_apple_id", link("共享账号", "COPY_TEXT", "apple@example.com")}}}};
}

void setApp(ScreenHarness& h, const Json& flags, const Json& links, const Json& version = Json::object()) {
  h.setUiFlags(flags);
  h.setLinks(links);
  h.setApiData(Json{{"app_version_data", version}});
}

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

TEST(UserTab, MenuRowsFollowTheFlagsTheLinksAndTheAccount) {
  const std::vector<std::string> signedOutRows = {"好友邀请", "常见问题", "共享账号", "关于我们", "版本更新", "下载移动端", "下方链接"};
  const std::vector<std::string> signedInOnly = {"上方链接", "代理中心", "权益记录", "问题反馈", "账号绑定",
                                                 "密码修改", "账号切换", "设备管理"};
  Json noDownloads = menuLinks();
  noDownloads["downloads"] = "";
  Json noIcon = menuLinks();
  noIcon["me_menu"]["suffix_list"] = Json::array({link("无图标", "OUT_APP_WEB_URL", "https://x.example/", ""),
                                                  link("坏图标", "OUT_APP_WEB_URL", "https://x.example/", "../../etc/passwd"),
                                                  link("好图标", "OUT_APP_WEB_URL", "https://x.example/", "star_icon")});
  struct Case {
    const char* what;
    Json user;
    Json links;
    std::vector<std::string> shown;
    std::vector<std::string> hidden;
  };
  std::vector<std::string> all = signedOutRows;
  all.insert(all.end(), signedInOnly.begin(), signedInOnly.end());
  const Case cases[] = {
      {"signed out: the rows that need no account", Json::object(), menuLinks(), signedOutRows, signedInOnly},
      {"no downloads: no about group", kUser, noDownloads, {"好友邀请", "设备管理"}, {"关于我们", "版本更新", "下载移动端"}},
      {"signed in: every row", kUser, menuLinks(), all, {}},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    setApp(h, allFlags(), c.links);
    h.setUser(c.user);
    openUserTab(h);
    for (const auto& t : c.shown) EXPECT_TRUE(h.d().exists(Finder::text(t))) << t;
    for (const auto& t : c.hidden) EXPECT_FALSE(h.d().exists(Finder::text(t))) << t;
  }
  // Hints: the device hint, the bind hint, the about row's permanent address.
  EXPECT_TRUE(h.d().exists(Finder::text("2 台在线\u3000")));
  EXPECT_TRUE(h.d().exists(Finder::text("当前为临时账号\u3000")));
  EXPECT_TRUE(h.d().exists(Finder::textContains("永久网址: zvk.example")));

  // Icons: a plain name draws its asset; none, or a path, draws no icon.
  h.fresh();
  setApp(h, allFlags(), noIcon);
  h.setUser(kUser);
  openUserTab(h);
  EXPECT_TRUE(h.d().exists(Finder::text("无图标")));
  EXPECT_TRUE(h.d().exists(Finder::text("坏图标")));
  EXPECT_EQ(h.d().count(Finder::key("menu_icon_star_icon")), 2u) << "the about row and the link";
  EXPECT_FALSE(h.d().exists(Finder::key("menu_icon_../../etc/passwd")));
  EXPECT_FALSE(h.d().dump().find("etc/passwd.png") != std::string::npos);
}

TEST(UserTab, TheVersionRowOffersOnlyAnHttpUpdate) {
  struct Case {
    Json version;
    bool dot;
    const char* toast;  // null: the update dialog
  };
  const Case cases[] = {
      {{{"need_update", true}, {"jump_target", "https://dl.example/z.exe"}, {"version_name", "2.0"}}, true, nullptr},
      {{{"need_update", true}, {"jump_target", "javascript:alert(1)"}}, false, "当前已经是最新版本"},
      {{{"need_update", false}, {"jump_target", "https://dl.example/z.exe"}}, false, "当前已经是最新版本"},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version.dump());
    h.fresh();
    setApp(h, allFlags(), menuLinks(), c.version);
    h.setUser(kUser);
    openUserTab(h);
    EXPECT_EQ(h.d().exists(Finder::key("menu_update_dot")), c.dot);
    h.d().tap(Finder::text("版本更新"));
    if (c.toast) {
      EXPECT_EQ(h.toasts(), std::vector<std::string>{c.toast});
      continue;
    }
    EXPECT_TRUE(h.d().exists(Finder::textContains("最新版本v2.0")));
    h.d().tap(Finder::text("前往下载"));
    EXPECT_EQ(h.openedLinks(), std::vector<std::string>{"https://dl.example/z.exe"});
  }
}

TEST(UserTab, EachFixedRowOpensItsScreen) {
  const std::pair<const char*, const char*> rows[] = {
      {"好友邀请", "/user/invite"},           {"权益记录", "/user/bill"},
      {"常见问题", "/misc/faq"},              {"问题反馈", "/user/feedback"},
      {"账号绑定", "/user/account/bind"},     {"密码修改", "/user/account/change-password"},
      {"账号切换", "/user/account/switch"},   {"设备管理", "/user/device-management"},
  };
  ScreenHarness h;
  setApp(h, allFlags(), menuLinks());
  h.setUser(kUser);
  openUserTab(h);
  for (const auto& [label, path] : rows) {
    SCOPED_TRACE(label);
    h.d().tap(Finder::text(label));
    EXPECT_EQ(h.d().nav().topPath(), path);
    h.d().back();
    EXPECT_EQ(h.d().nav().topPath(), "/home/scaffold");
  }
  EXPECT_TRUE(h.calls().empty());
  // The about row opens its page in the browser; the download row shows its QR code.
  h.d().tap(Finder::text("关于我们"));
  h.d().advance(std::chrono::milliseconds(10));
  EXPECT_EQ(h.openedLinks(), std::vector<std::string>{"https://about.example/"});
  h.d().tap(Finder::text("下载移动端"));
  EXPECT_TRUE(h.d().exists(Finder::text("下载手机App")));
  EXPECT_TRUE(h.d().exists(Finder::key("download_qr")));
  h.d().tap(Finder::text("我知道了"));
  EXPECT_FALSE(h.d().exists(Finder::text("下载手机App")));
}

TEST(UserTab, LinkRowsOpenOnlyWebAddresses) {
  struct Case {
    Json record;
    std::vector<std::string> opened;
    std::vector<std::string> toasts;
  };
  const Case cases[] = {
      {link("L", "OUT_APP_WEB_URL", "https://up.example/a"), {"https://up.example/a"}, {}},
      {link("L", "IN_APP_WEB_URL", "https://in.example/"), {"https://in.example/"}, {}},
      {link("L", "OUT_APP_WEB_URL", "javascript:alert(1)"), {}, {}},
      {link("L", "OUT_APP_WEB_URL", "file:///etc/passwd"), {}, {}},
      {link("L", "OUT_APP_WEB_URL", "zevkaro-evil://run"), {}, {}},
      {link("L", "IN_APP_WEB_URL", "javascript:alert(1)"), {}, {"无法打开链接: javascript:alert(1)"}},
      {link("L", "COPY_TEXT", "CODE-1"), {}, {"已复制: CODE-1"}},
      {Json{{"title", "L"}, {"jump_type", "COPY_TEXT"}}, {}, {"已复制: "}},
      {link("L", "SMS", "https://x.example/"), {}, {}},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record.dump());
    h.fresh();
    Json links = menuLinks();
    links["me_menu"]["suffix_list"] = Json::array({c.record});
    setApp(h, Json::object(), links);
    h.runner().reply(runner::kClipboardPlugin, "setData", true);
    h.setUser(kUser);
    openUserTab(h);
    h.d().tap(Finder::text("L"));
    h.d().advance(std::chrono::milliseconds(10));
    EXPECT_EQ(h.openedLinks(), c.opened);
    EXPECT_EQ(h.toasts(), c.toasts);
  }
}

TEST(UserTab, TheBellShowsTheUnreadCount) {
  struct Case {
    std::optional<std::int64_t> count;
    const char* shown;  // null: the bell alone
  };
  const Case cases[] = {{-1, nullptr}, {0, nullptr}, {std::nullopt, nullptr}, {99, "99"}, {100, "99+"}};
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.count ? std::to_string(*c.count) : "null");
    h.fresh();
    setApp(h, allFlags(), menuLinks());
    h.setUnread(c.count);
    h.setUser(kUser);
    openUserTab(h);
    ASSERT_TRUE(h.d().exists(Finder::key("unread_bell")));
    EXPECT_EQ(h.d().exists(Finder::key("unread_badge")), c.shown != nullptr);
    if (c.shown) EXPECT_TRUE(h.d().exists(Finder::text(c.shown)));
  }
  // Reading messages lowers the count the bell shows on return.
  h.d().tap(Finder::key("unread_bell"));
  EXPECT_EQ(h.d().nav().topPath(), "/user/message");
  h.setUnread(3);
  h.d().back();
  EXPECT_TRUE(h.d().exists(Finder::text("3")));
  // Without the flag there is no bell.
  h.fresh();
  setApp(h, Json::object(), menuLinks());
  h.setUser(kUser);
  openUserTab(h);
  EXPECT_FALSE(h.d().exists(Finder::key("unread_bell")));
}

TEST(UserTab, APullFetchesNowTheRaceWhenThatFailsAndTheEndpointListLater) {
  ScreenHarness h;
  for (const bool fetched : {true, false}) {
    SCOPED_TRACE(fetched ? "the fetch answers" : "the fetch fails");
    h.fresh();
    setApp(h, allFlags(), menuLinks());
    h.setUser(kUser);
    openUserTab(h);
    h.fetchAnswer() = [fetched] { return fetched; };
    const auto before = h.dataUpdates().size();
    h.d().pullToRefresh(Finder::key("user_home_list"));
    ASSERT_EQ(h.dataUpdates().size(), before + 1);
    EXPECT_TRUE(h.dataUpdates().back()) << "fetched now, whatever the time since the last";
    EXPECT_EQ(h.races(), fetched ? 0 : 1) << "the endpoint race only after a failed fetch";
    h.d().advance(std::chrono::milliseconds(1299));
    EXPECT_EQ(h.apiUrlRefreshes(), 0);
    h.d().advance(std::chrono::milliseconds(1));
    EXPECT_EQ(h.apiUrlRefreshes(), 1);
  }
}

TEST(UserCard, MasksThePasswordUntilTappedAndKeepsTheChoiceAcrossARestart) {
  auto storage = std::make_shared<core::MemoryStorage>();
  auto start = [&](ScreenHarness& h) {
    h.fresh();
    asio::io_context io;
    core::runToEnd(io, core::Settings::init(storage));
    setApp(h, allFlags(), menuLinks());
    h.setUser(kUser);
    openUserTab(h);
  };
  ScreenHarness h;
  start(h);
  EXPECT_TRUE(h.d().exists(Finder::text("临时密码: ")));
  EXPECT_TRUE(h.d().exists(Finder::text("*******")));
  EXPECT_FALSE(h.d().exists(Finder::text("Tmp12345")));
  h.d().tap(Finder::key("user_info_password_line"));
  EXPECT_TRUE(h.d().exists(Finder::text("Tmp12345")));
  h.d().advance(std::chrono::milliseconds(10));
  start(h);  // a restart: the settings are read from the store again
  EXPECT_TRUE(h.d().exists(Finder::text("Tmp12345")));
  h.d().tap(Finder::key("user_info_password_line"));
  EXPECT_TRUE(h.d().exists(Finder::text("*******")));

  // Without a temporary password the line is the traffic cycle.
  Json own = kUser;
  own["password_raw"] = "";
  h.setUser(own);
  EXPECT_TRUE(h.d().exists(Finder::text("本周期已用 1 GB")));
  EXPECT_FALSE(h.d().exists(Finder::text("临时密码: ")));
  // The buy button opens the plan page; without the flag there is none.
  h.d().tap(Finder::text("购买套餐"));
  EXPECT_EQ(h.d().nav().topPath(), "/product/home");
  h.d().back();
  Json flags = allFlags();
  flags["global_entry_product"] = false;
  h.setUiFlags(flags);
  h.setUser(kUser);
  EXPECT_FALSE(h.d().exists(Finder::key("user_info_button")));
}

TEST(UserCard, LongPressCopiesTheEmailAndThePassword) {
  ScreenHarness h;
  setApp(h, allFlags(), menuLinks());
  h.setUser(kUser);
  openUserTab(h);
  h.runner().reply(runner::kClipboardPlugin, "setData", true);
  h.d().longPress(Finder::key("user_info_email"));
  h.d().tap(Finder::text("复制"));
  h.d().longPress(Finder::key("user_info_password"));
  h.d().tap(Finder::text("复制"));
  EXPECT_EQ(h.toasts(), (std::vector<std::string>{"已复制: demo@example.com", "已复制: Tmp12345"}));
}

}  // namespace
}  // namespace zvk::screens
