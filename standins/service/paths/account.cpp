// Signing in, registering, binding, the passwords, renewing and the daily
// check-in: each success answers the account's whole data, as "/user/app" does.
#include <algorithm>
#include <cctype>

#include "service/app_fields.h"
#include "service/paths/demo_app_data.h"
#include "service/paths/devices.h"
#include "service/paths/path_table.h"
#include "service/paths/request_values.h"

namespace zvk::standins {

namespace {

bool isEmail(const std::string& a) {
  const auto at = a.find('@');
  return at != std::string::npos && at > 0 && a.find('.', at) != std::string::npos && a.find(' ') == std::string::npos;
}

bool isMobile(const std::string& a) {
  return a.size() == 11 && a[0] == '1' && std::all_of(a.begin(), a.end(), [](unsigned char c) { return std::isdigit(c); });
}

// The password rule the client checks too: 6 to 24 characters.
bool passwordFits(const std::string& p) {
  std::size_t characters = 0;
  // Counts UTF-8 characters, not bytes, by skipping continuation bytes (10xxxxxx): "密码" is six
  // bytes but two characters.
  for (unsigned char c : p) characters += (c & 0xC0) != 0x80 ? 1 : 0;
  return characters >= 6 && characters <= 24;
}

InnerAnswer badAddress() { return {200, refusalBody(40031, "请输入正确的邮箱或手机号")}; }
InnerAnswer badPassword() { return {200, refusalBody(40032, "密码为6-24位")}; }

// Seven capitals, as the client's form asks of an invitation code.
std::string newInviteCode() {
  std::string code = "ZVK";
  // Shifts each hex digit into A to P, 0-9 to A-J and a-f to K-P: "3f0a" gives "DPAK", so the code
  // is "ZVKDPAK".
  for (char c : randomHex(2)) code += static_cast<char>('A' + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : c - 'a' + 10));
  return code;
}

// An account without a code compares as "", so the caller must rule out an empty code first.
bool inviteCodeKnown(const DemoApi& api, const std::string& code) {
  return api.accounts().any([&](const Account& a) { return a.fields.value("invite_code", "") == code; });
}

// A sign-in from the bind page carries "device_id": the device moves to the account signed in to.
void bindDevice(DemoApi& api, const InnerRequest& r, const std::string& token) {
  const std::string deviceId = textParam(r.params, "device_id");
  if (!deviceId.empty()) moveDevice(api.accounts(), deviceRowId(deviceId), token);
}

}  // namespace

// The handlers keep a reference to `api`, which must therefore outlive the table. Refusals mostly
// travel with HTTP status 200, so the code in the body is what tells them from a success.
void addAccountPaths(PathTable& table, DemoApi& api) {
  table.add("POST", "/user/account/check-is-registed", [&api](const InnerRequest& r) -> InnerAnswer {
    const std::string address = textParam(r.params, "email");
    const std::string scene = textParam(r.params, "scene");
    if (scene != "REGISTER_OR_LOGIN" && scene != "FORGET_PASSWORD") return {200, refusalBody(40030, "未知的场景")};
    if (!isEmail(address) && !isMobile(address)) return badAddress();
    const bool known = api.accounts().byAddress(address).has_value();
    // A new address comes with the invitation of the link the client was downloaded from.
    return {200, okBody({{"is_registed", known}, {"parsed_invite_code", known ? "" : "ZVKDEMO"}})};
  });

  table.add("POST", "/user/account/login", [&api](const InnerRequest& r) -> InnerAnswer {
    const auto& p = r.params;
    // Both values are passed on as JSON. A missing one becomes null, which equals no account's
    // text, and ends in the same refusal as a wrong password.
    const auto account = p.is_object() ? api.accounts().signIn(p.value("email", Json()), p.value("password", Json()))
                                       : std::nullopt;
    if (!account) return {200, refusalBody(20001, "账号或密码错误")};
    // Tested before bindDevice(), so a banned device is refused without being moved to the
    // account.
    if (deviceBanned(*account, r)) return {200, refusalBody(20002, "该设备已被禁止登录此账号")};
    bindDevice(api, r, account->token);
    // `account` is a copy made before the device moved, so the answer reads the account again by
    // its token.
    return {200, okBody(api.appData(api.accounts().forToken(account->token)), "登录成功")};
  });

  table.add("POST", "/user/account/regist", [&api](const InnerRequest& r) -> InnerAnswer {
    const std::string address = textParam(r.params, "email");
    const std::string password = textParam(r.params, "password");
    const std::string invite = textParam(r.params, "invite_code");
    if (!isEmail(address) && !isMobile(address)) return badAddress();
    // add() throws on an address already in the book; this turns the ordinary case into a refusal.
    if (api.accounts().byAddress(address)) return {200, refusalBody(50003, "该账号已注册，请直接登录")};
    if (!passwordFits(password)) return badPassword();
    if (!invite.empty() && !inviteCodeKnown(api, invite)) return {200, refusalBody(40033, "邀请码不存在")};
    // The address fills exactly one of the two fields, as eleven digits cannot hold an "@". The
    // other stays empty, which the book treats as having no such address.
    Account account{.email = isEmail(address) ? address : "", .mobile = isMobile(address) ? address : "",
                    .password = password, .fields = demoUserFields()};
    // Account::temporary() is true while this field holds text; emptying it marks the password as
    // the user's own.
    account.fields["password_raw"] = "";
    account.fields["last_valid_email"] = account.email;
    account.fields["invite_code"] = newInviteCode();
    account.fields["vip_time_text"] = "会员剩余 30 天";
    const std::string token = api.accounts().add(std::move(account));
    bindDevice(api, r, token);
    return {200, okBody(api.appData(api.accounts().forToken(token)), "注册成功")};
  });

  table.add("POST", "/user/account/change-password", [&api](const InnerRequest& r) -> InnerAnswer {
    const std::string token = requestToken(r);
    const Account current = api.accounts().forToken(token);
    // forToken() answers the first account for an unknown token. Comparing the tokens tells a real
    // sign-in from that fallback; without it a caller with a stale token would go on to work on
    // the first account.
    if (current.token != token) return {200, refusalBody(40100, "请先登录")};
    if (!r.params.is_object() || r.params.value("password_old", Json()) != current.password) {
      return {200, refusalBody(40034, "原密码错误")};
    }
    const std::string fresh = textParam(r.params, "password_new");
    if (!passwordFits(fresh)) return badPassword();
    const bool unbind = boolParam(r.params, "unbind_other_device");
    const std::string own = requestDeviceRowId(r);
    // The callback runs under the book's lock, so the new password, the flag and the caller's
    // device row are worked out beforehand.
    const Account changed = api.accounts().change(token, [&](Account& a) {
      a.password = fresh;
      a.fields["password_raw"] = "";
      // Picks rows of device_type 0 other than the caller's own; a row without a type counts as 0,
      // and other types stay bound.
      if (unbind) removeDevices(a, [&](const Json& d) { return d.value("device_type", 0) == 0 && d.value("device_id", "") != own; });
    });
    return {200, okBody(api.appData(changed), "密码修改成功")};
  });

  table.add("POST", "/user/account/fetch-email-code", [&api](const InnerRequest& r) -> InnerAnswer {
    const std::string address = textParam(r.params, "email");
    if (textParam(r.params, "scene") != "RESET_PASSWORD") return {200, refusalBody(40030, "未知的场景")};
    if (!api.accounts().byAddress(address)) return {200, refusalBody(40035, "账号不存在")};
    // The code is not part of the answer; a test fetches it from "/standin/email-code".
    api.accounts().issueCode(address);
    return {200, okBody(nullptr, "验证码已发送")};
  });

  table.add("POST", "/user/account/reset-password", [&api](const InnerRequest& r) -> InnerAnswer {
    const std::string address = textParam(r.params, "email");
    const std::string fresh = textParam(r.params, "password_new");
    const auto account = api.accounts().byAddress(address);
    if (!account) return {200, refusalBody(40035, "账号不存在")};
    // Comes before takeCode(), which spends a matching code: a password of the wrong length leaves
    // the code usable for another try.
    if (!passwordFits(fresh)) return badPassword();
    if (!api.accounts().takeCode(address, textParam(r.params, "code"))) return {200, refusalBody(40036, "验证码错误或已过期")};
    // The account is the one found by address; the request's own token plays no part.
    const Account changed = api.accounts().change(account->token, [&](Account& a) {
      a.password = fresh;
      a.fields["password_raw"] = "";
    });
    return {200, okBody(api.appData(changed), "密码重置成功")};
  });

  // The verification code last sent to an address, for tests outside the process (the mail nobody reads).
  table.add("GET", "/standin/email-code", [&api](const InnerRequest& r) -> InnerAnswer {
    // Reading the code does not spend it, so the reset that follows can still use it.
    const auto code = api.accounts().lastCode(textParam(r.params, "email"));
    if (!code) return {404, refusalBody(404, "没有验证码")};
    return {200, okBody({{"code", *code}})};
  });

  table.add("/user/account/renew", [&api](const InnerRequest& r) -> InnerAnswer {
    return {200, okBody(selectAppFields(api.appData(api.accounts().forToken(requestToken(r))), r.params), "续期成功")};
  });

  table.add("POST", "/user/activity/check-in", [&api](const InnerRequest& r) -> InnerAnswer {
    bool already = false;
    // Testing and setting checkedIn inside one change() call makes two simultaneous check-ins
    // count once. `already` carries the outcome out of the callback. An unknown token checks in
    // the first account.
    const Account account = api.accounts().change(requestToken(r), [&](Account& a) {
      already = a.checkedIn;
      if (already) return;
      a.checkedIn = true;
      // One day in seconds: 3600 left becomes 90000. Without rewards the check-in still counts but
      // adds no time.
      if (a.checkInRewards) a.vipTimeSeconds += 86400;
    });
    if (already) return {200, refusalBody(40001, "今天已签到，明天再来吧~")};
    return {200, okBody(api.appData(account), account.checkInRewards ? "签到成功，获得 1 天会员时长"
                                                                      : "签到成功，很遗憾本次没获得奖励，明天再来试试")};
  });
}

}  // namespace zvk::standins
