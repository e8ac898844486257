// "/user/flow-records": the account's traffic day by day, each day opening to
// its records, with the service's notice under the list.
#pragma once

#include <memory>

#include "core/util/json.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct FlowRecordsState {
  bool isInitRequesting = false;
  // The days of the last answer; a day's "is_expanded" is written here.
  std::shared_ptr<Json> dailyData = std::make_shared<Json>(Json::array());
  std::string hintText;
};

namespace FlowRecordsAction {
inline constexpr ui::ActionType<> initRequest{"flowRecords.initRequest"};
inline constexpr ui::ActionType<bool> initRequesting{"flowRecords.initRequesting"};
inline constexpr ui::ActionType<Json> newDataLoaded{"flowRecords.newDataLoaded"};
inline constexpr ui::ActionType<int> toggleTitleExpand{"flowRecords.toggleTitleExpand"};
}  // namespace FlowRecordsAction

// "0.50GB": two decimals and the unit.
std::string flowGbText(const Json& value);

class UserFlowRecordsPage {
 public:
  static std::shared_ptr<const ui::PageDef<FlowRecordsState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens
