// The user's messages and their read marks.
#include "service/paths/demo_messages.h"

#include <algorithm>
#include <string>

#include "service/paths/path_table.h"
#include "service/paths/request_values.h"

namespace zvk::standins {

namespace {

// Takes 4, 8 and so on up to 44: 11 of the 45, which leaves 34 unread for a new account.
bool readFromStart(std::int64_t id) { return id % 4 == 0; }

// Every text and time follows from the id alone, so a message looks the same on each call. Three
// ids share a day; id 1 gets day 1 + 44 / 3 = 15 and so "2026-12-16 09:01".
Json messageRow(std::int64_t id, bool read) {
  const std::int64_t day = 1 + (kDemoMessageCount - id) / 3;  // newest on the last day
  char time[32];
  std::snprintf(time, sizeof time, "2026-12-%02lld %02lld:%02d", static_cast<long long>(31 - day % 31),
                static_cast<long long>(8 + id % 12), static_cast<int>(id % 60));
  std::string content = "这是第 " + std::to_string(id) + " 条系统消息。";
  // One message shows that texts are text, never markup.
  if (id == 2) content = "<b>不是粗体</b> <a href=\"javascript:alert(1)\">链接</a>";
  if (id == kDemoMessageCount) content = "本月套餐已续期，感谢您的支持。服务条款有更新，请在官网查看详情。";
  return Json{{"message_id", id}, {"title", "系统通知 " + std::to_string(id)}, {"content", content},
              {"is_read", read}, {"time_insert_text", time}};
}

// An id divisible by 4 is read with no mark of its own; the account stores marks only for what was
// read since.
bool isRead(const Account& account, std::int64_t id) { return readFromStart(id) || account.readMessages.count(id) > 0; }

}  // namespace

bool isDemoMessage(std::int64_t id) { return id >= 1 && id <= kDemoMessageCount; }

Json messageRows(const Account& account) {
  Json rows = Json::array();
  for (std::int64_t id = kDemoMessageCount; id >= 1; --id) rows.push_back(messageRow(id, isRead(account, id)));
  return rows;
}

int unreadMessageCount(const Account& account) {
  int n = 0;
  for (std::int64_t id = 1; id <= kDemoMessageCount; ++id) n += isRead(account, id) ? 0 : 1;
  return n;
}

// Walks down from the newest id and stops at the first unread one. With 45 marked it returns 43,
// because 44 is read from the start. "is_read" is dropped, as it could only be false here.
Json unreadMessageData(const Account& account) {
  for (std::int64_t id = kDemoMessageCount; id >= 1; --id) {
    if (!isRead(account, id)) {
      Json row = messageRow(id, false);
      row.erase("is_read");
      return row;
    }
  }
  return Json::object();
}

void markAllMessagesRead(Account& account) {
  for (std::int64_t id = 1; id <= kDemoMessageCount; ++id) account.readMessages.insert(id);
}

void addMessagePaths(PathTable& table, DemoApi& api) {
  table.add("GET", "/user/message/list", [&api](const InnerRequest& r) -> InnerAnswer {
    const Account account = api.accounts().forToken(requestToken(r));
    // A negative offset becomes 0; one past the end simply gives an empty page.
    const auto offset = std::max<std::int64_t>(0, intParam(r.params, "offset").value_or(0));
    // A missing limit means 20, and larger ones are cut to 100. A limit of 0 returns the counts
    // without rows.
    const auto limit = std::clamp<std::int64_t>(intParam(r.params, "limit").value_or(20), 0, 100);
    Json rows = messageRows(account);
    // The filter runs before counting and paging, so "total" and "offset" refer to unread rows
    // only: of 34, offset 20 leaves 14. "count_unread_message" covers the whole account either
    // way.
    if (boolParam(r.params, "show_unread")) {
      Json unread = Json::array();
      for (auto& row : rows)
        if (!row["is_read"].get<bool>()) unread.push_back(std::move(row));
      rows = std::move(unread);
    }
    const auto total = static_cast<std::int64_t>(rows.size());
    Json page = Json::array();
    for (auto i = offset; i < total && i < offset + limit; ++i) page.push_back(rows[static_cast<std::size_t>(i)]);
    return {200, okBody({{"total", total}, {"rows", page}, {"count_unread_message", unreadMessageCount(account)}})};
  });
  table.add("POST", "/user/message/set-one-read", [&api](const InnerRequest& r) -> InnerAnswer {
    const auto id = intParam(r.params, "message_id");
    // Refuses a missing, unreadable or unknown id before the account is touched, so only ids from
    // 1 to 45 are ever marked.
    if (!id || !isDemoMessage(*id)) return {200, refusalBody(40004, "消息不存在")};
    // The account returned already holds the new mark, so the count and the next announcement
    // below take it into account.
    const Account account = api.accounts().change(requestToken(r), [&](Account& a) { a.readMessages.insert(*id); });
    return {200, okBody({{"count_unread_message", unreadMessageCount(account)},
                         {"unread_message_data", unreadMessageData(account)}})};
  });
  table.add("POST", "/user/message/set-all-read", [&api](const InnerRequest& r) -> InnerAnswer {
    api.accounts().change(requestToken(r), markAllMessagesRead);
    return {200, okBody(nullptr, "已全部标为已读")};
  });
}

}  // namespace zvk::standins
