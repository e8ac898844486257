// The user tab of the home screen, at its least: the account and the entries
// to the account screens.
#pragma once

#include "ui/page/page.h"

namespace zvk::screens {

struct UserHomeState {
  int repaint = 0;
};

class UserHomePage {
 public:
  static std::shared_ptr<const ui::PageDef<UserHomeState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens
