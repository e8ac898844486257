// What the account forms share: the password and address rules, the field
// with its error line, the address check's status mark and the success dialog
// that closes the form's page.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"
#include "ui/page/runtime.h"

namespace zvk::screens::account {

// Characters, not bytes.
std::size_t characterCount(const std::string& text);

// Empty "请输入密码", under 6 characters "密码为6-24位", too weak "密码强度不够".
std::optional<std::string> passwordError(const std::string& text);
// The address with its blanks removed: empty "请输入邮箱或手机号", else badForm when it is neither.
std::optional<std::string> addressError(const std::string& text, const std::string& badForm);
// Empty is fine; otherwise seven letters.
std::optional<std::string> inviteCodeError(const std::string& text);

// A tri-state flag in a payload: null is none.
std::optional<bool> triState(const Json& value);
Json triStateJson(std::optional<bool> value);

struct FieldSpec {
  std::shared_ptr<ui::TextController> controller;
  std::string hint;
  std::string key;
  int maxLength = 0;
  bool obscure = false;
  bool enabled = true;
  bool autofocus = false;
  std::optional<std::string> error;
  std::optional<ui::Element> trailing;
  std::function<void(const std::string&)> onChanged;
  std::function<void(const std::string&)> onSubmitted;
  std::function<void(bool)> onFocusChanged;
};
// The filled field in the look, with what stands at its end and the error under it.
ui::Element formField(const shell::Look& look, FieldSpec spec);

// The address check's mark: checking (a spinner), "已注册" or "未注册"; nothing before a check.
std::optional<ui::Element> registeredMark(const shell::Look& look, std::optional<bool> checking,
                                          std::optional<bool> registered);
// The grey eye that shows or hides a password.
ui::Element eyeButton(const shell::Look& look, bool visible, std::function<void()> onTap, const std::string& key);
// The orange link to the forgotten-password page.
ui::Element forgetPasswordLink(const shell::Look& look, ui::RouteNavigator* nav);

// The success dialog (closed only by its button): title, text and one button
// that closes the dialog and then the page under it.
void showDoneDialog(ui::Runtime& runtime, const std::string& title, const std::string& body,
                    const std::string& button);

// The centred heading over a form's card.
ui::Element formHeading(const shell::Look& look, const std::string& text);
ui::Element formCard(const shell::Look& look, ui::Element child);

}  // namespace zvk::screens::account
