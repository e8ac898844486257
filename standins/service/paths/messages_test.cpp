// The messages: 45 in pages of 20, the unread filter, and read marks that lower the count.
#include <gtest/gtest.h>

#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

using testing::call;

// The steps build on each other: the pages expect 34 unread messages, so they must run before any
// message is marked. Calls without a token act on the demo user.
TEST(MessagePaths, ListPagesFilterAndReadMarks) {
  DemoApi api;
  const auto list = [&](Json params) { return call(api, "GET", "/user/message/list", std::move(params))["data"]; };
  struct Page {
    Json params;
    std::size_t rows;
    int total;
    // Json rather than int, so that an empty page can hold null; it is not compared then.
    Json firstId;
  };
  // Numbers and booleans are passed both as such and as text, and both forms must work. The second
  // unread page starts at 18: the first 20 unread ids run from 45 down to 19, leaving 34 - 20 =
  // 14.
  const Page pages[] = {
      {{{"offset", 0}, {"limit", 20}}, 20, 45, 45},
      {{{"offset", "20"}, {"limit", "20"}}, 20, 45, 25},
      {{{"offset", 40}, {"limit", 20}}, 5, 45, 5},
      {{{"offset", 60}, {"limit", 20}}, 0, 45, nullptr},
      {{{"offset", 0}, {"limit", 20}, {"show_unread", "true"}}, 20, 34, 45},
      {{{"offset", 20}, {"limit", 20}, {"show_unread", true}}, 14, 34, 18},
  };
  for (const auto& p : pages) {
    SCOPED_TRACE(p.params.dump());
    const Json data = list(p.params);
    EXPECT_EQ(data["rows"].size(), p.rows);
    EXPECT_EQ(data["total"], p.total);
    EXPECT_EQ(data["count_unread_message"], 34);
    if (p.rows > 0) {
      EXPECT_EQ(data["rows"][0]["message_id"], p.firstId);
    }
  }
  const Json row = list({{"offset", 0}})["rows"][0];
  for (const char* key : {"message_id", "title", "content", "is_read", "time_insert_text"}) {
    EXPECT_TRUE(row.contains(key)) << key;
  }

  // Reading the newest unread message: the count drops and the next one is the announcement.
  const Json read = call(api, "POST", "/user/message/set-one-read", {{"message_id", "45"}})["data"];
  EXPECT_EQ(read["count_unread_message"], 33);
  EXPECT_EQ(read["unread_message_data"]["message_id"], 43) << "44 is read from the start";
  EXPECT_EQ(call(api, "GET", "/user/app")["data"]["user_data"]["count_unread_message"], 33);
  EXPECT_EQ(call(api, "GET", "/user/app")["data"]["unread_message_data"]["message_id"], 43);
  // 0 and 46 lie just outside the valid ids; the others are not numbers at all.
  for (const Json& bad : {Json(0), Json(46), Json("x"), Json()}) {
    EXPECT_EQ(call(api, "POST", "/user/message/set-one-read", {{"message_id", bad}})["code"], 40004) << bad.dump();
  }
  // The demo user is down to 33 by now, so 34 here shows that marks do not leak between accounts.
  const auto other = api.accounts().add({.email = "second@example.com"});
  EXPECT_EQ(call(api, "GET", "/user/message/list", {}, other)["data"]["count_unread_message"], 34);

  EXPECT_EQ(call(api, "POST", "/user/message/set-all-read")["code"], 0);
  EXPECT_EQ(list({{"show_unread", true}})["total"], 0);
  // With nothing left to announce, the value is an empty object and not null.
  EXPECT_EQ(call(api, "GET", "/user/app")["data"]["unread_message_data"], Json::object());
}

}  // namespace
}  // namespace zvk::standins
