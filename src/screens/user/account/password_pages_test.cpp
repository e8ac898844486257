// The change-password and forgotten-password pages against the stand-in
// service: the rules that keep a request back, what goes out, the resend
// countdown, and that the new password signs in.
#include <gtest/gtest.h>

#include "screens/user/account/account_test_fixture.h"
#include "screens/user/account/forget_password_page.h"
#include "shell/global.h"

namespace zvk::screens::account {
namespace {

using ui::Finder;
using namespace std::chrono_literals;

class PasswordPagesTest : public testing::AccountScreensTest {
 protected:
  void signedIn(const std::string& email, const std::string& password) {
    const std::string token = accounts().add({.email = email, .password = password});
    api::Api::setUserToken(token);
    h.setUser(Json{{"email", email}});
  }
  std::string fieldText(const char* key) { return h.d().find(Finder::key(key)).prop<std::string>("text", ""); }
  bool signsIn(const std::string& email, const std::string& password) {
    return accounts().signIn(email, password).has_value();
  }
};

TEST_F(PasswordPagesTest, ChangingThePasswordKeepsBadInputBackAndSignsInWithTheNewOne) {
  struct Case {
    const char* what;
    const char* oldPassword;
    const char* newPassword;
    const char* shows;  // an error under a field, a toast or the dialog's title
    std::size_t requests;
  };
  const Case cases[] = {
      {"an old password under the rule", "Ab1", "Fresh123", "密码为6-24位", 0},
      {"a weak new one", "Old12345", "abcdefgh", "密码强度不够", 0},
      {"the same texts", "Old12345", "Old12345", "新旧密码不能相同", 0},
      {"a wrong old password", "Wrong123", "Fresh123", "原密码错误", 1},
      {"a good change", "Old12345", "Fresh 123", "已提交", 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    const std::string email = "change" + std::to_string(++n) + "@example.com";
    signedIn(email, "Old12345");
    h.open("/user/home");
    h.open("/user/account/change-password");
    EXPECT_TRUE(h.d().exists(Finder::text("当前账号: " + email)));
    h.d().type(Finder::key("old_password"), c.oldPassword);
    h.d().type(Finder::key("new_password"), c.newPassword);
    h.d().tap(Finder::key("change_password_submit"));
    if (c.requests) settleRequests("/user/account/change-password", c.requests);
    EXPECT_TRUE(h.d().exists(Finder::text(c.shows))) << h.d().dump();
    EXPECT_EQ(service_->countReceived("/user/account/change-password"), c.requests);
    // Whatever went wrong, the texts stay for another try.
    EXPECT_EQ(fieldText("old_password"), c.oldPassword);
  }
  // The last row went through: sent as typed, with the other devices signed out.
  EXPECT_EQ(lastParams("/user/account/change-password"),
            (Json{{"password_old", "Old12345"}, {"password_new", "Fresh 123"}, {"unbind_other_device", true}}));
  EXPECT_TRUE(signsIn("change5@example.com", "Fresh 123"));
  h.d().tap(Finder::text("返回我的"));
  EXPECT_EQ(h.d().nav().topPath(), "/user/home");

  // Unticked, the request says so.
  fresh();
  signedIn("change6@example.com", "Old12345");
  h.open("/user/account/change-password");
  h.d().tap(Finder::text("解绑其他设备"));
  h.d().type(Finder::key("old_password"), "Old12345");
  h.d().type(Finder::key("new_password"), "Fresh123");
  h.d().tap(Finder::key("change_password_submit"));
  settleRequests("/user/account/change-password", 1);
  EXPECT_EQ(lastParams("/user/account/change-password")["unbind_other_device"], false);
}

TEST_F(PasswordPagesTest, TheResendCountdownRunsIn995MsStepsAndARequestRestartsIt) {
  accounts().add({.email = "reset@example.com", .password = "Old12345"});
  h.open("/user/account/forget-password");
  h.d().type(Finder::key("forget_email"), "reset@example.com");
  // The first press on an unchecked address only checks it.
  h.d().tap(Finder::key("fetch_code"));
  settleOn(Finder::text("已注册"));
  EXPECT_EQ(service_->countReceived("/user/account/fetch-email-code"), 0u);
  h.d().tap(Finder::key("fetch_code"));
  settleOn(Finder::text("59秒后获取"));
  EXPECT_EQ(lastParams("/user/account/fetch-email-code"), (Json{{"email", "reset@example.com"}, {"scene", "RESET_PASSWORD"}}));
  h.d().advance(994ms);
  EXPECT_TRUE(h.d().exists(Finder::text("59秒后获取")));
  h.d().advance(1ms);
  EXPECT_TRUE(h.d().exists(Finder::text("58秒后获取")));
  h.d().advance(kCountdownStep * 57);
  EXPECT_TRUE(h.d().exists(Finder::text("1秒后获取")));
  h.d().advance(kCountdownStep);
  EXPECT_FALSE(h.d().exists(Finder::key("code_countdown")));
  h.d().tap(Finder::key("fetch_code"));
  settleOn(Finder::text("59秒后获取"));
  EXPECT_EQ(service_->countReceived("/user/account/fetch-email-code"), 2u);
  h.d().advance(kCountdownStep * 3);
  EXPECT_TRUE(h.d().exists(Finder::text("56秒后获取")));
}

TEST_F(PasswordPagesTest, AResetWithTheMailedCodeSignsInWithTheNewPassword) {
  accounts().add({.email = "forgot@example.com", .password = "Old12345"});
  h.open("/user/home");
  h.open("/user/account/forget-password");
  h.d().focus(Finder::key("forget_email"), true);
  h.d().type(Finder::key("forget_email"), "forgot@example.com");
  h.d().focus(Finder::key("forget_email"), false);
  settleOn(Finder::text("已注册"));
  h.d().tap(Finder::key("fetch_code"));
  settleOn(Finder::text("59秒后获取"));
  const auto code = accounts().lastCode("forgot@example.com");
  ASSERT_TRUE(code);

  // A wrong code: the service's toast, and the texts stay.
  h.d().type(Finder::key("forget_code"), "000000" == *code ? "111111" : "000000");
  h.d().type(Finder::key("forget_new_password"), "New 12345");
  h.d().tap(Finder::key("reset_submit"));
  settleRequests("/user/account/reset-password", 1);
  EXPECT_EQ(h.toasts().back(), "验证码错误或已过期");
  EXPECT_EQ(fieldText("forget_new_password"), "New 12345");

  h.d().type(Finder::key("forget_code"), *code);
  h.d().tap(Finder::key("reset_submit"));
  settleOn(Finder::text("请牢记新密码: New12345"));
  EXPECT_EQ(lastParams("/user/account/reset-password"),
            (Json{{"email", "forgot@example.com"}, {"code", *code}, {"password_new", "New12345"}}));
  EXPECT_TRUE(signsIn("forgot@example.com", "New12345"));
  h.d().tap(Finder::text("返回"));
  EXPECT_EQ(h.d().nav().topPath(), "/user/home");
}

TEST_F(PasswordPagesTest, TheResetButtonWaitsForSixCharactersInEachField) {
  h.open("/user/account/forget-password");
  const auto disabled = [&] { return h.d().find(Finder::key("reset_submit")).prop<bool>("disabled", false); };
  EXPECT_TRUE(disabled());
  h.d().type(Finder::key("forget_email"), "a@b.cn");
  h.d().type(Finder::key("forget_code"), "12a45b");
  EXPECT_TRUE(h.d().exists(Finder::text("验证码为6位数字")));
  h.d().type(Finder::key("forget_new_password"), "Abc123");
  EXPECT_FALSE(disabled()) << "a code of six characters that are not digits still leaves the button";
  h.d().type(Finder::key("forget_new_password"), "Abc12");
  EXPECT_TRUE(disabled());
}

}  // namespace
}  // namespace zvk::screens::account
