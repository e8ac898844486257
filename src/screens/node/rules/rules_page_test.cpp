// The rule list on the headless driver and the virtual clock: what it shows,
// what each change stores, when a running connection restarts, undo, the
// editor round trips, and the test card's runs.
#include <gtest/gtest.h>

#include <functional>

#include "core/async/clock.h"
#include "core/crypto/base64.h"
#include "core/rules/rule_storage.h"
#include "core/settings/settings.h"
#include "core/store/memory_storage.h"
#include "proxy/connection_state_machine.h"
#include "screens/node/rules/rule_pieces.h"
#include "screens/node/rules/rule_test_panel.h"
#include "screens/node/rules/rules_page.h"
#include "screens/node/rules/rules_test_fixture.h"
#include "appdata/app_data.h"
#include "shell/global.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::rules {
namespace {

using namespace std::chrono_literals;
using ui::Finder;
using State = proxy::ProxyConnectionState;
using Machine = proxy::ConnectionStateMachine;

Json rule(const std::string& id, const std::string& value, bool enabled, int order, const char* action = "DIRECT") {
  return Json{{"id", id}, {"type", "DOMAIN_SUFFIX"}, {"value", value}, {"action", action}, {"enabled", enabled},
              {"order", order}};
}

// The list's three changes as pure steps: what each leaves, and the list
// handed in never changes.
TEST(RuleListChanges, ToggleDeleteAndReorderAsATable) {
  const Json list = Json::array({rule("a", "a.com", true, 0), rule("b", "b.com", false, 1), rule("c", "c.com", true, 2)});
  auto ids = [](const Json& rules) {
    std::string out;
    for (const auto& r : rules) out += r["id"].get<std::string>() + std::to_string(r["order"].get<int>());
    return out;
  };
  struct Case {
    const char* what;
    std::function<std::optional<Json>()> change;
    std::optional<std::string> order;  // ids and orders after; none: nothing to do
    Json enabled;                      // "enabled" of a, b and c after
  };
  const Case cases[] = {
      {"toggle on", [&] { return toggledRules(list, "b"); }, "a0b1c2", Json::array({true, true, true})},
      {"toggle off", [&] { return toggledRules(list, "a"); }, "a0b1c2", Json::array({false, false, true})},
      {"toggle of no rule", [&] { return toggledRules(list, "x"); }, "a0b1c2", Json::array({true, false, true})},
      {"delete renumbers", [&] { return withoutRule(list, "a")->rules; }, "b0c1", Json::array({false, true})},
      {"delete the last", [&] { return withoutRule(list, "c")->rules; }, "a0b1", Json::array({true, false})},
      {"delete of no rule", [&]() -> std::optional<Json> {
         if (withoutRule(list, "x")) return Json();
         return std::nullopt;
       }, std::nullopt, Json()},
      {"move down", [&] { return movedRules(list, Json{{"oldIndex", 0}, {"newIndex", 2}}); }, "b0c1a2",
       Json::array({false, true, true})},
      {"move up", [&] { return movedRules(list, Json{{"oldIndex", 2}, {"newIndex", 0}}); }, "c0a1b2",
       Json::array({true, true, false})},
      {"move in place", [&] { return movedRules(list, Json{{"oldIndex", 1}, {"newIndex", 1}}); }, std::nullopt, Json()},
      {"move out of range", [&] { return movedRules(list, Json{{"oldIndex", 0}, {"newIndex", 3}}); }, std::nullopt, Json()},
      {"move without indexes", [&] { return movedRules(list, Json{{"oldIndex", "0"}}); }, std::nullopt, Json()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<Json> after = c.change();
    ASSERT_EQ(after.has_value(), c.order.has_value());
    if (!after) continue;
    EXPECT_EQ(ids(*after), *c.order);
    Json enabled = Json::array();
    for (const auto& r : *after) enabled.push_back(r["enabled"]);
    EXPECT_EQ(enabled, c.enabled);
  }
  EXPECT_EQ(ids(list), "a0b1c2");
  EXPECT_EQ(list[1]["enabled"], false) << "the list handed in is unchanged";
  EXPECT_EQ(withoutRule(list, "b")->value, "b.com") << "the removed rule's value names it in the undo bar";
}

class RulesPageTest : public RulesScreenTest {
 protected:
  void SetUp() override {
    RulesScreenTest::SetUp();
    d.nav().define("/node/rules", NodeRulesPage::make);
    d.nav().define("/node/rules/editor", [this](const Json& query) {
      editorQueries.push_back(query);
      return ui::BuilderPage::make([](const ui::BuilderContext&) { return ui::text("规则编辑器"); });
    });
  }

  void open() {
    d.mount("/node/rules");
    d.pump();
  }
  std::vector<std::string> storedIds() const {
    std::vector<std::string> ids;
    for (const auto& r : stored()) ids.push_back(r["id"]);
    return ids;
  }

  std::vector<Json> editorQueries;
};

TEST_F(RulesPageTest, ShowsTheStoredRulesInOrderOrTheEmptyCard) {
  open();
  EXPECT_TRUE(d.exists(Finder::text("暂无自定义规则")));
  EXPECT_TRUE(d.exists(Finder::text("点击下方按钮添加规则")));
  EXPECT_TRUE(d.exists(Finder::text("添加规则")));
  EXPECT_TRUE(d.exists(Finder::text("文本")));
  EXPECT_FALSE(d.exists(Finder::tooltip("导出规则到本地")));
  d.back();

  h.setSelectedNode(Json{{"node_id", 3}, {"name", "东京 01"}});
  h.setNodeGroupsJson(Json::array({Json{{"name", "亚洲"}, {"items", Json::array({Json{{"node_id", 9}, {"name", "大阪 02"}}})}}}));
  Json set = Json{{"id", "s"}, {"type", "RULE_SET"}, {"value", "流媒体"}, {"action", "PROXY_NODE"}, {"target_node_id", 77},
                  {"target_node_name", "旧节点"}, {"enabled", true}, {"order", 0},
                  {"children", Json::array({Json{{"id", "c1"}, {"type", "GEOIP"}, {"value", "US"}},
                                            Json{{"id", "c2"}, {"type", "DOMAIN"}, {"value", "a.com"}}})}};
  Json single = Json{{"id", "one"}, {"type", "RULE_SET"}, {"value", ""}, {"action", "PROXY_NODE"}, {"target_node_id", 77},
                     {"target_node_name", "旧节点"}, {"order", 1},
                     {"children", Json::array({Json{{"id", "c3"}, {"type", "IP_CIDR"}, {"value", "10.0.0.0/8"}}})}};
  seed(Json::array({rule("b", "b.com", true, 3, "PROXY_DEFAULT"), set, single, rule("n", "n.com", false, 2, "PROXY_NODE")}));
  open();
  EXPECT_TRUE(d.exists(Finder::text("规则列表 (4)")));
  EXPECT_TRUE(d.exists(Finder::tooltip("导出规则到本地")));
  // A set of two shows the folder and its count; of one, its condition's look.
  EXPECT_TRUE(d.exists(Finder::text("2 条")));
  EXPECT_TRUE(d.exists(Finder::tooltip("删除规则集")));
  EXPECT_TRUE(d.exists(Finder::text("10.0.0.0/8")));
  EXPECT_TRUE(d.exists(Finder::text("IP段")));
  // A gone target is flagged on single rules only; the main node is named.
  EXPECT_TRUE(d.exists(Finder::key("invalid_one")));
  EXPECT_FALSE(d.exists(Finder::key("invalid_s")));
  EXPECT_TRUE(d.exists(Finder::text("东京 01）")));
  EXPECT_TRUE(d.exists(Finder::text("指定节点")));
  const auto titles = d.dump();
  EXPECT_LT(titles.find("流媒体"), titles.find("10.0.0.0/8"));
  EXPECT_LT(titles.find("n.com"), titles.find("b.com"));
}

TEST_F(RulesPageTest, ChangesRestartARunningConnectionOnceAfterTheLast) {
  seed(Json::array({rule("a", "a.com", true, 0), rule("b", "b.com", false, 1)}));
  struct Case {
    const char* name;
    State state;
    bool rulesOff;
    bool closeEarly;
    int restarts;
  };
  const Case cases[] = {
      {"connected", State::connected, false, false, 1},
      {"reloading in the background", State::backgroundReload, false, false, 1},
      {"disconnected", State::disconnected, false, false, 0},
      {"custom rules switched off", State::connected, true, false, 0},
      {"page closed within 650 ms", State::connected, false, true, 0},
  };
  for (const auto& c : cases) {
    clearRestarts();
    core::Settings::reset();
    if (c.rulesOff) {
      d.run(core::Settings::init(std::make_shared<core::MemoryStorage>()));
      d.run(core::Settings::setNode("nodeCustomRulesEnabled", false));
    }
    Machine::forceTransition(c.state, "test");
    open();
    EXPECT_EQ(d.exists(Finder::key("rules_off_banner")), c.rulesOff) << c.name;
    d.toggle(Finder::key("toggle_a"));
    d.advance(200ms);
    d.toggle(Finder::key("toggle_b"));
    d.advance(200ms);
    d.toggle(Finder::key("toggle_a"));
    EXPECT_EQ(stored()[0]["enabled"], true) << c.name;  // switched twice
    EXPECT_EQ(stored()[1]["enabled"], true) << c.name;
    if (c.closeEarly) d.back();
    d.advance(649ms);
    EXPECT_EQ(restarts(), 0) << c.name;
    d.advance(1ms);
    EXPECT_EQ(restarts(), c.restarts) << c.name;
    if (!c.closeEarly) d.back();
    seed(Json::array({rule("a", "a.com", true, 0), rule("b", "b.com", false, 1)}));
  }
}

TEST_F(RulesPageTest, AFailedSaveShowsTheStoredListAgain) {
  seed(Json::array({rule("a", "a.com", true, 0), rule("b", "b.com", true, 1)}));
  Machine::forceTransition(State::connected, "test");
  open();
  store->failWrites = true;
  d.toggle(Finder::key("toggle_a"));
  d.tap(Finder::tooltip("删除规则", 1));
  d.reorder(Finder::key("rules_list"), 0, 1);
  d.advance(1s);
  EXPECT_EQ(toasts(), std::vector<std::string>(3, "规则保存失败，请重试或重启应用"));
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(d.exists(Finder::text("b.com")));
  const auto tree = d.dump();
  EXPECT_LT(tree.find("a.com"), tree.find("b.com"));
  EXPECT_EQ(restarts(), 0);
  // A store that cannot persist says so.
  store->persistent = false;
  clearToasts();
  d.toggle(Finder::key("toggle_a"));
  d.pump();
  EXPECT_EQ(toasts(), std::vector<std::string>{"当前存储不可持久化，重启后规则会丢失，请重启应用后再添加"});
}

TEST_F(RulesPageTest, DeleteOffersUndoThatRestoresTheWholeListBeforeIt) {
  const std::string longValue = "abcdefghijklmnopqrstuvwxy.com";  // 29 characters
  seed(Json::array({rule("a", "a.com", true, 0), rule("l", longValue, true, 1), rule("c", "c.com", false, 2)}));
  open();
  d.tap(Finder::key("delete_l"));
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(stored()[1]["order"], 1);
  EXPECT_TRUE(d.exists(Finder::text("已删除「abcdefghijklmnopqrst...」")));
  // The ring starts full and runs down over the bar's 5 s.
  EXPECT_EQ(d.find(Finder::key("rule_undo_ring")).prop<double>("value", 0), 1);
  EXPECT_EQ(d.find(Finder::key("rule_undo_ring")).prop<double>("emptiesOverMs", 0), 5000);
  d.toggle(Finder::key("toggle_c"));
  EXPECT_EQ(stored()[1]["enabled"], true);
  d.tap(Finder::text("撤销"));
  EXPECT_FALSE(d.exists(Finder::key("rule_undo_overlay")));
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"a", "l", "c"}));
  EXPECT_EQ(stored()[2]["enabled"], false);
  EXPECT_EQ(toasts().back(), "已撤销删除");

  // A second delete replaces the bar; the first delay takes the second bar down.
  d.tap(Finder::key("delete_a"));
  d.advance(3s);
  d.tap(Finder::key("delete_l"));
  EXPECT_EQ(d.count(Finder::key("rule_undo_overlay")), 1u);
  d.advance(2s);
  EXPECT_FALSE(d.exists(Finder::key("rule_undo_overlay")));
  // The snapshot outlives the bar; only the bar sends the undo.
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"c"}));
}

TEST_F(RulesPageTest, ReorderStoresTheNewPositionsAndIgnoresAMoveInPlace) {
  seed(Json::array({rule("a", "a.com", true, 0), rule("b", "b.com", true, 1), rule("c", "c.com", true, 2)}));
  Machine::forceTransition(State::connected, "test");
  open();
  const int writes = store->writes;
  d.reorder(Finder::key("rules_list"), 1, 1);
  EXPECT_EQ(store->writes, writes);
  d.reorder(Finder::key("rules_list"), 0, 2);
  EXPECT_EQ(storedIds(), (std::vector<std::string>{"b", "c", "a"}));
  EXPECT_EQ(stored()[2]["order"], 2);
  d.advance(650ms);
  EXPECT_EQ(restarts(), 1);
}

// An import may leave 2,000 rules: the page builds the rows in and near the
// view, and a row scrolled to acts as any other, reorder included.
TEST_F(RulesPageTest, TwoThousandRulesBuildOnlyTheRowsInViewAndActFromAnywhere) {
  Json many = Json::array();
  for (int i = 0; i < 2000; ++i) many.push_back(rule("r" + std::to_string(i), "host" + std::to_string(i) + ".com", true, i));
  const double end = 62.0 * 2000 + 1000;
  struct Case {
    const char* what;
    double offset;
    const char* shown;
    const char* hidden;
    std::function<void()> act;
    std::vector<std::string> lastIds;  // the stored list's last three after the act
    bool lastEnabled;
  };
  const Case cases[] = {
      {"top, switched off", 0, "r0", "r1999", [&] { d.toggle(Finder::key("toggle_r0")); },
       {"r1997", "r1998", "r1999"}, true},
      {"end, switched off", end, "r1999", "r0", [&] { d.toggle(Finder::key("toggle_r1999")); },
       {"r1997", "r1998", "r1999"}, false},
      {"end, deleted", end, "r1998", "r0", [&] { d.tap(Finder::key("delete_r1999")); },
       {"r1996", "r1997", "r1998"}, true},
      {"end, dragged one up", end, "r1999", "r0", [&] { d.reorder(Finder::key("rules_list"), 1999, 1998); },
       {"r1997", "r1999", "r1998"}, true},
      // The drag's indices count rules, not the pieces above them.
      {"the first dragged to the end", 0, "r0", "r1999", [&] { d.reorder(Finder::key("rules_list"), 0, 1999); },
       {"r1998", "r1999", "r0"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seed(many);
    d.nav().clear();
    open();
    EXPECT_TRUE(d.exists(Finder::key("r0")));
    EXPECT_FALSE(d.exists(Finder::key("r200")));
    d.scroll(Finder::key("rules_list"), c.offset);
    EXPECT_TRUE(d.exists(Finder::key(c.shown)));
    EXPECT_FALSE(d.exists(Finder::key(c.hidden)));
    c.act();
    const Json rules = stored();
    ASSERT_GE(rules.size(), 3u);
    const std::vector<std::string> last{rules[rules.size() - 3]["id"], rules[rules.size() - 2]["id"],
                                        rules.back()["id"]};
    EXPECT_EQ(last, c.lastIds);
    EXPECT_EQ(rules.back()["order"], rules.size() - 1);
    EXPECT_EQ(rules.back()["enabled"], c.lastEnabled);
    EXPECT_FALSE(d.exists(Finder::key(c.hidden))) << "the window stays where it was";
  }
  // A press on the last row opens it in the editor.
  seed(many);
  d.nav().clear();
  open();
  d.scroll(Finder::key("rules_list"), end);
  d.tap(Finder::text("host1999.com"));
  ASSERT_FALSE(editorQueries.empty());
  const std::string b64 = editorQueries.back()["rule_b64"][0];
  const auto bytes = core::crypto::base64UrlDecode(b64);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(Json::parse(core::crypto::asText(*bytes))["id"], "r1999");
}

TEST_F(RulesPageTest, EditorRoundTripsRestartOnlyWhenTheStoredRulesChanged) {
  const Json a = rule("a", "a.com", true, 0);
  const Json off = rule("o", "o.com", false, 1);
  seed(Json::array({a, off}));
  Machine::forceTransition(State::connected, "test");
  open();

  struct Case {
    const char* name;
    std::function<void()> open;
    std::function<void()> whileOpen;  // what the editor stores before it closes
    int restarts;
  };
  const Case cases[] = {
      {"add, left without saving", [&] { d.tap(Finder::text("添加规则")); }, [] {}, 0},
      {"add, saved", [&] { d.tap(Finder::text("添加规则")); },
       [&] { seed(Json::array({rule("n", "n.com", true, 0), a, off})); }, 1},
      {"edit, unchanged", [&] { d.tap(Finder::text("a.com")); }, [] {}, 0},
      {"edit, changed", [&] { d.tap(Finder::text("a.com")); },
       [&] { seed(Json::array({rule("n", "n.com", true, 0), rule("a", "changed.com", true, 1), off})); }, 1},
      {"edit of a rule that stays off", [&] { d.tap(Finder::text("o.com")); },
       [&] { seed(Json::array({rule("n", "n.com", true, 0), rule("a", "changed.com", true, 1),
                               rule("o", "still-off.com", false, 2)})); },
       0},
  };
  for (const auto& c : cases) {
    clearRestarts();
    c.open();
    ASSERT_EQ(d.nav().topPath(), "/node/rules/editor") << c.name;
    c.whileOpen();
    d.back();
    d.advance(650ms);
    EXPECT_EQ(restarts(), c.restarts) << c.name;
  }
  // The edited rule travels as base64url JSON.
  const std::string b64 = editorQueries[2]["rule_b64"][0];
  const auto bytes = core::crypto::base64UrlDecode(b64);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(Json::parse(core::crypto::asText(*bytes)), a);
  EXPECT_FALSE(editorQueries[0].contains("rule_b64"));
}

// ---- the test card

class RuleTestCardTest : public RulesPageTest {
 protected:
  void SetUp() override {
    RulesPageTest::SetUp();
    h.connection().routeVerdictAfter = 100ms;
  }
  std::string resultText(const char* key) { return d.find(Finder::key(key)).prop<std::string>("text", ""); }
  bool spinning() { return d.find(Finder::key("test_spinner")).prop<double>("value", 0) > 0; }

  // What the core was asked, as "target@mode".
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    std::size_t n = 0;
    for (const auto& call : h.calls()) {
      if (!call.starts_with("routeTest:")) continue;
      out.push_back(call.substr(10) + "@" + std::to_string(h.connection().routeTestModes.at(n++)));
    }
    return out;
  }
};

TEST_F(RuleTestCardTest, DebouncedRunsAskTheCoreOnlyForStandardTargetsItMustDecide) {
  seed(Json::array({rule("a", "blocked.com", true, 0, "REJECT")}));
  h.connection().routeVerdict = Json{{"action", "PROXY_DEFAULT"}, {"action_display", "代理 → 东京"}, {"matched_rule", "GEOIP,US"}};
  open();
  EXPECT_EQ(resultText("topology_target"), "待输入目标");
  EXPECT_EQ(resultText("topology_exit"), "待测试");
  EXPECT_EQ(resultText("topology_middle"), "智能代理");  // no stored mode reads as 1

  // Three keystrokes under 200 ms apart: one run.
  d.type(Finder::key("rule_test_input"), "g");
  d.advance(150ms);
  d.type(Finder::key("rule_test_input"), "go");
  d.advance(150ms);
  d.type(Finder::key("rule_test_input"), "google.com");
  d.advance(199ms);
  EXPECT_TRUE(asked().empty());
  d.advance(1ms);
  EXPECT_EQ(asked(), std::vector<std::string>{"google.com@1"});
  EXPECT_TRUE(spinning());
  EXPECT_EQ(resultText("test_action_display"), "等待核心实测...");
  d.advance(100ms);
  EXPECT_FALSE(spinning());
  EXPECT_EQ(resultText("test_action_display"), "代理 → 东京");
  EXPECT_TRUE(d.exists(Finder::text("核心实测")));
  EXPECT_EQ(resultText("topology_exit"), "东京");
  EXPECT_TRUE(d.exists(Finder::text("注：Geo库可能不准，如不符合预期可将目标加入前置规则。")));

  // A rule decides offline: the core is not asked().
  d.type(Finder::key("rule_test_input"), "www.blocked.com");
  d.submit(Finder::key("rule_test_input"));
  EXPECT_EQ(resultText("topology_exit"), "拦截");
  EXPECT_EQ(resultText("topology_middle"), "规则 #1");
  d.advance(300ms);
  EXPECT_EQ(asked().size(), 1u);

  // Not a standard target: no question, the hint says why.
  d.type(Finder::key("rule_test_input"), "localhost");
  d.advance(200ms);
  EXPECT_EQ(resultText("test_action_display"), "请输入标准目标");
  EXPECT_EQ(resultText("test_compare_hint"), "格式校验失败：仅支持标准 IPv4 / IPv6 / 域名");
  EXPECT_TRUE(d.exists(Finder::text("仅支持标准 IPv4 / IPv6 / 域名，格式异常不会触发核心实测")));
  EXPECT_EQ(asked().size(), 1u);

  // Global mode never asks.
  h.setProxyMode(3);
  d.type(Finder::key("rule_test_input"), "example.org");
  d.advance(500ms);
  EXPECT_EQ(asked().size(), 1u);
  EXPECT_EQ(resultText("topology_middle"), "全局代理");
}

TEST_F(RuleTestCardTest, StaleAnswersAreDroppedAndSilenceLeavesThePrediction) {
  h.connection().routeVerdict = Json{{"action", "DIRECT"}, {"action_display", "直连"}};
  h.connection().routeVerdictAfter = 1s;
  open();
  d.type(Finder::key("rule_test_input"), "example.org");
  d.advance(200ms);
  // Emptied while the core is asked: the answer never lands.
  d.type(Finder::key("rule_test_input"), "");
  d.advance(2s);
  EXPECT_FALSE(d.exists(Finder::key("test_result")));
  EXPECT_FALSE(spinning());
  // A newer target overtakes an older question.
  d.type(Finder::key("rule_test_input"), "old.example.org");
  d.advance(200ms);
  d.advance(500ms);
  h.connection().routeVerdict = Json{{"action", "REJECT"}, {"action_display", "拦截"}};
  d.type(Finder::key("rule_test_input"), "new.example.org");
  d.advance(200ms);
  d.advance(2s);
  EXPECT_EQ(resultText("topology_exit"), "拦截");
  // An answer without an action leaves the prediction.
  h.connection().routeVerdict = Json::object();
  d.type(Finder::key("rule_test_input"), "third.example.org");
  d.advance(2s);
  EXPECT_EQ(resultText("test_action_display"), "等待核心实测...");
}

TEST(RuleTestChainTest, LabelsFromTheResult) {
  appdata::AppData::localData = Json::object();
  EXPECT_EQ(topologyTargetLabel("abcdefghijklmnopq"), "abcdefghijklmnopq");           // 17
  EXPECT_EQ(topologyTargetLabel("abcdefghijklmnopqrst"), "abcdefghijklmno..");        // 20
  EXPECT_EQ(topologyTargetLabel("😀😀😀😀😀😀😀😀😀"), "😀😀😀😀😀😀😀..");   // 18 units, cut on 14
  struct Case {
    Json result;
    std::string middle;
    std::string exit;
  };
  const Case cases[] = {
      {Json(), "自定义规则", "待测试"},
      {Json{{"matched_rule", "用户规则 #2: 域名 a.com"}, {"action", "DIRECT"}}, "规则 #2", "直连"},
      {Json{{"matched_rule", "规则集 \"十二个字的规则集名称长\" 子规则 #1: x"}, {"action", "REJECT"}},
       "十二个字的规则集名…", "拦截"},
      {Json{{"matched_rule", "规则集 \"短名\" 子规则 #1"}, {"action", "PROXY_NODE"}, {"action_display", "代理 → 大阪"}},
       "短名", "大阪"},
      {Json{{"action", "PROXY_NODE"}}, "自定义规则", "指定节点"},
      {Json{{"action", "PROXY_DEFAULT"}, {"action_display", "兜底规则: 主节点"}}, "自定义规则", "主节点"},
      {Json{{"action", "PROXY_DEFAULT"}, {"action_display", "代理 → 香港"}}, "自定义规则", "香港"},
      {Json{{"action", "BUILTIN_GEO"}, {"action_display", "x"}}, "自定义规则", "主节点"},
      {Json{{"action", "OTHER"}, {"action_display", "判定失败"}}, "自定义规则", "主节点"},
      {Json{{"action", "OTHER"}}, "自定义规则", "待测试"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(extractMatchedRuleName(c.result), c.middle) << c.result.dump();
    EXPECT_EQ(topologyExitLabel(c.result, false), c.exit) << c.result.dump();
  }
  EXPECT_EQ(topologyExitLabel(Json(), true), "测试中...");
  EXPECT_TRUE(isCustomRuleMatched(Json{{"rule_id", "r"}}));
  EXPECT_FALSE(isCustomRuleMatched(Json{{"matched_rule", "基础预判: 未命中显式规则"}}));
}

// ---- the shared pieces

TEST(RulePiecesTest, TypeLooksNamesAndCuts) {
  EXPECT_EQ(ruleTypeShort("PORT_RANGE"), "端段");
  EXPECT_EQ(ruleTypeColor("PROCESS_NAME"), shell::tone::indigo);
  EXPECT_EQ(ruleTypeShort("domain"), "规");
  EXPECT_EQ(ruleTypeColor("domain"), shell::tone::grey);
  EXPECT_EQ(ruleTypeShort(""), "规");

  const std::string thirty(30, 'a');
  struct Case {
    Json children;
    std::size_t max;
    std::string name;
  };
  const Case cases[] = {
      {Json::array(), 30, ""},
      {Json::array({Json{{"value", "example.org"}}}), 30, "example.org"},
      {Json::array({Json{{"value", thirty}}}), 30, thirty},
      {Json::array({Json{{"value", thirty + "b"}}}), 30, thirty + "..."},
      {Json::array({Json{{"type", "GEOIP"}}, Json{{"value", "x"}}}), 30, " 等 2 条"},
      {Json::array({Json{{"value", "example.org"}}, Json::object(), Json::object()}), 30, "example.org 等 3 条"},
      {Json::array({Json{{"value", 443}}}), 30, "443"},
      // A cut never splits an emoji: 24 letters and an emoji of two units, cut to 25.
      {Json::array({Json{{"value", std::string(24, 'x') + "😀z"}}}), 25, std::string(24, 'x') + "..."},
  };
  for (const auto& c : cases) EXPECT_EQ(generateRuleName(c.children, c.max), c.name) << c.children.dump();
  EXPECT_EQ(deletedMessage(Json(std::string(19, 'x') + "😀😀")), "已删除「" + std::string(19, 'x') + "...」");
  EXPECT_EQ(deletedMessage(Json()), "已删除「」");
}

}  // namespace
}  // namespace zvk::screens::rules
