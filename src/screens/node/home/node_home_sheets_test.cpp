// The node list's sheets and app bar: the filter sheet's working copy and
// chips, the proxy-mode sheet's hints, delay and removal, the status texts,
// the return from the settings page and the empty states.
#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "proxy/session_ports.h"
#include "screens/node/home/node_filter_sheet.h"
#include "screens/node/home/node_home_page.h"
#include "screens/node/home/proxy_mode_sheet.h"
#include "screens/node/shared/filter_pieces.h"
#include "screens/testing/screen_harness.h"
#include "shell/global.h"
#include "shell/theme.h"

namespace zvk::screens {
namespace {

using namespace std::chrono_literals;
using testing::group;
using testing::node;
using testing::ScreenHarness;
using ui::Finder;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;
using Set = std::set<std::string>;

Json listed(Json id, std::string name, Json extra) {
  Json n = node(std::move(id), std::move(name), "NORMAL");
  n.update(extra);
  return n;
}

// Four nodes over two groups, with every dimension's options.
void fourNodes(ScreenHarness& h) {
  h.setNodeGroups({group("亚洲", {listed(1, "香港 01", {{"image_url", "hk"}, {"tag_list", {"IPLC"}}, {"flow_calc_rate", 2}}),
                                   listed(2, "东京 02", {{"image_url", "https://cdn.example/flags/x.png"},
                                                         {"flow_calc_rate", 0.5}})}),
                   group("美洲", {listed(3, "洛杉矶 03", {{"image_url", "us"}, {"flow_calc_rate", 10}}),
                                  listed(4, "纽约 04", {{"image_url", "us"}})})});
}

TEST(NodeFilterSheet, ChipsStartSelectedAndEachTapSendsACopy) {
  ScreenHarness h;
  fourNodes(h);
  h.open("/node/home");
  std::vector<node::FilterSelections> sent;
  node::NodeState state;
  state.options = node::extractFilterOptions({}, Json::object());
  // The options as the page holds them, no selection stored.
  state.options.categories = {"亚洲", "美洲"};
  state.options.rates = {"2x", "0.5x", "无倍率", "10x"};
  node::showFilterBottomSheet(h.d().nav(), state, [&](node::FilterSelections s) { sent.push_back(std::move(s)); });
  h.d().pump();
  for (const char* key : {"filter_category_亚洲", "filter_category_美洲", "filter_rate_2x", "filter_rate_无倍率"})
    EXPECT_TRUE(h.d().find(Finder::key(key)).prop("selected", false)) << key;
  EXPECT_FALSE(h.d().exists(Finder::text("标签"))) << "no tags, no section";
  EXPECT_FALSE(h.d().exists(Finder::text("国家/地区")));

  h.d().tap(Finder::key("filter_category_美洲"));
  h.d().tap(Finder::key("filter_rate_10x"));
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].categories, (Set{"亚洲"}));
  EXPECT_EQ(sent[0].rates, (Set{"2x", "0.5x", "无倍率", "10x"})) << "the first action kept its sets";
  EXPECT_EQ(sent[1].rates, (Set{"2x", "0.5x", "无倍率"}));

  // Reset: everything selected, the switch off, one action.
  h.d().toggle(Finder::key("filter_collected"));
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[2].onlyShowCollected);
  h.d().tap(Finder::key("filter_reset"));
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_FALSE(sent[3].onlyShowCollected);
  EXPECT_EQ(sent[3].categories, (Set{"亚洲", "美洲"}));
  EXPECT_EQ(sent[3].rates->size(), 4u);
  h.d().tap(Finder::key("filter_close"));
  EXPECT_FALSE(h.d().exists(Finder::key("node_filter_sheet")));
  EXPECT_EQ(sent.size(), 4u) << "closing sends nothing";
}

TEST(NodeFilterSheet, RatesSortAndColourByTheirNumber) {
  struct Case {
    const char* label;
    const char* shown;
    double value;
    ui::Color color;
  };
  const Case cases[] = {
      {"无倍率", "0x", 0, shell::brand::success},   {"0.5x", "0.5x", 0.5, shell::tone::sky},
      {"2x", "2x", 2, shell::brand::accent},         {"2.5x", "2.5x", 2.5, shell::tone::rateHigh},
      {"10x", "10x", 10, shell::brand::alert},       {"abcx", "abcx", 0, shell::brand::success},
      {"nanx", "nanx", 0, shell::brand::success},   {"", "", 0, shell::brand::success},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(displayRateLabel(c.label), c.shown);
    EXPECT_EQ(parseRateValue(c.label), c.value);
    EXPECT_EQ(rateFilterColor(c.label), c.color);
  }
  std::vector<std::string> labels{"2x", "0.5x", "无倍率", "10x"};
  std::stable_sort(labels.begin(), labels.end(), compareRateLabel);
  EXPECT_EQ(labels, (std::vector<std::string>{"无倍率", "0.5x", "2x", "10x"}));
}

