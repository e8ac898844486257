// The benefit records ("权益记录"): twenty rows a request under a summary of
// check-in and invitation totals; pull down reloads, scrolling to the end
// loads the next twenty, a tap opens a row's description.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/util/json.h"
#include "ui/element/controllers.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct BillItem {
  int index = 0;
  Json data;
  bool showDetail = false;
  bool isUiLast = false;
};

struct BillListState {
  bool isInitRequesting = false;
  bool noMoreData = false;
  bool isLoadingMore = false;
  std::optional<std::int64_t> total = 0;
  std::vector<BillItem> items;
  Json summaryData = Json::object();
  // The app data store's flag of the flow records entry.
  bool flowRecordsEntry = false;
  std::shared_ptr<ui::RefreshController> refreshController = ui::RefreshController::make();
};

namespace BillListAction {
inline constexpr ui::ActionType<> initRequest{"BillListAction.initRequest"};
inline constexpr ui::ActionType<> loadMore{"BillListAction.loadMore"};
inline constexpr ui::ActionType<bool> initRequesting{"BillListAction.initRequesting"};
inline constexpr ui::ActionType<bool> loadingMore{"BillListAction.loadingMore"};
// The answer's data map plus "replace".
inline constexpr ui::ActionType<Json> newDataLoaded{"BillListAction.newDataLoaded"};
inline constexpr ui::ActionType<bool> noMoreData{"BillListAction.noMoreData"};
inline constexpr ui::ActionType<int> toggleDetail{"ItemAction.toggleDetail"};
// [index, truth value]
inline constexpr ui::ActionType<Json> setIsUiLast{"ItemAction.setIsUiLast"};
}  // namespace BillListAction

BillListState reduceNewDataLoaded(BillListState s, const Json& map);

class UserBillListPage {
 public:
  static std::shared_ptr<const ui::PageDef<BillListState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens
