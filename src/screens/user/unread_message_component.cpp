#include "screens/user/unread_message_component.h"

#include "core/log/logger.h"
#include "shell/global.h"
#include "shell/routes/navigation.h"
#include "shell/theme.h"
#include "ui/element/widgets.h"

namespace zvk::screens {

using namespace ui;
using Ctx = Context<UnreadMessageState>;

std::optional<std::string> unreadBadgeText(std::optional<std::int64_t> count) {
  if (!count || *count <= 0) return std::nullopt;
  return *count > 99 ? std::string("99+") : std::to_string(*count);
}

Component<UnreadMessageState> unreadMessageComponent() {
  Component<UnreadMessageState> c;
  c.reducer.on(UnreadMessageAction::changeUnreadMessageCount, [](UnreadMessageState s, const Json& count) {
    s.count = count.is_number_integer() ? std::optional<std::int64_t>(count.get<std::int64_t>()) : std::nullopt;
    return s;
  });
  c.effect
      // What the page logs as it takes each value.
      .then(UnreadMessageAction::changeUnreadMessageCount,
            [](const Json& count, const Ctx&) {
              core::Logger::get("/user/home/unread_message_component/reducer")
                  .log("_onChangeUnreadMessageCount, count: " +
                       (count.is_number_integer() ? count.dump() : std::string("null")));
            })
      .on(UnreadMessageAction::jumpToMessageList, [](Ctx ctx) -> Task<void> {
        co_await shell::RouteNavigator::jump(ctx.navigator(), "/user/message").wait();
        core::Logger::get("/user/home/unread_message_component/effect")
            .log("_onJumpToMessageListAction -> then, 返回时，更新未读消息数");
        const auto count = shell::Global::unreadMessageCount;
        ctx.dispatch(UnreadMessageAction::changeUnreadMessageCount(count ? Json(*count) : Json()));
      });
  c.view = [](const UnreadMessageState& s, const Ctx& ctx) {
    const shell::Look& look = shell::UiTheme::of(ctx.runtime());
    Elements layers{iconButton("bell", [ctx] { ctx.dispatch(UnreadMessageAction::jumpToMessageList()); }, 22,
                               look.appBarForeground, "消息")
                        .withKey("unread_bell")};
    if (auto badge = unreadBadgeText(s.count)) {
      const bool many = *badge == "99+";
      layers.push_back(positioned({.top = 2, .right = 0},
                                  container({.height = 16, .minWidth = 16, .padding = Insets::symmetric(3, 0),
                                             .fill = look.alertRed, .radius = Corners::all(shell::corner::badge), .align = Align::center},
                                            text(*badge, {.size = many ? 8.0 : 10.0, .color = look.onAccent}))
                                      .withKey("unread_badge")));
    }
    return sizedBox(40, 40, stack(std::move(layers))).withKey("unread_message");
  };
  return c;
}

}  // namespace zvk::screens
