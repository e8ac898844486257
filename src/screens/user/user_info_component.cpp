/*
 * Draws the account card and runs its actions: showing or masking the password, saving the
 * credentials, buying a plan and redeeming a code. Taps on the card dispatch actions;
 * passwordShown is the one the reducer here turns into state, and the others run as effects.
 * Redemption goes from the dialog to submitCode, which either dispatches the opening action again
 * or loads the raw answer into the global data and updates the scaffold. The typed code lives in
 * the shared redeemCodeController, so it outlasts a closed dialog.
 */
#include "screens/user/user_info_component.h"

#include <algorithm>

#include "api/api.h"
#include "core/log/logger.h"
#include "core/settings/settings.h"
#include "core/util/json_fields.h"
#include "core/util/text.h"
#include "screens/user/copy_menu.h"
#include "screens/user/credential_card.h"
#include "shell/app_data_store.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "shell/tools.h"
#include "shell/widgets/css.h"
#include "shell/widgets/dialogs.h"
#include "shell/widgets/loading_overlay.h"
#include "shell/widgets/static_widget.h"
#include "ui/element/widgets.h"

namespace zvk::screens {

using namespace ui;
using shell::Look;
using Ctx = Context<UserInfoState>;
namespace A = UserInfoAction;

namespace {

constexpr const char* kSettingKey = "userInfoShowRawPassword";
// Fixed in length, so the mask does not tell how long the password is.
constexpr const char* kMask = "*******";

core::Logger& effectLog() { return core::Logger::get("/user/home/user_info_component/effect"); }

// Anything but a stored true reads as false, also while the settings are not ready, so the
// password starts out masked.
bool showRawPasswordSetting() {
  if (!core::Settings::initialized()) return false;
  const Json v = core::Settings::getUser(kSettingKey);
  return v.is_boolean() && v.get<bool>();
}

// Does nothing without a runtime or a controller; the "mine" tab has no controller.
void showRedeemDialog(const Ctx& ctx) {
  auto* runtime = ctx.runtime();
  const auto field = ctx.state().redeemCodeController;
  if (!runtime || !field) return;
  // Captured by value, because the builder runs again on each rebuild, after this function has
  // returned.
  auto builder = [ctx, field, runtime](const BuilderContext& d) {
    const Look& look = shell::UiTheme::of(runtime);
    // Worked out afresh in each build. The field's change callback asks for a rebuild, so the
    // message follows the typing: "ABC DEF GHI" has 11 characters, 9 without spaces, and shows the
    // length message.
    const std::string error = redeemCodeError(field->text());
    Elements items{shell::StaticDialog::diyHead("receipt", "GREEN"), gap(14),
                   text("使用兑换码", {.size = 20, .weight = 600, .color = look.dialogTitle, .align = "center"}), gap(14),
                   textField(field, {.hint = "请输入兑换码", .maxLength = 16, .autofocus = true},
                             [d](const std::string&) { d.rebuild(); })
                       .withKey("redeem_code_field")};
    if (!error.empty()) {
      items.push_back(gap(4));
      items.push_back(text(error, {.size = 12, .color = look.alertRed}).withKey("redeem_code_error"));
    }
    items.push_back(gap(18));
    // Confirming only dispatches. submitCode closes the dialog itself once the length passes, so a
    // code that is too short leaves it open for correction.
    items.push_back(shell::StaticDialog::yesNoButton(
        "确认兑换", d.navigator(), [ctx] { ctx.dispatch(A::tapSubmitExchangeCode()); },
        {.onPressedNo = [ctx] { shell::RouteNavigator::jump(ctx.navigator(), "/user/bill"); },
         .textNo = std::string("查看权益记录"), .yesBtnGradientStyle = "GREEN"},
        runtime));
    return container({.width = 320, .padding = Insets::all(20),
                      .fill = shell::StaticDialog::dialogBackgroundColor(runtime), .radius = Corners::all(16)},
                     column(std::move(items), {.cross = Align::stretch, .shrinkWrap = true}))
        .withKey("redeem_dialog");
  };
  runtime->navigator().showDialog(builder, {.animation = "slideDown"});
}

void showRedeemSuccess(const Ctx& ctx, const std::string& message) {
  auto* runtime = ctx.runtime();
  auto* nav = ctx.navigator();
  shell::NoticeDialogOptions o;
  o.customHeader = shell::StaticDialog::diyHead("check", "GREEN");
  o.headerAnimationLoop = false;
  o.animation = "fade";
  o.body = shell::StaticDialog::titleAndBody("兑换成功！", message, 14, runtime);
  o.btnOk = shell::StaticDialog::yesNoButton(
      "返回我的", nav,
      [nav] {
        shell::RouteNavigator::back(nav);  // the dialog
        shell::RouteNavigator::back(nav);  // the plan page
      },
      {.onPressedNo =
           [nav] {
             // The dialog goes first, so that leaving the bill page does not lead back to it.
             shell::RouteNavigator::back(nav);
             shell::RouteNavigator::jump(nav, "/user/bill");
           },
       .textNo = std::string("查看权益记录"), .yesBtnGradientStyle = "GREEN"},
      runtime);
  shell::NoticeDialog(*runtime, std::move(o)).show();
}

// Takes the context by value: the coroutine's own copy must last across the request. A short code
// ends with a toast, a refusal with the code dialog again, a success with the success dialog and
// new account data.
Task<void> submitCode(Ctx ctx) {
  const auto field = ctx.state().redeemCodeController;
  // A null controller counts as an empty code, which the length test below turns away.
  const std::string code = normalizedRedeemCode(field ? field->text() : std::string());
  // Only the lower bound is tested here. The upper one rests on the field's maxLength of 16, as
  // removing spaces can only shorten the text.
  if (core::text::codePointCount(code) < 10) {
    shell::Tools::showToast("请输入正确的兑换码（10~16个字符）");
    co_return;
  }
  // Closed before the request, because a refusal opens a new dialog and would otherwise stack it
  // on this one.
  shell::RouteNavigator::back(ctx.navigator());  // the code dialog
  Json answer;
  {
    // Lives only in this block, so it is destroyed when the answer is in and before either dialog
    // is shown.
    shell::LoadingOverlay overlay(ctx.runtime(), "请求兑换中..");
    api::RequestOptions options;
    options.ignoreOkMessage = true;
    options.needReturnRaw = true;
    options.params = Json{{"redeem_code", code}};
    answer = co_await api::Api::invokeRequest("POST", "/user/redeem/use", std::move(options));
  }
  // Both tests must pass. An answer without a "code" yields a null value, which is not equal to 0
  // and so counts as a refusal.
  const bool ok = api::Api::isResponseOk(answer) && answer.value("code", Json()) == 0;
  if (!ok) {
    // The page may have gone during the request, hence the mounted test. The controller still
    // holds the text as typed: after sending "NOSUCHCODE00" the field shows "NOSUCH CODE00" again.
    if (ctx.mounted()) ctx.dispatch(A::tapUseRedemptionCode());
    co_return;
  }
  if (!ctx.mounted()) co_return;
  showRedeemSuccess(ctx, core::field::text(answer, "message"));
  // Must come before updateUI, so that the pages redraw from the new benefits and not from the old
  // ones.
  shell::Global::updateData(Json(core::field::text(answer, "_api_raw_response")));
  if (auto scaffold = shell::Global::scaffoldContext.lock()) scaffold->updateUI();
}

// The key names the element and is also handed to the copy menu. The value is passed apart from
// the child because the two can differ: a long press on the masked password offers the real one.
Element copyable(Element child, const Ctx& ctx, const std::string& key, const std::string& value) {
  return std::move(child)
      .onLongPress([ctx, key, value] {
        ctx.spawn(offerCopyMenu(ctx.runtime(), key, value, "已复制: " + value), "userInfo.copy");
      })
      .withKey(key);
}

Element view(const UserInfoState& s, const Ctx& ctx) {
  const Look& look = shell::UiTheme::of(ctx.runtime());
  // This one flag picks the colours, the e-mail size, the button and the card's shape for the
  // whole view.
  const bool onPlanPage = s.from == kFromProductHome;
  const std::string email = core::field::text(s.user, "email");
  const std::string password = core::field::text(s.user, "password_raw");
  // Has to stand out from the background chosen at the end: the plain card fill on the plan page,
  // the brand gradient elsewhere.
  const Color onCard = onPlanPage ? look.bodyLarge : look.onAccent;

  Elements lines{copyable(text(email, {.size = onPlanPage ? 17.0 : 16.0, .weight = 700, .color = onCard, .maxLines = 1,
                                       .minSize = 10}),
                          ctx, "user_info_email", email)};
  lines.push_back(gap(4));
  // Without a temporary password its line gives way to the traffic-cycle text.
  if (password.empty()) {
    lines.push_back(text(core::field::text(s.user, "flow_cycle_info_text"), {.size = 12, .color = onCard, .maxLines = 2})
                        .withKey("user_info_flow"));
  } else {
    const std::string shown = s.showRawPassword ? password : kMask;
    // The tap handler sits on the whole row, so the label, the password and the eye all toggle;
    // the eye has no handler of its own. The download button brings its own action.
    lines.push_back(
        row({text("临时密码: ", {.size = 12, .color = onCard}),
             copyable(text(shown, {.size = 12, .weight = 600, .color = onCard}), ctx, "user_info_password", password),
             gap(6), icon(s.showRawPassword ? "eye_off" : "eye", 14, onCard),
             gap(8), iconButton("download", [ctx] { ctx.dispatch(A::saveCredentialImage()); }, 14, onCard, "保存账号信息")
                         .withKey("user_info_save")},
            {.shrinkWrap = true})
            .onTap([ctx] { ctx.dispatch(A::togglePasswordVisibility()); })
            .withKey("user_info_password_line"));
  }
  lines.push_back(gap(4));
  lines.push_back(text(core::field::text(s.user, "vip_time_text"), {.size = 12, .color = onCard}).withKey("user_info_vip"));

  Elements parts{container({.width = 56, .height = 56, .fill = look.card, .circle = true,
                            .align = Align::center, .clip = true},
                           image(ImageSource::asset("assets/images/default_head.png"),
                                 {.width = 56, .height = 56, .fit = Fit::cover,
                                  .brightness = look.dark ? std::optional<double>(0.8) : std::nullopt,
                                  .placeholder = icon("me", 30, look.brandAccent)})),
                 gap(12), expanded(column(std::move(lines), {.cross = Align::start}))};
  if (s.productEntry) {
    const std::string label = onPlanPage ? std::string("用兑换码") : core::field::text(s.user, "product_buy_text");
    // The two lambdas have different types, so each is wrapped in std::function to give the
    // conditional a common one.
    auto press = onPlanPage ? std::function<void()>([ctx] { ctx.dispatch(A::tapUseRedemptionCode()); })
                            : std::function<void()>([ctx] { ctx.dispatch(A::jumpToBuyProduct()); });
    const Color edge = onPlanPage ? look.brandAccent : look.onAccent;
    parts.push_back(gap(8));
    parts.push_back(button(text(label, {.size = 12, .color = edge}), std::move(press),
                           {.variant = ButtonStyle::Variant::outlined, .border = Border{edge, 1}, .radius = 14,
                            .height = 28, .padding = Insets::symmetric(12, 0)})
                        .withKey("user_info_button"));
  }
  if (onPlanPage) {
    return container({.padding = Insets{16, 14, 16, 14}, .margin = Insets{12, 8, 12, 8}, .fill = look.card,
                      .radius = Corners::top(14)},
                     row(std::move(parts)))
        .withKey("user_info_card");
  }
  // The picture spans the card at its own proportions from the top; the card's
  // corners clip it, and the gradient shows while it is missing.
  const double width = shell::Adapt::screenW() - 32;
  // The side margins of 16 are the 32 taken off the screen width above. The picture is two ninths
  // of that width high, but at least 120: a width of 720 gives 160, while 360 would give 80 and
  // gets 120.
  return container({.margin = Insets{16, 12, 16, 12}, .gradient = look.brandGradient, .radius = Corners::all(16),
                    .shadow = look.cardShadow, .clip = true},
                   stack({positioned({.left = 0, .top = 0},
                                     image(ImageSource::asset("assets/images/user_info_bg.png"),
                                           {.width = width, .height = std::max(width * 2 / 9, 120.0), .fit = Fit::cover,
                                            .brightness = look.dark ? std::optional<double>(0.8) : std::nullopt,
                                            .placeholder = sizedBox(0, 0)})
                                         .withKey("user_info_bg")),
                          container({.padding = Insets::all(18)}, row(std::move(parts)))},
                         Align::stretch))
      .withKey("user_info_card");
}

}  // namespace

bool UserInfoState::storedShowRawPassword() { return showRawPasswordSetting(); }

// The loop drops plain spaces anywhere; tabs and line breaks go only at the ends. "\tAB C\n"
// becomes "\tABC\n", then first is 1 and last is 3, which leaves "ABC".
std::string normalizedRedeemCode(const std::string& typed) {
  std::string out;
  for (char c : typed) {
    if (c != ' ') out.push_back(c);
  }
  const auto first = out.find_first_not_of(" \t\r\n");
  // Nothing but whitespace was typed. Returning here keeps npos away from substr, which would
  // throw.
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(" \t\r\n");
  return out.substr(first, last - first + 1);
}

// Measures the normalized code, the same text submitCode sends, so spaces typed for legibility do
// not count.
std::string redeemCodeError(const std::string& typed) {
  const std::string code = normalizedRedeemCode(typed);
  if (code.empty()) return "请输入兑换码";
  // In UTF-8 bytes, five Chinese characters would make 15 and pass for a valid length; as code
  // points they are refused.
  const std::size_t length = core::text::codePointCount(code);  // characters, not bytes
  if (length >= 10 && length <= 16) return {};
  return "兑换码为10~16个字符";
}

Component<UserInfoState> userInfoComponent() {
  Component<UserInfoState> c;
  c.reducer.on(A::passwordShown, [](UserInfoState s, bool shown) {
    s.showRawPassword = shown;
    return s;
  });
  // However it arrives (dispatched, or broadcast to effects only), the card reads the user again.
  c.effect.consume(A::updateUserInfo, [](const Ctx& ctx) { ctx.dispatch(A::reread()); })
      .consume(A::reread,
               [](const Ctx&) {
                 core::Logger::get("/user/home/user_info_component/reducer").log("_onUpdateUserInfo, 已更新用户");
                 // Only asks the shared store to refresh; this effect sets no state of its own.
                 shell::AppDataStore::shared()->refresh();
               })
      .consume(A::togglePasswordVisibility,
               [](const Ctx& ctx) {
                 const bool next = !ctx.state().showRawPassword;
                 // Saved in the background and only when the settings are ready. The dispatch
                 // below does not depend on it, so the card toggles at once even if nothing can be
                 // stored.
                 if (core::Settings::initialized()) ctx.spawn(core::Settings::setUser(kSettingKey, next), "userInfo.toggle");
                 ctx.dispatch(A::passwordShown(next));
               })
      .on(A::jumpToBuyProduct,
          [](Ctx ctx) -> Task<void> {
            // Suspends until the product page is left, since the plan may have changed there; only
            // then is the user read again.
            co_await shell::RouteNavigator::jump(ctx.navigator(), "/product/home?from=user_home").wait();
            effectLog().log("_onJumpToBuyProductAction -> then, 返回时，更新用户信息");
            ctx.dispatch(A::updateUserInfo());
          })
      .consume(A::saveCredentialImage,
               [](const Ctx& ctx) {
                 const auto& s = ctx.state();
                 if (!ctx.runtime()) return;
                 // The picture carries the real password, even while the card shows the mask.
                 showCredentialSaveDialog(*ctx.runtime(), CredentialCard{core::field::text(s.user, "email"),
                                                                         core::field::text(s.user, "password_raw"),
                                                                         s.shortAddress});
               })
      .consume(A::tapUseRedemptionCode,
               [](const Ctx& ctx) {
                 effectLog().log("_onTapUseRedemptionCodeAction, 使用兑换码");
                 // Also reached from submitCode after a refusal, not only from the button.
                 if (!ctx.mounted()) {
                   effectLog().log("_onTapUseRedemptionCodeAction, ctx.context is null, 跳过");
                   return;
                 }
                 showRedeemDialog(ctx);
               })
      .on(A::tapSubmitExchangeCode, [](Ctx ctx) -> Task<void> { co_await submitCode(std::move(ctx)); });
  c.view = view;
  return c;
}

}  // namespace zvk::screens
