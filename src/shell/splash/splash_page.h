// The first page ("/"): the logo while the first data request runs, at least
// 1.5 s and at most 4 s, then the guide on a new version's first start, else
// the home screen.
#pragma once

#include "ui/page/page.h"

namespace zvk::shell {

struct SplashState {};

class HomeSplashPage {
 public:
  static std::shared_ptr<const ui::PageDef<SplashState>> def();
  static ui::PagePtr make(const Json& params);
  // The drawn logo screen.
  static ui::Element artwork(bool dark);
  // The logo screen over the whole window, darkened in the dark look.
  static ui::Element screen(bool dark);
};

}  // namespace zvk::shell