TEST(NodeFilterSheet, OpensFromThePageOverItsOptionsAndFiltersAtOnce) {
  ScreenHarness h;
  auto store = std::make_shared<core::MemoryStorage>();
  h.d().run(core::Settings::init(store));
  fourNodes(h);
  h.open("/node/home");
  h.d().tap(Finder::key("node_filter"));
  ASSERT_TRUE(h.d().exists(Finder::key("node_filter_sheet")));
  // Country labels: a known flag code in upper case, an image address "地区".
  EXPECT_TRUE(h.d().exists(Finder::text("HK")));
  EXPECT_TRUE(h.d().exists(Finder::text("US")));
  EXPECT_TRUE(h.d().exists(Finder::text("地区")));
  // Unselected chips are faded, their flag greyed.
  h.d().tap(Finder::key("filter_country_us"));
  EXPECT_FALSE(h.d().find(Finder::key("filter_country_us")).prop("selected", false));
  EXPECT_EQ(core::Settings::getNode("nodeHomeSelectedCountries"),
            Json::array({"hk", "https://cdn.example/flags/x.png"}));
  h.d().tap(Finder::key("filter_close"));
  EXPECT_FALSE(h.d().exists(Finder::text("洛杉矶 03")));
  EXPECT_TRUE(h.d().exists(Finder::key("node_filter_dot")));

  // A filter that matches nothing: the search bar stays, the button reopens the sheet.
  h.d().tap(Finder::key("node_filter"));
  h.d().tap(Finder::key("filter_category_亚洲"));
  h.d().tap(Finder::key("filter_close"));
  EXPECT_TRUE(h.d().exists(Finder::text("无匹配节点")));
  EXPECT_TRUE(h.d().exists(Finder::key("node_search")));
  h.d().tap(Finder::text("调整筛选条件"));
  EXPECT_TRUE(h.d().exists(Finder::key("node_filter_sheet")));
}

TEST(ProxyModeSheet, HintsAndTheManualPort) {
  struct Case {
    const char* what;
    int mode;
    bool selected, rulesOn;
    int rules;
    bool tun;
    const char* hint;
  };
  const Case cases[] = {
      {"global with three rules", 3, true, true, 3, false, "检测到3条自定义规则，将优先匹配流量"},
      {"rules switched off", 3, true, false, 3, false, ""},
      {"no enabled rule", 3, true, true, 0, false, ""},
      {"not the selected row", 3, false, true, 3, false, ""},
      {"manual with TUN", 4, true, true, 0, true, "手动代理时，TUN增强模式不会生效"},
      {"manual without TUN", 4, true, true, 0, false, ""},
      {"smart never hints", 1, true, true, 3, true, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(node::proxyModeHint(c.mode, c.selected, c.rulesOn, c.rules, c.tun), c.hint) << c.what;
  }
  const auto table = node::proxyModeTable(proxy::SessionPorts::currentSocks5Port());
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0].mode, 1);
  EXPECT_EQ(table[1].mode, 3);
  EXPECT_EQ(table[2].mode, 4);
  EXPECT_TRUE(table[2].description.ends_with("10793")) << table[2].description;
}

TEST(ProxyModeSheet, APickLandsAfter150MsAndTwoScrimTapsRemoveOnce) {
  ScreenHarness h;
  h.setNodeGroups({group("亚洲", {node(1, "东京 01", "NORMAL")})});
  h.setProxyMode(2);
  h.open("/home/scaffold");
  // A stored mode the sheet does not offer: named in the bar, no row marked.
  EXPECT_EQ(h.d().find(Finder::key("node_mode_name")).prop<std::string>("text", ""), "国外IP代理");
  h.d().tap(Finder::key("node_mode_selector"));
  for (int mode : {1, 3, 4}) EXPECT_FALSE(h.d().exists(Finder::key("mode_chosen_" + std::to_string(mode))));
  h.d().tap(Finder::key("mode_1"));
  EXPECT_TRUE(h.d().exists(Finder::key("mode_chosen_1"))) << "the mark moves at once";
  h.d().advance(100ms);
  EXPECT_EQ(h.proxyMode(), 2);
  h.d().advance(60ms);
  EXPECT_EQ(h.proxyMode(), 1);
  h.d().advance(500ms);
  EXPECT_FALSE(h.d().exists(Finder::key("proxy_mode_sheet")));

  const auto depth = h.d().nav().depth();
  h.d().tap(Finder::key("node_mode_selector"));
  EXPECT_EQ(h.d().nav().depth(), depth + 1);
  h.d().dismiss();
  EXPECT_EQ(h.d().nav().depth(), depth);
  // A pick just before the dismissal still lands, and removes nothing more.
  h.d().tap(Finder::key("node_mode_selector"));
  h.d().tap(Finder::key("mode_3"));
  h.d().dismiss();
  h.d().advance(600ms);
  EXPECT_EQ(h.proxyMode(), 3);
  EXPECT_EQ(h.d().nav().depth(), depth);
  EXPECT_TRUE(h.d().exists(Finder::key("node_home")));
}

