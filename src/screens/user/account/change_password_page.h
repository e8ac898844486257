// "/user/account/change-password": the signed-in user replaces the password,
// by default signing the other devices out.
#pragma once

#include <memory>

#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens::account {

struct ChangePasswordState {
  std::shared_ptr<ui::TextController> oldPasswordFieldController = ui::TextController::make();
  std::shared_ptr<ui::TextController> newPasswordFieldController = ui::TextController::make();
  bool oldPasswordVisible = false;
  bool newPasswordVisible = false;
  bool isUnbindOthersChecked = true;
  bool isSubmittingForm = false;
  // The rule's errors show once the user typed in the field or submitted.
  bool oldTouched = false;
  bool newTouched = false;
  // From the app data store: the signed-in user (the email shown) and the tip.
  Json user;
  // The image texts of the app data store.
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
};

namespace ChangePasswordAction {
inline constexpr ui::ActionType<> toggleOldPasswordVisibility{"changePassword.toggleOldPasswordVisibility"};
inline constexpr ui::ActionType<> toggleNewPasswordVisibility{"changePassword.toggleNewPasswordVisibility"};
inline constexpr ui::ActionType<> toggleUnbindOthersCheck{"changePassword.toggleUnbindOthersCheck"};
inline constexpr ui::ActionType<bool> netSubmittingForm{"changePassword.netSubmittingForm"};
inline constexpr ui::ActionType<> submitFormData{"changePassword.submitFormData"};
// "old", "new" or "both".
inline constexpr ui::ActionType<std::string> touched{"changePassword.touched"};
}  // namespace ChangePasswordAction

class UserAccountChangePasswordPage {
 public:
  static std::shared_ptr<const ui::PageDef<ChangePasswordState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::account
