/*
 * Marks an announcement as read on the server and shows the dialog that starts it. The dialog's
 * yes button spawns markAnnouncementRead on the runtime; that posts the message id, stores the
 * unread count and next message of the reply in the app data, and hands back the unread message,
 * which the dialog passes to its caller's callback. The no button jumps to the message page and
 * marks nothing.
 */
#include "screens/node/shared/announcement.h"

#include "api/api.h"
#include "api/global_data/data_update_policy.h"
#include "appdata/app_data.h"
#include "core/log/logger.h"
#include "shell/routes/navigation.h"
#include "shell/widgets/dialogs.h"
#include "shell/app_data_store.h"

namespace zvk::screens {

namespace {

core::Logger& log() { return core::Logger::get("/node/home/effect"); }

// A string comes back without quotes and any other value as its JSON dump, so 7 gives "7". A
// missing key, a null value or a map that is no object gives an empty string.
std::string textOf(const Json& map, const char* key) {
  if (!map.is_object()) return {};
  auto it = map.find(key);
  if (it == map.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

Task<std::optional<Json>> markAnnouncementRead(Json messageId) {
  api::RequestOptions options;
  options.params = Json{{"message_id", std::move(messageId)}};
  options.ignoreOkMessage = true;
  options.ignoreErrorMessage = true;
  const Json reply = co_await api::Api::invokeRequest("POST", "/user/message/set-one-read", options);
  if (!api::Api::isResponseOk(reply)) co_return std::nullopt;
  const Json& data = reply.contains("data") && reply["data"].is_object() ? reply["data"] : Json::object();
  // Both fields may be absent from a good reply: a missing or non-integer count is passed on as
  // nullopt, a missing message as null.
  const Json& count = data.contains("count_unread_message") ? data["count_unread_message"] : Json();
  const Json& next = data.contains("unread_message_data") ? data["unread_message_data"] : Json();
  shell::AppDataStore::shared()->setUnread(
      count.is_number_integer() ? std::optional<std::int64_t>(count.get<std::int64_t>()) : std::nullopt, next);
  api::DataUpdatePolicy::markExpired();
  log().log("公告消息设为已读，当前未读量: " + (count.is_null() ? std::string("null") : count.dump()));
  co_return appdata::AppData::unreadMessageData;
}

void showAnnouncementDialog(ui::Runtime& runtime, const Json& message, std::function<void(Json)> read) {
  const std::string title = textOf(message, "title");
  const std::string content = textOf(message, "content");
  ui::Runtime* rt = &runtime;
  const Json id = message.is_object() ? message.value("message_id", Json()) : Json();
  shell::NoticeDialogOptions o;
  o.animation = "slideDown";
  o.headerAnimationLoop = false;
  o.body = shell::StaticDialog::titleAndBody(title, content, 14, rt, title + ": " + content);
  auto markRead = [rt, id, read] {
    // The values go in as parameters, not captures: a coroutine copies its parameters into its
    // frame, while the lambda object is gone before the request returns.
    rt->spawn([](Json id, std::function<void(Json)> read) -> Task<void> {
      auto next = co_await markAnnouncementRead(std::move(id));
      if (next && read) read(std::move(*next));
    }(id, read), "node.home.markRead");
  };
  auto more = [rt] { shell::RouteNavigator::jump(&rt->navigator(), "/user/message"); };
  o.btnOk = shell::StaticDialog::yesNoButtonRaw("设为已读", &rt->navigator(), markRead, "查看更多", {.onPressedNo = more}, rt);
  shell::NoticeDialog(runtime, std::move(o)).show();
}

}  // namespace zvk::screens
