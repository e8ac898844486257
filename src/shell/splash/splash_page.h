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
  static constexpr const char* kPicture = "assets/images/logo_page.png";
  // The drawn logo screen, in place of the picture when it cannot be shown.
  static ui::Element artwork(bool dark);
  // The logo picture covering a window of that size, darkened in the dark look.
  static ui::Element screen(bool dark, double width = 480, double height = 680);
};

}  // namespace zvk::shell
