// The demo user's messages: 45 of them, newest first, the older ones of every
// four read from the start; each account marks its own read.
#pragma once

#include <cstdint>

#include "service/demo_api.h"

namespace zvk::standins {

constexpr int kDemoMessageCount = 45;

// Every row {"message_id", "title", "content", "is_read", "time_insert_text"}, newest first.
Json messageRows(const Account& account);
int unreadMessageCount(const Account& account);
// The newest unread message (the node list's announcement); an empty map when all are read.
Json unreadMessageData(const Account& account);
bool isDemoMessage(std::int64_t id);
// The account's read marks for every demo message.
void markAllMessagesRead(Account& account);

}  // namespace zvk::standins
