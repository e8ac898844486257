// "/user/flow-records": the account's traffic day by day, each day opening to
// its records, with the service's notice under the list.
#pragma once

#include <memory>

#include "core/util/json.h"
#include "shell/widgets/paged_list.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct FlowRecordsState {
  // The days of the last answer, all in one page; a day's "is_expanded" is
  // written here.
  shell::PagedItems<Json> days;
  std::string hintText;
};

namespace FlowRecordsAction {
inline constexpr ui::ActionType<> initRequest{"FlowRecordsAction.initRequest"};
inline constexpr ui::ActionType<bool> initRequesting{"FlowRecordsAction.initRequesting"};
inline constexpr ui::ActionType<Json> newDataLoaded{"FlowRecordsAction.newDataLoaded"};
inline constexpr ui::ActionType<int> toggleTitleExpand{"FlowRecordsAction.toggleTitleExpand"};
}  // namespace FlowRecordsAction

// "0.50GB": two decimals and the unit.
std::string flowGbText(const Json& value);

class UserFlowRecordsPage {
 public:
  static std::shared_ptr<const ui::PageDef<FlowRecordsState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens
