// "/user/account/forget-password": a signed-out client resets an account's
// password with a code the service sends to its address, with a resend
// countdown.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::account {

// One step of the resend countdown.
inline constexpr std::chrono::milliseconds kCountdownStep{995};

struct ForgetPasswordState {
  // The image texts of the app data store.
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
  std::optional<bool> isEmailRegisted;
  std::optional<bool> isNetCheckingEmailRegisted;
  int submitStep = 0;  // 1 once a code was sent
  std::optional<std::string> emailError;
  std::shared_ptr<ui::TextController> emailFieldController = ui::TextController::make();
  std::shared_ptr<ui::TextController> verifyCodeFieldController = ui::TextController::make();
  std::shared_ptr<ui::TextController> newPasswordFieldController = ui::TextController::make();
  int fetchingVerifyCodeCountingDown = 0;
  bool newPasswordVisible = false;
  bool isSubmittingForm = false;
};

namespace ForgetPasswordAction {
inline constexpr ui::ActionType<Json> netCheckingEmailRegisted{"ForgetPasswordAction.netCheckingEmailRegisted"};
inline constexpr ui::ActionType<Json> emailRegistedResult{"ForgetPasswordAction.emailRegistedResult"};
inline constexpr ui::ActionType<bool> netSubmittingForm{"ForgetPasswordAction.netSubmittingForm"};
inline constexpr ui::ActionType<int> setCurrentStep{"ForgetPasswordAction.setCurrentStep"};
// n: n shown and the next step in 995 ms; -1 ends the countdown.
inline constexpr ui::ActionType<int> setFetchingVerifyCodeCountDown{"ForgetPasswordAction.setFetchingVerifyCodeCountDown"};
inline constexpr ui::ActionType<int> storeCountDown{"ForgetPasswordAction.storeCountDown"};
// A text changed: the view follows it.
inline constexpr ui::ActionType<> onUiUpdate{"ForgetPasswordAction.onUiUpdate"};
inline constexpr ui::ActionType<> toggleNewPasswordVisibility{"ForgetPasswordAction.toggleNewPasswordVisibility"};
inline constexpr ui::ActionType<> emailCheckAndVerify{"ForgetPasswordAction.emailCheckAndVerify"};
inline constexpr ui::ActionType<> tapFetchVerifyCode{"ForgetPasswordAction.tapFetchVerifyCode"};
inline constexpr ui::ActionType<> submitFormData{"ForgetPasswordAction.submitFormData"};
inline constexpr ui::ActionType<std::string> showEmailError{"ForgetPasswordAction.showEmailError"};
}  // namespace ForgetPasswordAction

class UserAccountForgetPasswordPage {
 public:
  static std::shared_ptr<const ui::PageDef<ForgetPasswordState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::account
