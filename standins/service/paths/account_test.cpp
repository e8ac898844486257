// The account paths: the daily check-in, sign-up and sign-in, binding, the
// passwords, the devices and the traffic records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "core/crypto/digest.h"
#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

using testing::call;

// The cases share one DemoApi and run in order. The empty token and the demo token stand for the
// same account, so the first row's check-in is what makes the second row a repeat that is refused.
// The stingy account has its own mark, so its first check-in of the day still succeeds.
TEST(AccountPaths, CheckInOncePerDayWithOrWithoutAReward) {
  DemoApi api;
  const auto stingy = api.accounts().add({.email = "stingy@example.com", .checkInRewards = false});
  struct Case {
    std::string token;
    int code;
    std::string message;
    // Compared only when the code is 0. A rewarded check-in adds one day, 2592000 + 86400 =
    // 2678400 seconds; without a reward the default 2592000 stays.
    std::int64_t vipAfter;
  };
  const Case cases[] = {
      {"", 0, "签到成功，获得 1 天会员时长", 2592000 + 86400},
      {api.demoToken(), 40001, "今天已签到，明天再来吧~", 2592000 + 86400},
      {stingy, 0, "签到成功，很遗憾本次没获得奖励，明天再来试试", 2592000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const Json answer = call(api, "POST", "/user/activity/check-in", {}, c.token);
    EXPECT_EQ(answer["code"], c.code);
    EXPECT_EQ(answer["message"], c.message);
    if (c.code == 0) {
      EXPECT_EQ(answer["data"]["user_data"]["is_checked_in"], true) << "the whole app data";
      EXPECT_EQ(answer["data"]["user_data"]["vip_time_seconds"], c.vipAfter);
    }
    // Read back after every case, the refused one too: a second check-in must not clear the mark
    // the first one set.
    EXPECT_EQ(call(api, "GET", "/user/app", {}, c.token)["data"]["user_data"]["is_checked_in"], true);
  }
}

}  // namespace
}  // namespace zvk::standins

