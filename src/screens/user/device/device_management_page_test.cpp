// The device page: how rows fall into groups and are named, which capacity
// links open, and against the stand-in service the changes and the reload
// after the purchase page.
#include <gtest/gtest.h>

#include "screens/user/account/account_test_fixture.h"
#include "screens/user/device/device_management_page.h"

namespace zvk::screens::device {
namespace {

using ui::Finder;

// Several rows qualify for more than one group, which pins the precedence: status 1 wins over the
// type (b1) and over is_current (b2), a subscription type wins over is_current (r2), and only then
// does is_current pick the current device (c1). The rest go to the others, and each group keeps
// the answer's order.
TEST(DeviceRows, FallIntoTheirGroupsInOrder) {
  const Json rows = Json::parse(R"([
    {"device_id": "b1", "status": 1, "device_type": 1},
    {"device_id": "b2", "status": 1, "is_current": 1},
    {"device_id": "r1", "device_type": 1},
    {"device_id": "r2", "device_type": 2, "is_current": 1},
    {"device_id": "o1", "is_current": 0},
    {"device_id": "o2", "is_current": "1"},
    {"device_id": "c1", "is_current": 1},
    {"device_id": "o3", "device_text": null, "time_last": "soon"}
  ])");
  std::vector<DeviceInfo> infos;
  for (const auto& r : rows) infos.push_back(DeviceInfo::fromJson(r));
  const DeviceGroups s = classifyDevices(infos);
  auto ids = [](const std::vector<DeviceInfo>& list) {
    std::vector<std::string> out;
    for (const auto& d : list) out.push_back(d.deviceId);
    return out;
  };
  EXPECT_EQ(ids(s.blacklistedDevices), (std::vector<std::string>{"b1", "b2"}));
  EXPECT_EQ(ids(s.rssDevices), (std::vector<std::string>{"r1", "r2"}));
  ASSERT_TRUE(s.currentDevice);
  EXPECT_EQ(s.currentDevice->deviceId, "c1");
  EXPECT_EQ(ids(s.otherDevices), (std::vector<std::string>{"o1", "o2", "o3"})) << "\"1\" as text counts as absent";
  // A null text and a time that is not a number fall back to empty and 0; the row itself is kept.
  EXPECT_EQ(s.otherDevices[2].deviceText, "");
  EXPECT_EQ(s.otherDevices[2].timeLast, 0);
}

// The same web line appears with types 0 and 1 because being lightweight depends on both. With two
// leading spaces the platform lookup no longer finds APP_WEB and answers WEBSITE_PC, as it does
// for a browser's line, yet the device still counts as lightweight: the two checks do not read the
// line alike.
TEST(DeviceRows, ArePlatformNamedByTheirLastSignIn) {
  struct Case {
    const char* line;
    const char* code;
    const char* shortName;
    int type;
    bool lightweight;
  };
  const Case cases[] = {
      {"APP_WEB_1.2", "APP_WEB", "网页", 0, true},      {"APP_WEB_1.2", "APP_WEB", "网页", 1, false},
      {"  APP_WEB_1.2", "WEBSITE_PC", "PC网页", 0, true}, {"APP_WINDOWS 10", "APP_WINDOWS", "Windows", 0, false},
      {"", "UNKNOWN", "未知", 0, false},                 {"Mozilla/5.0", "WEBSITE_PC", "PC网页", 0, false},
      {"SUBSCRIBER clash", "SUBSCRIBER", "订阅", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(DevicePlatform::getPlatformByUaLine(c.line), c.code);
    EXPECT_EQ(DevicePlatform::getPlatformShortName(c.line), c.shortName);
    const auto d = DeviceInfo::fromJson({{"device_last", c.line}, {"device_type", c.type}});
    EXPECT_EQ(d.isLightweightDevice(), c.lightweight);
  }
}

// Surrounding spaces are cut and a query is kept. Another scheme, a missing host, a user:password
// part or a value that is not text all give "", on which the view leaves out the purchase button.
TEST(DeviceCapacity, OpensOnlyAPlainWebLink) {
  const std::pair<Json, std::string> cases[] = {
      {" https://shop.example/devices ", "https://shop.example/devices"},
      {"http://shop.example/x?a=1", "http://shop.example/x?a=1"},
      {"javascript:alert(1)", ""},
      {"ftp://shop.example/devices", ""},
      {"https:///devices", ""},
      {"https://user:pw@shop.example/devices", ""},
      {42, ""},
      {nullptr, ""},
  };
  for (const auto& [link, url] : cases) {
    DeviceManagementState s;
    s.capacity = {{"purchase_url", link}};
    EXPECT_EQ(s.purchaseUrl(), url) << link.dump();
  }
}

class DevicePageTest : public account::testing::AccountScreensTest {
 protected:
  void signIn() {
    // Neither d1 nor d2 carries is_current, so the page opens without a current device and with
    // two others. d1 is tracked with one filled, one empty and one absent traffic text; b1 starts
    // out blacklisted.
    Json rows = Json::parse(R"([
      {"device_id": "d1", "device_last": "APP_WINDOWS 10", "device_text": "<b>办公室</b>", "flow_trackable": 1,
       "flow_24h_text": "1 GB", "flow_7d_text": "", "ip_last_district": "上海", "time_last_ago": "3 分钟前"},
      {"device_id": "d2", "device_last": "APP_ANDROID 14", "device_text": "手机", "time_last_ago": "1 天前"},
      {"device_id": "r1", "device_type": 1, "device_text": "路由器", "rss_url": "https://127.0.0.1:1/sub/r1"},
      {"device_id": "b1", "device_last": "APP_IOS", "device_text": "旧手机", "status": 1}
    ])");
    // The counter outlives a single test, so each sign-in within one process registers a different
    // email.
    static int n = 0;
    standins::Account a{.email = "devices" + std::to_string(++n) + "@example.com", .password = "Dev12345"};
    // Rows that leave out the type or the status get an explicit 0; values given above stay as
    // they are.
    for (auto& r : rows) {
      r["device_type"] = r.value("device_type", 0);
      r["status"] = r.value("status", 0);
      a.devices.push_back(r);
    }
    api::Api::setUserToken(accounts().add(std::move(a)));
  }
  void openPage() {
    h.open("/user/device-management");
    // A row's key exists only after the list has been drawn, so tests continue with the first
    // answer in place.
    settleOn(Finder::key("device_d1"));
  }
};

TEST_F(DevicePageTest, ShowsTheGroupsWithNamesAsTextAndKicksOutWithOrWithoutBan) {
  signIn();
  openPage();
  EXPECT_TRUE(h.d().exists(Finder::text("Windows<b>办公室</b>"))) << "a name holding markup is text";
  EXPECT_TRUE(h.d().exists(Finder::text("上海 · 3 分钟前")));
  EXPECT_TRUE(h.d().exists(Finder::text("其他设备(2)")));
  EXPECT_TRUE(h.d().exists(Finder::text("第三方设备(1)")));
  EXPECT_TRUE(h.d().exists(Finder::text("已拉黑设备(1)")));
  EXPECT_TRUE(h.d().exists(Finder::text("0B")) ) << "an empty tracked value";
  EXPECT_TRUE(h.d().exists(Finder::text("https://127.0.0.1:1/sub/r1")));

  struct Case {
    const char* what;
    const char* id;
    bool ban;
    const char* path;
    const char* others;
    const char* banned;
    std::vector<std::string> toasts;  // the service's message, then the page's own
  };
  // The cases share one page and build on each other, so their order matters: deleting d2 leaves
  // d1 among the others and b1 blacklisted (1 and 1), then banning d1 moves it across (0 and 2).
  const Case cases[] = {
      {"without ban: removed", "d2", false, "/user/device/delete", "其他设备(1)", "已拉黑设备(1)", {"删除成功", "删除完成"}},
      {"with ban: blacklisted", "d1", true, "/user/device/ban", "其他设备(0)", "已拉黑设备(2)", {"已踢出并禁止登录", "拉黑完成"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Forgets earlier requests, so the parameters read below belong to this case.
    service_->clearReceived();
    h.d().tap(Finder::key(std::string("kick_") + c.id));
    EXPECT_TRUE(h.d().exists(Finder::text("确定要踢出此设备吗？")));
    // Taps the label instead of the box; both run the same toggle.
    if (c.ban) h.d().tap(Finder::text("同时拉黑设备（设备将无法登录此账号）"));
    h.d().tap(Finder::text("确定"));
    // The number in the heading changes only with the new list, so the checks below see the
    // finished change.
    settleOn(Finder::text(c.others));
    EXPECT_EQ(lastParams(c.path), (Json{{"device_id", c.id}}));
    EXPECT_TRUE(h.d().exists(Finder::text(c.banned)));
    EXPECT_FALSE(h.d().exists(Finder::key("device_loading")));
    EXPECT_EQ(h.d().shownToasts(), (std::vector<ui::ShownToasts>{{"center", c.toasts}})) << "both toasts readable";
    // Gives the toasts time to go, since the next case compares everything shown.
    h.d().advance(std::chrono::seconds(2));
  }
  // With no others left, their card shows its empty text and the button for kicking out all of
  // them is gone.
  EXPECT_TRUE(h.d().exists(Finder::text("— 暂无 —")));
  EXPECT_FALSE(h.d().exists(Finder::key("kick_all")));
}

TEST_F(DevicePageTest, BackFromThePurchasePageReloadsOnce) {
  signIn();
  openPage();
  EXPECT_EQ(service_->countReceived("/user/device/list"), 1u);
  h.d().tap(Finder::key("expand_devices"));
  settle([&] { return !h.openedLinks().empty(); }, "the purchase page");
  EXPECT_EQ(h.openedLinks(), std::vector<std::string>{service_->tlsRoot() + "/shop/devices"});
  // Two returns to the foreground in a row: the first uses up the wait for the purchase, the
  // second must not load again. The total is 2, one request from opening the page and one from the
  // reload.
  h.d().runtime().setAppLifecycle("resumed");
  h.d().runtime().setAppLifecycle("resumed");
  settleRequests("/user/device/list", 2);
  EXPECT_EQ(service_->countReceived("/user/device/list"), 2u);
}

TEST_F(DevicePageTest, AddsAndRenamesASubscriptionDeviceByTheTrimmedName) {
  signIn();
  openPage();
  h.d().tap(Finder::key("add_rss"));
  // A name of spaces is refused and the sheet stays open, so the next name goes into the same
  // field.
  h.d().type(Finder::key("device_name"), "   ");
  h.d().tap(Finder::key("device_name_ok"));
  EXPECT_EQ(h.toasts().back(), "请填写设备名称");
  h.d().type(Finder::key("device_name"), "  客厅 ");
  // The counter shows the trimmed name in characters, not bytes: two here, although the field also
  // holds three spaces.
  EXPECT_TRUE(h.d().exists(Finder::text("2/20")));
  h.d().tap(Finder::key("device_name_ok"));
  settleOn(Finder::text("第三方设备(2)"));
  EXPECT_EQ(lastParams("/user/device/rss-add"), (Json{{"name", "客厅"}}));
  EXPECT_EQ(h.toasts().back(), "添加完成");

  h.d().tap(Finder::key("rename_r1"));
  EXPECT_EQ(h.d().find(Finder::key("device_name")).prop<std::string>("text", ""), "路由器");
  h.d().type(Finder::key("device_name"), "书房路由");
  h.d().tap(Finder::key("device_name_ok"));
  settleOn(Finder::text("书房路由"));
  EXPECT_EQ(lastParams("/user/device/rename"), (Json{{"device_id", "r1"}, {"name", "书房路由"}}));
}

}  // namespace
}  // namespace zvk::screens::device
