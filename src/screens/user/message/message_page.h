// "/user/message": the user's messages twenty at a time, an only-unread filter
// remembered in the user settings, a tap that opens a message and marks it
// read, and mark-all-read. The page keeps the application-wide unread count in
// step with the service's answers.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "shell/widgets/paged_list.h"
#include "ui/page/page.h"

namespace zvk::screens::message {

inline constexpr int kPageSize = 20;

struct ItemState {
  int index = 0;
  std::int64_t messageId = 0;
  std::string title;
  std::string content;
  bool isRead = false;
  std::string timeInsertText;
  bool showDetail = false;
  bool isUiLast = false;
  bool operator==(const ItemState&) const = default;
};

struct MessageState {
  // Pages of twenty; the rows a first page replaces go as its answer comes.
  shell::PagedItems<ItemState> messages;
  std::optional<bool> onlyShowUnread;
  bool allReadButtonEnabled = true;
  std::optional<std::int64_t> total = 0;
  std::optional<std::int64_t> unreadMessageCount;
  // Bumped by every first-page fetch: an answer to an older fetch is stale and dropped.
  int fetch = 0;

  bool isInitRequesting() const { return messages.refreshing; }
  bool isLoadingMore() const { return messages.loading() && !messages.refreshing; }
  bool noMoreData() const { return messages.status == shell::LoadStatus::noMore; }
};

namespace MessageAction {
inline constexpr ui::ActionType<Json> initRequest{"MessageAction.initRequest"};  // null: the state's filter
inline constexpr ui::ActionType<bool> initRequesting{"MessageAction.initRequesting"};
inline constexpr ui::ActionType<Json> newDataLoaded{"MessageAction.newDataLoaded"};
inline constexpr ui::ActionType<> loadMore{"MessageAction.loadMore"};
inline constexpr ui::ActionType<bool> loadingMore{"MessageAction.loadingMore"};
inline constexpr ui::ActionType<bool> noMoreData{"MessageAction.noMoreData"};
inline constexpr ui::ActionType<> setAllRead{"MessageAction.setAllRead"};
inline constexpr ui::ActionType<bool> setAllReadButtonEnabled{"MessageAction.setAllReadButtonEnabled"};
inline constexpr ui::ActionType<Json> changeUnreadMessageCount{"MessageAction.changeUnreadMessageCount"};
}  // namespace MessageAction

// The only-unread switch above the list.
namespace ListHeaderAction {
inline constexpr ui::ActionType<bool> setOnlyShowUnread{"ListHeaderAction.setOnlyShowUnread"};
}  // namespace ListHeaderAction

// A row's actions, each with the row's index.
namespace ItemAction {
inline constexpr ui::ActionType<int> setRead{"ItemAction.setRead"};
inline constexpr ui::ActionType<int> setUiRead{"ItemAction.setUiRead"};
inline constexpr ui::ActionType<int> toggleDetail{"ItemAction.toggleDetail"};
inline constexpr ui::ActionType<Json> setIsUiLast{"ItemAction.setIsUiLast"};  // [index, bool]
}  // namespace ItemAction

// The page's reducer steps, pure (the bench drives them too).
MessageState reduceNewDataLoaded(MessageState s, const Json& data);
MessageState reduceInitRequesting(MessageState s, bool on);

class UserMessagePage {
 public:
  static std::shared_ptr<const ui::PageDef<MessageState>> def();
  static ui::PagePtr make(const Json& params);
  // The screen of a state (the bench builds it).
  static ui::Element view(const MessageState& s, const ui::Context<MessageState>& ctx);
};

}  // namespace zvk::screens::message