namespace zvk::standins {
namespace {

using testing::body;
using testing::call;

// Builds a POST that carries the client's raw device id in its header. The body's "device_id" is a
// separate value that a caller adds to params itself. An empty token makes it the demo account's
// request.
InnerRequest fromDevice(std::string path, Json params, std::string deviceId, std::string token = "") {
  auto r = testing::request("POST", std::move(path), std::move(params), std::move(token));
  r.headers["X-Client-Device-Id"] = std::move(deviceId);
  return r;
}

// One long story on a single DemoApi: each block relies on the accounts, password and device rows
// the blocks before it left behind, so steps cannot be reordered or run alone.
TEST(AccountPaths, RegisterSignInBindAndPasswords) {
  DemoApi api;
  const auto post = [&](const char* path, Json params, std::string token = "") {
    return call(api, "POST", path, std::move(params), std::move(token));
  };
  // The existence check and registration.
  struct Check {
    Json address;
    int code;
    Json registered;
  };
  // A mobile number goes in the same "email" parameter as an address. The two valid unknown ones
  // must still be unregistered here, because the registrations further down create them. The 40031
  // rows hold nullptr, since "is_registed" is read only on code 0.
  const Check checks[] = {{"demo@example.com", 0, true}, {"new@example.com", 0, false}, {"13800000000", 0, false},
                          {"not an address", 40031, nullptr}, {"", 40031, nullptr}};
  for (const auto& c : checks) {
    const Json answer = post("/user/account/check-is-registed", {{"email", c.address}, {"scene", "REGISTER_OR_LOGIN"}});
    EXPECT_EQ(answer["code"], c.code) << c.address;
    if (c.code == 0) {
      EXPECT_EQ(answer["data"]["is_registed"], c.registered) << c.address;
    }
  }
  EXPECT_EQ(post("/user/account/check-is-registed", {{"email", "new@example.com"}})["code"], 40030) << "no scene";
  EXPECT_EQ(post("/user/account/check-is-registed", {{"email", "new@example.com"}, {"scene", "REGISTER_OR_LOGIN"}})
                ["data"]["parsed_invite_code"], "ZVKDEMO");

  struct Registration {
    Json params;
    int code;
  };
  const Registration registrations[] = {
      {{{"email", "demo@example.com"}, {"password", "Abc12345"}, {"invite_code", ""}}, 50003},
      {{{"email", "new@example.com"}, {"password", "Ab1"}, {"invite_code", ""}}, 40032},
      {{{"email", "new@example.com"}, {"password", "Abc12345"}, {"invite_code", "NOSUCH"}}, 40033},
      {{{"email", "new@example.com"}, {"password", "Abc12345"}, {"invite_code", "ZVKDEMO"}}, 0},
      {{{"email", "13800000000"}, {"password", "Mobile123"}, {"invite_code", ""}}, 0},
      {{{"email", "new@example.com"}, {"password", "Other123"}, {"invite_code", ""}}, 50003},
  };
  for (const auto& r : registrations) {
    EXPECT_EQ(post("/user/account/regist", r.params)["code"], r.code) << r.params.dump();
  }
  // The number is sent as a text, as it was registered: signIn compares JSON values, where a
  // number never matches a text.
  const Json mobile = post("/user/account/login", {{"email", "13800000000"}, {"password", "Mobile123"}});
  EXPECT_EQ(mobile["data"]["user_data"]["email"], "13800000000");
  EXPECT_EQ(mobile["data"]["user_data"]["password_raw"], "") << "an account with a password of its own";
  const std::string token = post("/user/account/login", {{"email", "new@example.com"}, {"password", "Abc12345"}})
                                ["data"]["user_data"]["token"];
  // The device checks below compare this account with the demo account, and would mean nothing if
  // both tokens were the same.
  EXPECT_NE(token, api.demoToken());

  // Binding from the temporary account moves this device over; a banned device cannot sign in.
  EXPECT_EQ(body(api.handle(fromDevice("/user/account/login",
                                       {{"email", "new@example.com"}, {"password", "Abc12345"}, {"device_id", "dev-1"}},
                                       "dev-1")))["code"], 0);
  // The lambda's deduced return type drops the reference into the temporary answer, so each call
  // gives its own copy of the rows, fetched anew. That copy lives through the loop in hasRow.
  const auto rows = [&](const std::string& t) { return call(api, "GET", "/user/device/list", {}, t)["data"]["rows"]; };
  const auto hasRow = [&](const std::string& t, const std::string& id) {
    for (const auto& d : rows(t))
      if (d["device_id"] == id) return true;
    return false;
  };
  // The device list names a device by the hex MD5 of the id its client sends, so "dev-1" has to be
  // digested before it can be looked up or banned.
  const std::string dev1 = core::crypto::toHex(core::crypto::md5("dev-1"));
  EXPECT_TRUE(hasRow(token, dev1));
  EXPECT_FALSE(hasRow(api.demoToken(), dev1));
  // Sent from dev-2 with the new account's token, so the device being banned is not the one
  // asking. The sign-in after it has the right password and is refused with 20002 for its device
  // alone.
  EXPECT_EQ(body(api.handle(fromDevice("/user/device/ban", {{"device_id", dev1}}, "dev-2", token)))["code"], 0);
  EXPECT_EQ(body(api.handle(fromDevice("/user/account/login", {{"email", "new@example.com"}, {"password", "Abc12345"}},
                                       "dev-1")))["code"], 20002);

  // Changing and resetting the password.
  struct Change {
    Json params;
    int code;
  };
  // The first two rows must leave the password as it was: the third gives "Abc12345" as the old
  // one and would get 40034 if a refused change had taken effect.
  const Change changes[] = {
      {{{"password_old", "wrong123"}, {"password_new", "Newer123"}, {"unbind_other_device", false}}, 40034},
      {{{"password_old", "Abc12345"}, {"password_new", "short"}, {"unbind_other_device", false}}, 40032},
      {{{"password_old", "Abc12345"}, {"password_new", "Newer123"}, {"unbind_other_device", true}}, 0},
  };
  for (const auto& c : changes) {
    EXPECT_EQ(post("/user/account/change-password", c.params, token)["code"], c.code) << c.params.dump();
  }
  // The parameters that have just succeeded, now without a token. Here a missing token is not
  // answered as the demo account's request but refused with 40100, before the passwords could
  // matter.
  EXPECT_EQ(post("/user/account/change-password", changes[2].params)["code"], 40100) << "signed out";
  EXPECT_EQ(post("/user/account/login", {{"email", "new@example.com"}, {"password", "Newer123"}})["code"], 0);

  EXPECT_EQ(post("/user/account/fetch-email-code", {{"email", "nobody@example.com"}, {"scene", "RESET_PASSWORD"}})["code"], 40035);
  EXPECT_EQ(post("/user/account/fetch-email-code", {{"email", "new@example.com"}, {"scene", "RESET_PASSWORD"}})["code"], 0);
  const std::string code = call(api, "GET", "/standin/email-code", {{"email", "new@example.com"}})["data"]["code"];
  EXPECT_EQ(code, api.accounts().lastCode("new@example.com"));
  const auto reset = [&](const std::string& c) {
    return post("/user/account/reset-password", {{"email", "new@example.com"}, {"code", c}, {"password_new", "Reset1234"}});
  };
  // Picks a code sure to be wrong: "000000", or "111111" if the real one happens to be "000000".
  // The success on the next line also shows that a wrong try does not use up the real code.
  EXPECT_EQ(reset(code == "000000" ? "111111" : "000000")["code"], 40036);
  EXPECT_EQ(reset(code)["code"], 0);
  EXPECT_EQ(reset(code)["code"], 40036) << "a code works once";
  EXPECT_EQ(post("/user/account/login", {{"email", "new@example.com"}, {"password", "Reset1234"}})["code"], 0);
}

// One account model behind every answer: the card's device count is the
// device list's, binding is offered only to the temporary demo account, and a
// new account has no check-ins, invitations or bills.
TEST(AccountPaths, EveryAnswerTellsOfTheSameAccountAndANewOneStartsEmpty) {
  DemoApi api;
  const Json registered = body(api.handle(fromDevice(
      "/user/account/regist", {{"email", "new@example.com"}, {"password", "Abc12345"}, {"invite_code", ""}, {"device_id", "pc"}},
      "pc")));
  // Stops the test here on a refusal, since everything below needs the token from this answer.
  ASSERT_EQ(registered["code"], 0) << registered.dump();
  const std::string fresh = registered["data"]["user_data"]["token"];
  struct Case {
    const char* who;
    std::string token;
    bool temporary;
    bool history;
  };
  for (const auto& c : {Case{"the demo account", api.demoToken(), true, true}, Case{"a new account", fresh, false, false}}) {
    SCOPED_TRACE(c.who);
    const Json app = call(api, "GET", "/user/app", {}, c.token)["data"];
    const Json devices = call(api, "GET", "/user/device/list", {}, c.token)["data"];
    // The card carries a finished text and the list a number, so the text is rebuilt from the
    // number: a "used" of 1 must read "1 台在线".
    EXPECT_EQ(app["user_data"]["hint_text_device"], std::to_string(devices["summary"]["used"].get<int>()) + " 台在线");
    EXPECT_EQ(app["ui_visible_data"]["mine_entry_account_bind"], c.temporary);
    const Json bills = call(api, "GET", "/user/bill/list", {{"offset", "0"}, {"limit", "20"}}, c.token)["data"];
    // Comparing with !c.history tests both directions: the new account must have a total of 0 and
    // the demo account must not.
    EXPECT_EQ(bills["total"] == 0, !c.history);
    EXPECT_EQ(bills["rows"].empty(), !c.history);
    // The new account needs both texts at zero. For the demo account the check only asks that they
    // are not both zero, so one of them alone at zero would still pass.
    EXPECT_EQ(bills["summary"]["text_count_check_in"] == "0 天" && bills["summary"]["text_count_invite"] == "0 人",
              !c.history);
  }
  EXPECT_EQ(call(api, "GET", "/user/device/list", {}, fresh)["data"]["summary"]["used"], 1) << "the device it registered from";
}

TEST(AccountPaths, DevicesAndTheirSixChanges) {
  DemoApi api;
  api.setRoots("http://127.0.0.1:1001", "https://127.0.0.1:1002");
  // fromDevice builds a POST, so the method is set afterwards to let GET use the same helper.
  // Every request comes from "this-pc" without a token, and so acts on the demo account.
  const auto send = [&](const char* method, const char* path, Json params) {
    auto r = fromDevice(path, std::move(params), "this-pc");
    r.method = method;
    return body(api.handle(r));
  };
  const Json list = send("GET", "/user/device/list", Json::object())["data"];
  EXPECT_EQ(list["capacity"]["purchase_url"], "https://127.0.0.1:1002/shop/devices");
  for (const char* key : {"used", "max", "rss"}) EXPECT_TRUE(list["summary"][key].is_number()) << key;
  EXPECT_GT(list["shared_flow"]["flow_30d"], 0);
  const std::string own = core::crypto::toHex(core::crypto::md5("this-pc"));
  std::map<std::string, Json> byId;
  for (const auto& d : list["rows"]) byId[d["device_id"]] = d;
  // The list must hold a row for the device that asks. If it were absent, operator[] would insert
  // a null entry and the comparison would fail.
  EXPECT_EQ(byId[own]["is_current"], 1);
  std::set<int> types;
  for (const auto& [id, d] : byId) types.insert(d["device_type"].get<int>());
  EXPECT_EQ(types, (std::set<int>{0, 1, 2}));

  const auto countRows = [](const Json& answer, const std::function<bool(const Json&)>& test) {
    return std::count_if(answer["data"]["rows"].begin(), answer["data"]["rows"].end(), test);
  };
  // Leaves out the asking device, which has to survive ban-all and delete-all; its row is checked
  // separately below.
  const auto active = [&](const Json& d) { return d["device_type"] == 0 && d["status"] != 1 && d["device_id"] != own; };
  const auto banned = [](const Json& d) { return d["status"] == 1; };
  struct Change {
    const char* path;
    Json params;
    int code;
  };
  // The rows run in order on one device list. ban-all refuses "from_status" 1, the status the
  // banned test looks for, and accepts the other value even as a text. delete-all with 1 then
  // removes the banned rows, including those ban-all has just made, which is why both counts end
  // at 0.
  const Change changes[] = {
      {"/user/device/rename", {{"device_id", own}, {"name", "新名字"}}, 0},
      {"/user/device/rename", {{"device_id", "nope"}, {"name", "x"}}, 40050},
      {"/user/device/rss-add", {{"name", "路由器 2"}}, 0},
      {"/user/device/delete", {{"device_id", "e7f5a6b8c9d00b1c2d3e4f5061728394"}}, 0},
      {"/user/device/ban", {{"device_id", "d6e4f5a7b8c90a1b2c3d4e5f60718293"}}, 0},
      {"/user/device/ban-all", {{"from_status", 1}}, 40052},
      {"/user/device/ban-all", {{"from_status", "2"}}, 0},
      {"/user/device/delete-all", {{"from_status", 1}}, 0},
  };
  // Keeps the latest answer for the counts after the loop. The table must therefore end with a
  // change that succeeds, because only those answers are required to have "rows".
  Json last;
  for (const auto& c : changes) {
    last = send("POST", c.path, c.params);
    EXPECT_EQ(last["code"], c.code) << c.path << " " << c.params.dump();
    if (c.code == 0) {
      EXPECT_TRUE(last["data"].contains("rows")) << "every change answers the list";
    }
  }
  EXPECT_EQ(countRows(last, active), 0);
  EXPECT_EQ(countRows(last, banned), 0);
  EXPECT_EQ(countRows(last, [&](const Json& d) { return d["device_id"] == own && d["device_text"] == "新名字"; }), 1);
  // The name is compared first, so "rss_url" is read only from the row that rss-add made; other
  // rows need not have that key.
  EXPECT_EQ(countRows(last, [](const Json& d) {
              return d["device_text"] == "路由器 2" && d["rss_url"].get<std::string>().starts_with("https://127.0.0.1:1002/sub/");
            }), 1);

  const Json traffic = call(api, "GET", "/user/flow/get-overall-record")["data"];
  EXPECT_FALSE(traffic["hint_text"].get<std::string>().empty());
  // An assertion that stops the test, since the next line indexes the first day.
  ASSERT_EQ(traffic["daily_data"].size(), 7u);
  for (const char* key : {"date_time", "flow_GB", "node_name"}) EXPECT_TRUE(traffic["daily_data"][0]["top_list"][0].contains(key));
}

}  // namespace
}  // namespace zvk::standins
