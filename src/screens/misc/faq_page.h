// The frequently asked questions of the app data: a tab per group (at most
// ten), questions whose answers open and close on a tap; opened on a given
// tab with a given answer open by "category" and "child".
#pragma once

#include <string>
#include <vector>

#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens::misc {

struct FaqItem {
  Json item;  // {"question", "answer"}
  int groupIndex = 0;
  int index = 0;
  bool isExpanded = false;
  bool isUiLast = false;
};

struct FaqGroup {
  std::string name;
  std::vector<FaqItem> list;
};

struct FaqState {
  int tabIndex = 0;
  std::vector<FaqGroup> list;
};

namespace FaqAction {
inline constexpr ui::ActionType<int> selectTab{"FaqAction.selectTab"};
}  // namespace FaqAction

// A question's own actions.
namespace ItemAction {
// [group index, item index, expanded before the tap]
inline constexpr ui::ActionType<Json> toggleExpand{"ItemAction.toggleExpand"};
}  // namespace ItemAction

// The state the page opens with, from the groups and the route's query.
FaqState initialFaqState(const Json& groups, const Json& query);

class MiscFaqPage {
 public:
  static std::shared_ptr<const ui::PageDef<FaqState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens::misc