// The sheet reads the enabled rules and the rules switch as it opens; the
// global row's hint counts them.
TEST(ProxyModeSheet, TheGlobalRowCountsTheEnabledRulesItRead) {
  struct Case {
    const char* what;
    bool rulesOn;
    bool hinted;
  };
  const Case cases[] = {{"rules on", true, true}, {"rules switched off", false, false}};
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    h.d().run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
    h.d().run(core::Settings::setNode("nodeCustomRulesEnabled", c.rulesOn));
    auto rules = std::make_shared<core::MemoryStorage>();
    rules->persistent = true;
    auto rule = [](const char* id, bool enabled) {
      return Json{{"id", id}, {"type", "DOMAIN_SUFFIX"}, {"value", "example.org"}, {"action", "DIRECT"}, {"enabled", enabled}};
    };
    rules->values["customRoutingRules"] = Json::array({rule("a", true), rule("b", true), rule("c", false)}).dump();
    core::RuleStorage::bind([rules]() -> core::StorageInterface* { return rules.get(); },
                            []() -> const Json& { return appdata::AppData::nodeGroupList; });
    h.setProxyMode(3);
    h.open("/home/scaffold");
    h.d().tap(Finder::key("node_mode_selector"));
    h.d().pump();
    EXPECT_TRUE(h.d().exists(Finder::key("mode_chosen_3")));
    EXPECT_EQ(h.d().exists(Finder::text("检测到2条自定义规则，将优先匹配流量")), c.hinted);
    core::RuleStorage::bind({}, {});
  }
}

TEST(NodeHomeBar, StatusTexts) {
  struct Case {
    State shown;
    bool tun;
    const char* text;
    ui::Color color;
  };
  const Case cases[] = {
      {State::disconnected, false, "未连接", shell::tone::grey},
      {State::connecting, true, "连接中(TUN)", shell::tone::pending},
      {State::connected, false, "已连接", shell::tone::connectedGreen},
      {State::disconnecting, false, "断开中", shell::tone::pending},
      {State::reconnecting, false, "切换中", shell::tone::pending},
  };
  for (const auto& c : cases) {
    const auto [text, color] = nodeHomeStatusText(c.shown, c.tun);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(color, c.color) << c.text;
  }
}

TEST(NodeHomeBar, TheTitleShowsTheActiveNodeOnlyWhileLive) {
  ScreenHarness h;
  h.setNodeGroups({group("亚洲", {node(1, "东京 01", "NORMAL")})});
  h.setSelectedNode(node(1, "东京 01", "NORMAL"));
  h.open("/home/scaffold");
  EXPECT_TRUE(h.d().exists(Finder::key("node_bar_logo")));
  for (State live : {State::connected, State::backgroundReload}) {
    h.setConnection(live);
    EXPECT_EQ(h.d().find(Finder::key("node_status")).prop<std::string>("text", ""), "已连接");
    EXPECT_TRUE(h.d().exists(Finder::key("node_bar_title")));
    EXPECT_EQ(h.d().find(Finder::key("node_probe_icon")).prop<std::string>("color", ""),
              ui::colorText(shell::tone::connectedGreen));
  }
}

TEST(NodeHomeBar, TheReturnFromSettingsReconcilesOnlyOnAnAnswer) {
  struct Case {
    const char* what;
    State before;
    std::optional<bool> runner;
    State after;
  };
  const Case cases[] = {
      {"core up, screen down", State::disconnected, true, State::connected},
      {"core down, screen up", State::connected, false, State::disconnected},
      {"no answer (a time-out)", State::connected, std::nullopt, State::connected},
      {"the same", State::connected, true, State::connected},
      {"in a transition", State::connecting, false, State::connecting},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    h.setNodeGroups({group("亚洲", {node(1, "东京 01", "NORMAL")})});
    h.open("/home/scaffold");
    h.setConnection(c.before);
    h.d().tap(Finder::key("node_settings"));
    EXPECT_EQ(h.d().nav().topPath(), "/node/settings");
    h.connection().coreRunning = c.runner;
    h.d().back();
    h.d().pump();
    EXPECT_EQ(Machine::current(), c.after);
  }
}

TEST(NodeHomeBody, EmptyGroupsShowTheNoticeNotTheList) {
  ScreenHarness h;
  h.setNodeGroups({group("亚洲", {}), group("美洲", {})});
  h.open("/home/scaffold");
  EXPECT_FALSE(h.d().exists(Finder::key("node_search")));
  EXPECT_FALSE(h.d().exists(Finder::text("无匹配节点")));
  EXPECT_TRUE(h.d().exists(Finder::text("重试")));
}

