// The benefit records ("权益记录"): twenty rows a request under a summary of
// check-in and invitation totals; pull down reloads, scrolling to the end
// loads the next twenty, a tap opens a row's description.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/util/json.h"
#include "shell/widgets/paged_list.h"
#include "ui/page/page.h"

namespace zvk::screens {

struct BillItem {
  int index = 0;
  Json data;
  bool showDetail = false;
  bool isUiLast = false;
};

struct BillListState {
  // Pages of twenty; a refresh is page 1 again.
  shell::PagedItems<BillItem> bills;
  std::optional<std::int64_t> total = 0;
  Json summaryData = Json::object();
  // The app data store's flag of the flow records entry.
  bool flowRecordsEntry = false;

  bool isInitRequesting() const { return bills.refreshing; }
  bool isLoadingMore() const { return bills.loading() && !bills.refreshing; }
  bool noMoreData() const { return bills.status == shell::LoadStatus::noMore; }
};

namespace BillListAction {
inline constexpr ui::ActionType<> initRequest{"BillListAction.initRequest"};
inline constexpr ui::ActionType<> loadMore{"BillListAction.loadMore"};
inline constexpr ui::ActionType<bool> initRequesting{"BillListAction.initRequesting"};
inline constexpr ui::ActionType<bool> loadingMore{"BillListAction.loadingMore"};
// The answer's data map plus "replace".
inline constexpr ui::ActionType<Json> newDataLoaded{"BillListAction.newDataLoaded"};
inline constexpr ui::ActionType<bool> noMoreData{"BillListAction.noMoreData"};
}  // namespace BillListAction

// A row's actions: each row acts only on its own index.
namespace ItemAction {
inline constexpr ui::ActionType<int> toggleDetail{"ItemAction.toggleDetail"};
// [index, truth value]
inline constexpr ui::ActionType<Json> setIsUiLast{"ItemAction.setIsUiLast"};
}  // namespace ItemAction

BillListState reduceNewDataLoaded(BillListState s, const Json& map);

class UserBillListPage {
 public:
  static std::shared_ptr<const ui::PageDef<BillListState>> def();
  static ui::PagePtr make(const Json& params);
};

}  // namespace zvk::screens
