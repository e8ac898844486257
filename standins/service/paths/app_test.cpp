// What "/user/app" gives the screens (page links, switches, texts, FAQ, plans,
// the user's own texts) and the favourite marks of "/user/node/collect".
#include <gtest/gtest.h>

#include "service/paths/path_test_support.h"

namespace zvk::standins {
namespace {

using testing::call;

// Checks the data laid out from the two roots first, then the same data with a merge patch on top.
// The roots must be set before the first request, as the expected links contain them.
TEST(AppPaths, TheScreensFieldsFollowTheRootsAndTheMergePatch) {
  DemoApi api;
  api.setRoots("http://127.0.0.1:1001", "https://127.0.0.1:1002");
  const Json data = call(api, "GET", "/user/app")["data"];
  const Json& user = data["user_data"];
  EXPECT_EQ(user["password_raw"], api.demoPassword());
  for (const char* key : {"last_valid_email", "invite_code", "flow_cycle_info_text", "vip_time_text", "product_buy_text",
                          "hint_text_device"}) {
    EXPECT_TRUE(user[key].is_string() && !user[key].get<std::string>().empty()) << key;
  }
  EXPECT_EQ(user["is_developer"], false);
  EXPECT_EQ(user["is_checked_in"], false);
  // Only the first 16 characters of the token go into the link, not the whole token.
  EXPECT_EQ(user["subscribe_link"], "https://127.0.0.1:1002/sub/" + api.demoToken().substr(0, 16));
  EXPECT_EQ(user["count_unread_message"], 34);

  const Json& links = data["page_link_data"];
  EXPECT_EQ(links["base_url"], "https://127.0.0.1:1002");
  // pageLinks does not set this key. It is still there because layDemoAppData copies the links one
  // key at a time instead of replacing "page_link_data".
  EXPECT_EQ(links["api_alt"], "") << "the landed keys stay";
  // Compares the whole object, so an added or lost link fails too. It covers the three forms a
  // link can take: a bare path, one under the TLS root and one under the plain root.
  EXPECT_EQ(links["docs"], (Json{{"custom_rules", "/docs/custom-rules"},
                                 {"ios_shadowrocket", "/docs/shadowrocket"},
                                 {"android_clash", "https://127.0.0.1:1002/docs/android-clash"},
                                 {"windows_clash", "/docs/windows-clash"},
                                 {"linux_trojanqt", "http://127.0.0.1:1001/docs/trojan-qt"}}));
  EXPECT_EQ(links["downloads"], "/download");
  for (const char* key : {"prefix_list", "suffix_list"}) {
    EXPECT_FALSE(links["me_menu"][key].empty()) << key;
  }
  for (const char* key : {"agent_data", "vip_apple_id"}) {
    EXPECT_FALSE(links["me_menu"][key]["jump_target"].empty()) << key;
  }
  EXPECT_EQ(data["ui_visible_data"]["node_settings_rss"], true);
  EXPECT_EQ(data["ui_visible_data"]["mine_entry_message"], true);
  EXPECT_EQ(data["app_image_text_data"]["invite_link_raw_text"], "https://127.0.0.1:1002/i/ZVKDEMO");
  EXPECT_EQ(data["app_version_data"]["version_full"], "1.0.0");
  EXPECT_EQ(data["app_version_data"]["need_update"], false);

  ASSERT_EQ(data["faq_group_list"].size(), 12u);
  // Group 2, entry 1 is one of the two entries that faqGroups overwrites by position, so this also
  // catches a shifted group order.
  EXPECT_EQ(data["faq_group_list"][2]["list"][1]["question"], "节点的倍率和负载是什么意思？");
  const Json& plans = data["product_group_list"];
  ASSERT_EQ(plans.size(), 2u);
  for (const auto& group : plans) {
    EXPECT_EQ(group["product_list"].size(), 3u);
    const auto& methods = group["product_list"][0]["payment_method_list"];
    // Stops the test before methods[3] is read from a shorter list.
    ASSERT_EQ(methods.size(), 4u);
    EXPECT_FALSE(methods[3].contains("discount_rate")) << "one method without a discount";
  }

  // A merge patch changes one link or switch and leaves the rest.
  api.setAppMergePatch({{"ui_visible_data", {{"node_settings_rss", false}, {"mine_entry_faq", nullptr}}},
                        {"page_link_data", {{"docs", {{"custom_rules", "https://127.0.0.1:1002/guide"}}}}}});
  const Json patched = call(api, "GET", "/user/app")["data"];
  EXPECT_EQ(patched["ui_visible_data"]["node_settings_rss"], false);
  EXPECT_FALSE(patched["ui_visible_data"].contains("mine_entry_faq"));
  EXPECT_EQ(patched["ui_visible_data"]["mine_entry_message"], true);
  EXPECT_EQ(patched["page_link_data"]["docs"]["custom_rules"], "https://127.0.0.1:1002/guide");
  EXPECT_EQ(patched["page_link_data"]["docs"]["ios_shadowrocket"], "/docs/shadowrocket");
}

// Covers setAppPatch, which unlike the merge patch replaces a top-level value outright.
// "enum_data" is the exception: its given keys are replaced and the others stay.
TEST(AppPaths, TheNodesPatchReplacesTheListAndKeepsTheOtherEnums) {
  DemoApi api;
  const Json failover = {{"127.0.0.2", Json::array({"IP:127.0.0.12"})}};
  api.setAppPatch({{"node_group_list", Json::array()}, {"enum_data", {{"node_entry_failover_map", failover}}}});
  const Json data = call(api, "GET", "/user/app")["data"];
  EXPECT_EQ(data["node_group_list"], Json::array());
  EXPECT_EQ(data["enum_data"]["node_entry_failover_map"], failover);
  EXPECT_EQ(data["enum_data"]["feedback_type"]["CONNECT_PROBLEM"], "连接问题") << "the feedback page's types stay";
  // Other maps are replaced whole (an empty answer's fields).
  api.setAppPatch({{"user_data", Json::object()}});
  // Exactly an empty object: the patch goes on after the demo data, so none of the fields laid
  // into "user_data" show through.
  EXPECT_EQ(call(api, "GET", "/user/app")["data"]["user_data"], Json::object());
}

TEST(AppPaths, CollectTurnsEachAccountsFavouriteOver) {
  DemoApi api;
  const auto other = api.accounts().add({.email = "second@example.com"});
  // Reads the mark back through "/user/app" and not from the account book, so it tests what a
  // screen would get. An unknown node fails the test, since a plain false would look like a node
  // that is not marked.
  const auto collected = [&](const std::string& token, int node) {
    const Json data = call(api, "GET", "/user/app", {}, token)["data"];
    for (const auto& group : data["node_group_list"])
      for (const auto& n : group["node_list"])
        if (n["node_id"] == node) return n["is_collected"].get<bool>();
    ADD_FAILURE() << "no node " << node;
    return false;
  };
  struct Case {
    Json nodeId;
    int code;
    const char* message;
    bool nowCollected;
  };
  // The rows run in order on the demo account. Node 2 is marked by the number 2 and unmarked by
  // the text "2", which shows that both forms name the same node; "1" then marks node 1. Refused
  // rows have no mark to compare, so their last value is not read.
  const Case cases[] = {
      {2, 0, "收藏成功", true}, {"2", 0, "已取消收藏", false}, {"1", 0, "收藏成功", true},
      {99, 40002, "节点不存在", false}, {"x", 40002, "节点不存在", false}, {nullptr, 40002, "节点不存在", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nodeId.dump());
    const Json answer = call(api, "POST", "/user/node/collect", {{"node_id", c.nodeId}});
    EXPECT_EQ(answer["code"], c.code);
    EXPECT_EQ(answer["message"], c.message);
    if (c.code == 0) {
      EXPECT_EQ(answer["data"]["current_item_is_collected"], c.nowCollected);
      EXPECT_TRUE(answer["data"].contains("node_group_list")) << "the whole app data, as /user/app";
    }
  }
  // What the table leaves behind: node 1 marked once, node 2 turned over twice and so back to
  // unmarked.
  EXPECT_TRUE(collected("", 1));
  EXPECT_FALSE(collected("", 2));
  EXPECT_FALSE(collected(other, 1)) << "another account's favourites are its own";
  EXPECT_NE(call(api, "GET", "/user/app")["data"]["node_group_list_hash"], "0123456789abcdef")
      << "a changed mark is a changed list";
}

}  // namespace
}  // namespace zvk::standins