TEST(NodeHomeBody, TheAnnouncementStripNeedsItsSwitchAnUnreadCountAndAText) {
  struct Case {
    const char* what;
    bool on;
    std::optional<std::int64_t> count;
    Json message;
    bool shown;
  };
  const Json message{{"message_id", 1}, {"title", "公告"}, {"content", "今晚维护"}, {"concat_text", "公告：今晚维护"}};
  const Case cases[] = {
      {"all three", true, 2, message, true},
      {"switched off", false, 2, message, false},
      {"nothing unread", true, 0, message, false},
      {"no text", true, 2, Json{{"message_id", 1}, {"concat_text", nullptr}}, false},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    h.setUiFlags(Json{{"node_top_announcement", c.on}});
    h.setUnread(c.count, c.message);
    h.setNodeGroups({group("亚洲", {node(1, "东京 01", "NORMAL")})});
    h.open("/node/home");
    EXPECT_EQ(h.d().exists(Finder::key("node_announcement")), c.shown);
  }
  // A tap opens the message with its two buttons; "查看更多" leads to the messages.
  h.fresh();
  h.setUiFlags(Json{{"node_top_announcement", true}});
  h.setUnread(2, message);
  h.setNodeGroups({group("亚洲", {node(1, "东京 01", "NORMAL")})});
  h.open("/node/home");
  h.d().tap(Finder::key("node_announcement"));
  EXPECT_TRUE(h.d().exists(Finder::text("设为已读")));
  EXPECT_TRUE(h.d().exists(Finder::text("今晚维护")));
  h.d().tap(Finder::text("查看更多"));
  EXPECT_EQ(h.d().nav().topPath(), "/user/message");
}

// A dismissal (the scrim, the close mark) slides the sheet out over its 260 ms.
TEST(ModeSheet, ADismissalLeavesOverTheOpeningsTime) {
  ScreenHarness h;
  h.open("/home/scaffold");
  for (const char* how : {"scrim", "close"}) {
    SCOPED_TRACE(how);
    h.d().tap(Finder::key("node_mode_selector"));
    ASSERT_TRUE(h.d().exists(Finder::key("proxy_mode_sheet")));
    const auto depth = h.d().nav().depth();
    if (std::string(how) == "scrim") {
      h.d().dismiss();
    } else {
      h.d().tap(Finder::key("mode_close"));
    }
    EXPECT_EQ(h.d().nav().depth(), depth - 1) << "out of the stack at once";
    h.d().advance(200ms);
    EXPECT_TRUE(h.d().exists(Finder::key("proxy_mode_sheet"))) << "still leaving at 200 ms";
    h.d().advance(61ms);
    EXPECT_FALSE(h.d().exists(Finder::key("proxy_mode_sheet"))) << "gone at 261 ms";
  }
}

TEST(NodeHomeBody, FooterAndGroupHeaders) {
  ScreenHarness h;
  h.setUiFlags(Json{{"node_need_more", true}, {"node_know_more", true}});
  h.setImageTexts(Json{{"more_node_tip_text", "升级套餐可使用全部线路。"}});
  h.setNodeGroups({Json{{"group_id", 1}, {"name", "亚洲"}, {"description", "低延迟线路"},
                        {"node_list", Json::array({node(1, "东京 01", "NORMAL")})}},
                   Json{{"group_id", 2}, {"name", "美洲"}, {"node_list", Json::array({node(2, "洛杉矶 02", "NORMAL")})}}});
  h.open("/node/home");
  EXPECT_FALSE(h.d().exists(Finder::key("daily_check_in"))) << "its switch is off";
  EXPECT_EQ(h.d().count(Finder::key("group_know_more")), 1u) << "on the first group only";
  h.d().tap(Finder::key("group_info_1"));
  EXPECT_TRUE(h.d().exists(Finder::text("低延迟线路")));
  h.d().tap(Finder::text("我知道了"));
  EXPECT_FALSE(h.d().exists(Finder::text("低延迟线路")));

  h.d().tap(Finder::key("node_need_more"));
  EXPECT_TRUE(h.d().exists(Finder::text("升级套餐可使用全部线路。")));
  h.d().tap(Finder::text("前往了解"));
  EXPECT_EQ(h.d().nav().topPath(), "/product/home");
  // Back from the plan page the list is built again from what it changed.
  h.setNodeGroupsJson(Json::array({group("欧洲", {node(3, "伦敦 03", "NORMAL")})}));
  h.d().back();
  h.d().pump();
  EXPECT_TRUE(h.d().exists(Finder::text("伦敦 03")));
}

}  // namespace
}  // namespace zvk::screens
