// The sign-in and registration form on the bind and switch pages against the
// stand-in service: its looks, what it sends, what a success changes, and what
// a refusal or a closed page leaves alone.
#include <gtest/gtest.h>

#include "api/account/account_sign_in.h"
#include "core/util/json_fields.h"
#include "screens/user/account/account_pieces.h"
#include "screens/user/account/account_test_fixture.h"
#include "shell/global.h"

namespace zvk::screens::account {
namespace {

using State = appdata::ProxyConnectionState;
using ui::Finder;

// Adds the form's steps to the shared account fixture. The tests reach the form by element keys
// and shown texts, and check the outcome by what the service received and what the stored user has
// become.
class RegFormTest : public testing::AccountScreensTest {
 protected:
  // Home is opened first so that the form's page has one beneath it: closing the form then lands
  // on /user/home, which the sign-in test checks.
  void openForm(const std::string& path = "/user/account/switch") {
    h.open("/user/home");
    h.open(path);
  }
  // Types the address and leaves the field: the existence check starts.
  void enterAddress(const std::string& address) {
    h.d().focus(Finder::key("reg_email"), true);
    h.d().type(Finder::key("reg_email"), address);
    h.d().focus(Finder::key("reg_email"), false);
  }
  // Waits until the mark shows, so the steps after it work on the form the check has settled on,
  // not on the neutral one.
  void checkAddress(const std::string& address, const char* mark) {
    enterAddress(address);
    settleOn(Finder::text(mark));
  }
  // Puts the account straight into the service, so no registration request is added to the counts
  // a test reads.
  void addAccount(const std::string& email, const std::string& password) {
    accounts().add({.email = email, .password = password});
  }
  std::string currentEmail() const {
    // value() returns a temporary, whose life the const reference extends to the end of the
    // function. A missing or non-object user gives "", which the tests read as no current account.
    const auto& user = shell::Global::localData.value("user", Json::object());
    return user.is_object() ? user.value("email", "") : "";
  }
};

TEST_F(RegFormTest, TheCheckTurnsTheFormIntoSignInOrRegistration) {
  addAccount("known@example.com", "Known123");
  struct Case {
    const char* what;
    const char* address;
    const char* mark;  // what the check shows
    const char* button;
    bool invite;
  };
  const Case cases[] = {
      {"known: sign-in", " known@example .com", "已注册", "登录", false},
      {"unknown: registration with the invitation", "new1@example.com", "未注册", "注册", true},
      {"a mobile number", "13900000001", "未注册", "注册", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a clean form and clean request counts, yet the account added before the loop
    // has to outlast this call, or the first case would find its address unregistered.
    fresh();
    openForm();
    EXPECT_TRUE(h.d().exists(Finder::text("登录或注册")));
    EXPECT_FALSE(h.d().exists(Finder::key("reg_invite")));
    checkAddress(c.address, c.mark);
    EXPECT_TRUE(h.d().exists(Finder::text(c.button)));
    EXPECT_EQ(h.d().exists(Finder::key("reg_invite")), c.invite);
    // The request carries the compacted address, though the field was given the text with its
    // blanks.
    EXPECT_EQ(lastParams("/user/account/check-is-registed"),
              (Json{{"email", api::compactAddress(c.address)}, {"scene", "REGISTER_OR_LOGIN"}}));
    // Editing the address returns to the neutral look.
    h.d().type(Finder::key("reg_email"), std::string(c.address) + "x");
    EXPECT_TRUE(h.d().exists(Finder::text("登录或注册")));
    EXPECT_FALSE(h.d().exists(Finder::text(c.mark)));
  }

  // While the check runs: its mark, and a press sends nothing.
  fresh();
  // The delay keeps the check running long enough to see its mark; a quick answer could replace it
  // before the next lines look.
  service_->setFault("/user/account/check-is-registed", *standins::Fault::parse("slow:400"));
  openForm();
  // With a password already typed, an empty one cannot be the reason the button is disabled below.
  h.d().type(Finder::key("reg_password"), "Known123");
  enterAddress("known@example.com");
  EXPECT_TRUE(h.d().exists(Finder::text("检查中")));
  EXPECT_TRUE(h.d().find(Finder::key("reg_submit")).prop<bool>("disabled", false));
  settleOn(Finder::text("已注册"));
  EXPECT_EQ(service_->countReceived("/user/account/login"), 0u);
  EXPECT_EQ(service_->countReceived("/user/account/check-is-registed"), 1u);

  // Leaving an empty field checks nothing and shows no error.
  fresh();
  openForm();
  // Two blanks count as an empty address, so this covers more than an untouched field.
  enterAddress("  ");
  EXPECT_FALSE(h.d().exists(Finder::key("reg_email_error")));
  EXPECT_EQ(service_->countReceived("/user/account/check-is-registed"), 0u);
}

TEST_F(RegFormTest, OnlyTheValueTrueMeansRegistered) {
  // The number 1, the string "true", a missing member and a null document all count as not
  // registered; only the JSON boolean true passes.
  const std::pair<Json, bool> cases[] = {{Json{{"is_registed", true}}, true}, {Json{{"is_registed", false}}, false},
                                         {Json{{"is_registed", 1}}, false},   {Json{{"is_registed", "true"}}, false},
                                         {Json::object(), false},             {Json(), false}};
  for (const auto& [data, registered] : cases) EXPECT_EQ(core::field::isTrue(data, "is_registed"), registered) << data.dump();
}

TEST_F(RegFormTest, TheInvitationIsFilledOnlyIntoAnEmptyField) {
  openForm();
  checkAddress("fresh@example.com", "未注册");
  // Nothing was typed here, so this text is the code the form filled in by itself.
  EXPECT_EQ(h.d().find(Finder::key("reg_invite")).prop<std::string>("text", ""), "ZVKDEMO");
  h.d().type(Finder::key("reg_invite"), "ABCDEFG");
  // Another address hides the field; its text stays and the next check leaves it.
  h.d().type(Finder::key("reg_email"), "fresh2@example.com");
  EXPECT_FALSE(h.d().exists(Finder::key("reg_invite")));
  // The address is already typed, so passing the focus through the field is enough to start the
  // second check.
  h.d().focus(Finder::key("reg_email"), true);
  h.d().focus(Finder::key("reg_email"), false);
  settleOn(Finder::text("未注册"));
  EXPECT_EQ(h.d().find(Finder::key("reg_invite")).prop<std::string>("text", ""), "ABCDEFG");
}

TEST_F(RegFormTest, ASignInSendsTheTextsBecomesTheAccountAndStopsARunningConnection) {
  addAccount("second@example.com", "Abc 12345");
  struct Case {
    const char* what;
    const char* path;
    State state;
    bool deviceId;
    std::vector<std::string> calls;
    bool toast;
  };
  // The connection's state picks the stop call: connected gives "stop:account-auto", reloading
  // gives "stop:account", disconnected gives none and no toast. The bind case differs from the
  // connected switch case in the button's label and the device id.
  const Case cases[] = {
      {"switch, disconnected", "/user/account/switch", State::disconnected, false, {}, false},
      {"switch, connected", "/user/account/switch", State::connected, false, {"stop:account-auto"}, true},
      {"switch, reloading", "/user/account/switch", State::backgroundReload, false, {"stop:account"}, true},
      {"bind, connected", "/user/account/bind", State::connected, true, {"stop:account-auto"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fresh();
    openForm(c.path);
    // Set before the sign-in goes out, because its success looks at the state to decide whether
    // and how to stop.
    h.setConnection(c.state);
    checkAddress(" second @example.com", "已注册");
    EXPECT_TRUE(h.d().exists(Finder::text(c.deviceId ? "登录后绑定" : "登录")));
    h.d().type(Finder::key("reg_password"), "Abc 12345");
    h.d().tap(Finder::key("reg_submit"));
    settleOn(Finder::text("当前账号: second@example.com"));
    // Not const on purpose: operator[] on a missing key then adds a null and the comparison fails
    // cleanly, while on a const Json it would be undefined.
    Json sent = lastParams("/user/account/login");
    EXPECT_EQ(sent["email"], "second@example.com");
    EXPECT_EQ(sent["password"], "Abc 12345") << "a password keeps its blanks";
    EXPECT_EQ(sent["invite_code"], "");
    EXPECT_EQ(sent.contains("device_id"), c.deviceId);
    EXPECT_EQ(currentEmail(), "second@example.com");
    // Compares the whole list, so an extra or repeated stop fails as well as a missing one.
    EXPECT_EQ(h.calls(), c.calls);
    // The empty check has to come first, as back() on an empty vector is undefined.
    const bool toasted = !h.toasts().empty() && h.toasts().back() == "当前账号已切换，请重新连接VPN";
    EXPECT_EQ(toasted, c.toast);
    h.d().tap(Finder::text("返回我的"));
    EXPECT_EQ(h.d().nav().topPath(), "/user/home");
  }
}

TEST_F(RegFormTest, ARegistrationOfAKnownAddressSignsInOnceAndASignInRefusedSoEnds) {
  openForm();
  checkAddress("late@example.com", "未注册");
  // Someone registers the address meanwhile.
  addAccount("late@example.com", "Late1234");
  h.d().type(Finder::key("reg_password"), "Late1234");
  h.d().tap(Finder::key("reg_submit"));
  settleOn(Finder::text("当前账号: late@example.com"));
  // One of each: the refused registration is followed by a single sign-in with the same texts,
  // which the user need not start.
  EXPECT_EQ(service_->countReceived("/user/account/regist"), 1u);
  EXPECT_EQ(service_->countReceived("/user/account/login"), 1u);
  EXPECT_EQ(currentEmail(), "late@example.com");

  // A sign-in answered 50003 goes out once and ends with the server's toast.
  fresh();
  addAccount("loop@example.com", "Loop1234");
  // The fault sits on the login path alone, so the address check still answers normally and the
  // form becomes a sign-in.
  service_->setFault("/user/account/login", *standins::Fault::parse("code:50003"));
  openForm();
  checkAddress("loop@example.com", "已注册");
  h.d().type(Finder::key("reg_password"), "Loop1234");
  h.d().tap(Finder::key("reg_submit"));
  settleRequests("/user/account/login", 1);
  EXPECT_EQ(service_->countReceived("/user/account/login"), 1u);
  EXPECT_FALSE(h.toasts().empty());
  EXPECT_FALSE(h.d().exists(Finder::key("notice_dialog")));
}

TEST_F(RegFormTest, AWrongPasswordKeepsTheTextsAndAClosedPageAppliesNothing) {
  addAccount("third@example.com", "Third123");
  openForm();
  checkAddress("third@example.com", "已注册");
  h.d().type(Finder::key("reg_password"), "Wrong123");
  h.d().tap(Finder::key("reg_submit"));
  settleRequests("/user/account/login", 1);
  // Equality with a one-element list also rules out a second toast for the same refusal.
  EXPECT_EQ(h.toasts(), std::vector<std::string>{"账号或密码错误"});
  EXPECT_EQ(h.d().find(Finder::key("reg_email")).prop<std::string>("text", ""), "third@example.com");
  EXPECT_EQ(h.d().find(Finder::key("reg_password")).prop<std::string>("text", ""), "Wrong123");
  EXPECT_EQ(currentEmail(), "");

  // The page leaves while the sign-in runs: neither the account nor the connection change.
  fresh();
  // The delay leaves time for back() to close the page before the answer arrives. The account
  // added above is still there, so the sign-in would otherwise succeed.
  service_->setFault("/user/account/login", *standins::Fault::parse("slow:300"));
  openForm();
  // While disconnected the list of calls would be empty anyway; only a connected state makes the
  // missing stop below mean something.
  h.setConnection(State::connected);
  checkAddress("third@example.com", "已注册");
  h.d().type(Finder::key("reg_password"), "Third123");
  h.d().tap(Finder::key("reg_submit"));
  h.d().back();
  // Waits for the request to finish. Without this the checks below would hold merely because no
  // answer had come yet.
  settleRequests("/user/account/login", 1);
  EXPECT_EQ(currentEmail(), "");
  EXPECT_TRUE(h.calls().empty());
  EXPECT_FALSE(h.d().exists(Finder::key("notice_dialog")));
}

TEST_F(RegFormTest, PasswordAndInvitationRules) {
  // "" stands for no error. "Ab 12" is five characters with its blank and so too short, "abcdefgh"
  // is long enough but has letters only, and "abcdef12" passes with letters and digits.
  const std::pair<const char*, const char*> passwords[] = {
      {"", "请输入密码"}, {"Ab1", "密码为6-24位"}, {"abcdefgh", "密码强度不够"}, {"abcdef12", ""}, {"Ab 12", "密码为6-24位"}, {"密码密码密码", "密码强度不够"}};
  for (const auto& [text, error] : passwords) EXPECT_EQ(passwordError(text).value_or(""), error) << text;
  // An empty code is allowed, as the invitation is optional. "ABCDEF1" has seven characters but
  // fails on its digit, and "abcDEFg" shows that case does not matter.
  const std::pair<const char*, const char*> invites[] = {
      {"", ""}, {"ABCDEFG", ""}, {"abcDEFg", ""}, {"ABCDEF", "邀请码为7位字母"}, {"ABCDEF1", "邀请码为7位字母"}};
  for (const auto& [text, error] : invites) EXPECT_EQ(inviteCodeError(text).value_or(""), error) << text;

  // On the form: a short password shows its error and nothing goes out.
  openForm();
  // No account was added for this address, so despite its wording it leads to the registration
  // form.
  checkAddress("known2@example.com", "未注册");
  // Typing alone brings the error up; the press that follows is not needed for it.
  h.d().type(Finder::key("reg_password"), "Ab1");
  EXPECT_TRUE(h.d().exists(Finder::text("密码为6-24位")));
  h.d().tap(Finder::key("reg_submit"));
  settleRequests("/user/account/check-is-registed", 1);
  EXPECT_EQ(service_->countReceived("/user/account/regist"), 0u);
}

}  // namespace
}  // namespace zvk::screens::account
