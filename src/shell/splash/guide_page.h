// The guide ("/home/guide"): three introduction pages and the start button;
// leaving it marks the guide shown for this version.
#pragma once

#include "ui/page/page.h"

namespace zvk::shell {

struct GuideState {
  std::shared_ptr<ui::PageController> controller = ui::PageController::make(0);
  int index = 0;
};

namespace GuideAction {
// The page the user slid or tapped to (0 to 2).
inline constexpr ui::ActionType<int> slideToPage{"GuideAction.slideToPage"};
}  // namespace GuideAction

class HomeGuidePage {
 public:
  static std::shared_ptr<const ui::PageDef<GuideState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::shell
