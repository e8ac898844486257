// The bell of the "mine" tab: the application-wide unread count over it, and
// the way to the message list.
#pragma once

#include <optional>
#include <string>

#include "ui/page/page.h"

namespace zvk::screens {

struct UnreadMessageState {
  std::optional<std::int64_t> count;
};

namespace UnreadMessageAction {
inline constexpr ui::ActionType<Json> changeUnreadMessageCount{"UnreadMessageAction.changeUnreadMessageCount"};
inline constexpr ui::ActionType<> jumpToMessageList{"UnreadMessageAction.jumpToMessageList"};
}  // namespace UnreadMessageAction

// The badge text: none for no count, 0 or less; "99+" above 99.
std::optional<std::string> unreadBadgeText(std::optional<std::int64_t> count);

ui::Component<UnreadMessageState> unreadMessageComponent();

}  // namespace zvk::screens
