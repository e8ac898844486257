// The newest unread message as the node list's announcement strip opens it
// (the rules screens open the same dialog): title, content to copy, "设为已读"
// and "查看更多".
#pragma once

#include <functional>
#include <optional>

#include "core/async/async.h"
#include "core/util/json.h"
#include "ui/page/runtime.h"

namespace zvk::screens {

// Marks the message read; on a good reply the unread count and message take
// the reply's (an empty map when it has none), the unread data is refetched
// next time, and the new message is returned. A failed reply changes nothing.
Task<std::optional<Json>> markAnnouncementRead(Json messageId);

// Shows the dialog; `read` gets the new unread message after "设为已读".
void showAnnouncementDialog(ui::Runtime& runtime, const Json& message, std::function<void(Json)> read);

}  // namespace zvk::screens
