// The account bind page ("/user/account/bind": a temporary account signs in to
// a real one and this device moves to it) and the account switch page
// ("/user/account/switch"): both host the sign-in and registration form.
#pragma once

#include "screens/user/account/reg_form.h"
#include "ui/page/page.h"

namespace zvk::screens::account {

// The forms' fields and the image texts of the app data store (the tip).
struct BindState : RegFormFields {
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
};
struct SwitchState : RegFormFields {
  std::shared_ptr<const Json> imageTexts = std::make_shared<const Json>(Json::object());
};

class UserAccountBindPage {
 public:
  static std::shared_ptr<const ui::PageDef<BindState>> def();
  static ui::PagePtr make(const Json& params);
};

class UserAccountSwitchPage {
 public:
  static std::shared_ptr<const ui::PageDef<SwitchState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::account
