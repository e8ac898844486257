#include "screens/user/account/account_pieces.h"

#include "api/account/account_sign_in.h"
#include "shell/routes/navigation.h"
#include "shell/validator.h"
#include "shell/widgets/css.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/static_widget.h"

namespace zvk::screens::account {

using namespace ui;
using shell::Look;

std::size_t characterCount(const std::string& text) {
  std::size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

std::optional<std::string> passwordError(const std::string& text) {
  if (text.empty()) return "请输入密码";
  if (characterCount(text) < 6) return "密码为6-24位";
  if (!shell::Validator::passwordScore(text)) return "密码强度不够";
  return std::nullopt;
}

std::optional<std::string> addressError(const std::string& text, const std::string& badForm) {
  const std::string address = api::compactAddress(text);
  if (address.empty()) return "请输入邮箱或手机号";
  if (!shell::Validator::emailOrMobile(address)) return badForm;
  return std::nullopt;
}

std::optional<std::string> inviteCodeError(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const bool letters = text.size() == 7 && std::all_of(text.begin(), text.end(), [](unsigned char c) {
                         return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                       });
  if (!letters) return "邀请码为7位字母";
  return std::nullopt;
}

std::optional<bool> triState(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  return std::nullopt;
}

Json triStateJson(std::optional<bool> value) { return value ? Json(*value) : Json(); }

Element formField(const Look& look, FieldSpec spec) {
  auto options = shell::DecorationCss::fieldOptions(
      shell::DecorationCss::input(spec.hint, look.divider, look.divider, look.scaffoldBackground));
  options.maxLength = spec.maxLength;
  options.obscure = spec.obscure;
  options.autofocus = spec.autofocus;
  options.onFocusChanged = spec.onFocusChanged;
  Element field = textField(spec.controller, options, spec.enabled ? spec.onChanged : nullptr,
                            spec.enabled ? spec.onSubmitted : nullptr)
                      .withKey(spec.key);
  // Always wrapped: a field that changes its place in the tree is a new field
  // to the page, which would take the focus again (autofocus) or lose it.
  Elements line{expanded(opacity(spec.enabled ? 1.0 : 0.6, std::move(field)))};
  if (spec.trailing) {
    line.push_back(gap(8));
    line.push_back(*spec.trailing);
  }
  Elements items{row(std::move(line))};
  if (spec.error) {
    items.push_back(padding({4, 4, 0, 0}, text(*spec.error, {.size = 12, .color = look.alertRed}).withKey(spec.key + "_error")));
  }
  return column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true});
}

std::optional<Element> registeredMark(const Look& look, std::optional<bool> checking, std::optional<bool> registered) {
  if (!checking && !registered) return std::nullopt;
  const TextStyle words{.size = 11, .color = look.mutedGrey};
  if (checking == true) {
    return row({shell::StaticWidget::centerLoadingWidget({.size = 6}), gap(4), text("检查中", words)},
               {.shrinkWrap = true});
  }
  if (registered == true) {
    return row({icon("account_check_circle", 14, look.successGreen), gap(4), text("已注册", words)}, {.shrinkWrap = true});
  }
  return row({icon("warning", 14, look.brandAccent), gap(4), text("未注册", words)}, {.shrinkWrap = true});
}

Element eyeButton(const Look& look, bool visible, std::function<void()> onTap, const std::string& key) {
  return iconButton(visible ? "account_eye_off" : "account_eye", std::move(onTap), 20, look.mutedGrey, visible ? "隐藏密码" : "显示密码")
      .withKey(key);
}

Element forgetPasswordLink(const Look& look, RouteNavigator* nav) {
  return textButton("忘记密码？", [nav] { shell::RouteNavigator::jump(nav, "/user/account/forget-password"); },
                    {.size = 13, .color = look.brandAccent})
      .withKey("forget_password_link");
}

void showDoneDialog(Runtime& runtime, const std::string& title, const std::string& body, const std::string& button) {
  RouteNavigator* nav = &runtime.navigator();
  shell::NoticeDialogOptions o;
  o.customHeader = shell::StaticDialog::diyHead("check", "GREEN");
  o.headerAnimationLoop = false;
  o.dismissOnBackKeyPress = false;
  o.dismissOnTouchOutside = false;
  o.body = shell::StaticDialog::titleAndBody(title, body, 14, &runtime);
  o.btnOk = shell::StaticDialog::yesNoButton(button, nav, [nav] {
    // The dialog, then the form's page.
    shell::RouteNavigator::back(nav);
    shell::RouteNavigator::back(nav);
  }, {}, &runtime);
  shell::NoticeDialog(runtime, std::move(o)).show();
}

Element formHeading(const Look& look, const std::string& value) {
  return padding({16, 20, 16, 12}, text(value, {.size = 16, .weight = 500, .color = look.bodyLarge, .align = "center"}));
}

Element formCard(const Look& look, Element child) {
  return container({.padding = Insets::all(16), .margin = Insets{16, 0, 16, 12}, .fill = look.card,
                    .radius = Corners::all(14), .shadow = look.cardShadow},
                   std::move(child));
}

}  // namespace zvk::screens::account
