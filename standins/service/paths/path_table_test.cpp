// The service's path table: unknown paths and methods, today's paths as they
// answer, and accounts that each answer for their own token.
#include <gtest/gtest.h>

#include "service/demo_api.h"
#include "service/paths/path_table.h"
#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

using testing::body;
using testing::request;

TEST(PathTable, UnknownPathsAndMethodsAreNotFoundAndPathsAreServedOnce) {
  const DemoApi api;
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  // Paths must match exactly: the empty path and "/user/app/" with its trailing slash are not
  // found. A known path with an unserved method gets the same 404, as GET on the login path shows.
  // The table's own refusal is 404, so the 405 stands for a path that is served but turns GET
  // away.
  const Case cases[] = {
      {"GET", "/user/no-such-path", 404}, {"GET", "", 404},           {"GET", "/user/app/", 404},
      {"GET", "/user/account/login", 404}, {"GET", "/user/client-log", 404}, {"GET", "/generate_204", 204},
      {"GET", "/user/app", 200},           {"POST", "/echo", 200},         {"GET", "feedback/upload-result", 405},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path);
    const auto answer = api.handle(request(c.method, c.path));
    EXPECT_EQ(answer.status, c.status);
    if (c.status == 404) {
      EXPECT_EQ(body(answer), (Json{{"code", 404}, {"message", "接口不存在"}, {"data", nullptr}}));
    }
  }
  EXPECT_EQ(body(api.handle(request("POST", "/echo", {{"a", 1}})))["data"]["params"], (Json{{"a", 1}}));

  PathTable table;
  // A POST handler and an any-method handler can share "/x", because the method is part of the key
  // and "" is a key of its own. Only the second POST handler collides and throws.
  table.add("POST", "/x", [](const InnerRequest&) { return InnerAnswer{}; });
  table.add("/x", [](const InnerRequest&) { return InnerAnswer{}; });
  EXPECT_THROW(table.add("POST", "/x", [](const InnerRequest&) { return InnerAnswer{}; }), std::logic_error);
}

TEST(PathTable, EachTokenAnswersForItsOwnAccount) {
  DemoApi api;
  // The extra "vip_level" sets this account apart from the demo user, who has none.
  const auto other = api.accounts().add({.email = "second@example.com", .password = "pw-2", .fields = {{"vip_level", 2}}});
  auto user = [&](const std::string& path, const std::string& token) {
    // The account's own fields; the screens' texts follow them.
    Json user = body(api.handle(request("GET", path, Json::object(), token)))["data"]["user_data"];
    Json own = Json::object();
    // Picks out the account's own fields so the result can be compared as a whole. "vip_level" is
    // copied only when present; if it turned up for the demo user, the comparison below would
    // fail.
    for (const char* key : {"user_id", "email", "token", "vip_time_seconds"}) own[key] = user[key];
    if (user.contains("vip_level")) own["vip_level"] = user["vip_level"];
    return own;
  };
  // Both paths must find the account by token in the same way.
  for (const char* path : {"/user/app", "/user/account/renew"}) {
    SCOPED_TRACE(path);
    // No token or one never issued: the demo user, as before anyone signs in.
    for (const std::string& token : {std::string(), std::string("not-issued"), api.demoToken()}) {
      EXPECT_EQ(user(path, token), (Json{{"user_id", 10001}, {"email", "demo@example.com"}, {"token", api.demoToken()},
                                         {"vip_time_seconds", 2592000}}));
    }
    const Json second = user(path, other);
    EXPECT_EQ(second["email"], "second@example.com");
    EXPECT_EQ(second["token"], other);
    // Ids are given in order: the demo user has 10001, the next account 10002.
    EXPECT_EQ(second["user_id"], 10002);
    EXPECT_EQ(second["vip_level"], 2);
  }
  // The change is made in the stored account, so the next request already shows 60 seconds.
  EXPECT_TRUE(api.accounts().update(other, [](Account& a) { a.vipTimeSeconds = 60; }));
  EXPECT_EQ(user("/user/app", other)["vip_time_seconds"], 60);
  // An update with an unknown token changes nothing and returns false, whereas the requests above
  // fall back to the demo user for such a token.
  EXPECT_FALSE(api.accounts().update("not-issued", [](Account&) {}));
  // An e-mail address can belong to one account only, as sign-in looks accounts up by it.
  EXPECT_THROW(api.accounts().add({.email = "second@example.com"}), std::invalid_argument);

  // Sign-in finds the account by e-mail and password, the demo login included.
  auto login = [&](Json email, Json password) {
    return body(api.handle(request("POST", "/user/account/login", {{"email", email}, {"password", password}})));
  };
  EXPECT_EQ(login("demo@example.com", api.demoPassword())["data"]["user_data"]["token"], api.demoToken());
  EXPECT_EQ(login("second@example.com", "pw-2")["data"]["user_data"]["token"], other);
  // The first two pairs swap the passwords, so each is valid but for the other account; the last
  // two pass null. All four must get the same answer, which does not tell whether the e-mail or
  // the password was wrong.
  for (const auto& [email, password] : {std::pair<Json, Json>{"second@example.com", api.demoPassword()},
                                        {"demo@example.com", "pw-2"}, {"demo@example.com", nullptr}, {nullptr, nullptr}}) {
    EXPECT_EQ(login(email, password), (Json{{"code", 20001}, {"message", "账号或密码错误"}, {"data", nullptr}}));
  }
}

}  // namespace
}  // namespace zvk::standins
