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
inline constexpr ui::ActionType<> toggleOldPasswordVisibility{"ChangePasswordAction.toggleOldPasswordVisibility"};
inline constexpr ui::ActionType<> toggleNewPasswordVisibility{"ChangePasswordAction.toggleNewPasswordVisibility"};
inline constexpr ui::ActionType<> toggleUnbindOthersCheck{"ChangePasswordAction.toggleUnbindOthersCheck"};
inline constexpr ui::ActionType<bool> netSubmittingForm{"ChangePasswordAction.netSubmittingForm"};
inline constexpr ui::ActionType<> submitFormData{"ChangePasswordAction.submitFormData"};
// "old", "new" or "both".
inline constexpr ui::ActionType<std::string> touched{"ChangePasswordAction.touched"};
}  // namespace ChangePasswordAction

class UserAccountChangePasswordPage {
 public:
  static std::shared_ptr<const ui::PageDef<ChangePasswordState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::account
