// The rule editor on the headless driver: what it opens from its route, how
// the reducer keeps the conditions, what a save stores, the condition sheet's
// checks and flows, leaving with changes, and the node picker.
#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "core/crypto/base64.h"
#include "core/rules/rule_storage.h"
#include "core/store/memory_storage.h"
#include "core/util/text.h"
#include "screens/node/rules/condition_sheet.h"
#include "screens/node/rules/node_picker.h"
#include "screens/node/rules/rule_editor_page.h"
#include "screens/node/rules/rules_page.h"
#include "screens/node/rules/rules_test_fixture.h"
#include "shell/tools.h"
#include "ui/headless/headless_driver.h"
#include "ui/nav/builder_page.h"

namespace zvk::screens::rules {
namespace {

using namespace std::chrono_literals;
using ui::Finder;
using appdata::AppData;

std::string b64(const Json& rule) { return core::crypto::base64UrlEncode(core::crypto::asBytes(rule.dump())); }
Json query(const Json& rule) { return Json{{"rule_b64", Json::array({b64(rule)})}}; }

Json child(const std::string& id, const std::string& type, const std::string& value) {
  return Json{{"id", id}, {"type", type}, {"value", value}};
}

class RuleEditorTest : public RulesScreenTest {
 protected:
  void SetUp() override {
    RulesScreenTest::SetUp();
    AppData::nodeGroupList = Json::array(
        {Json{{"name", "亚洲"},
              {"node_list", Json::array({Json{{"node_id", 5}, {"name", "东京 01"}, {"image_url", "jp"}}})}}});
    d.nav().define("/node/rules/editor", NodeRulesEditorPage::make);
  }
  void open(const Json& rule) {
    d.mount("/node/rules/editor?rule_b64=" + b64(rule));
  }
  // Adds one condition through the sheet.
  void addCondition(const std::string& type, const std::string& value) {
    d.tap(Finder::key("child_add"));
    d.tap(Finder::key("type_" + type));
    d.type(Finder::key("condition_value"), value);
    d.tap(Finder::key("condition_save"));
  }
};

TEST_F(RuleEditorTest, OpensFromItsRouteParameters) {
  const Json legacy{{"id", "r1"}, {"type", "DOMAIN"}, {"value", "example.org"}, {"action", "DIRECT"}, {"order", 3}};
  const Json three{{"id", "s"}, {"type", "RULE_SET"}, {"value", "example.org 等 3 条"}, {"enabled", true},
                   {"children", Json::array({child("a", "DOMAIN", "example.org"), child("b", "DOMAIN", "b.org"),
                                             child("c", "DOMAIN", "c.org")})}};
  const std::string longValue(40, 'l');
  const Json cut{{"id", "l"}, {"type", "RULE_SET"}, {"value", std::string(25, 'l') + "..."},
                 {"children", Json::array({child("a", "DOMAIN", longValue)})}};
  struct Case {
    const char* name;
    Json params;
    bool editing;
    std::size_t children;
    std::string action;
    std::string ruleName;
    bool enabled;
    std::int64_t order;
  };
  const Case cases[] = {
      {"none", Json(), false, 0, "PROXY_DEFAULT", "", true, -1},
      {"empty rule_b64", Json{{"rule_b64", Json::array({""})}}, false, 0, "PROXY_DEFAULT", "", true, -1},
      {"legacy rule", query(legacy), true, 1, "DIRECT", "", false, 3},
      {"rule_b64 wins over rule", Json{{"rule_b64", Json::array({b64(legacy)})}, {"rule", Json::array({"%7B%7D"})}}, true,
       1, "DIRECT", "", false, 3},
      {"percent-encoded rule", Json{{"rule", Json::array({"%7B%22action%22%3A%22REJECT%22%7D"})}}, true, 1, "REJECT", "",
       false, -1},
      {"generated name opens empty", query(three), true, 3, "PROXY_DEFAULT", "", true, -1},
      {"25-unit cut name opens empty", query(cut), true, 1, "PROXY_DEFAULT", "", false, -1},
      {"named set", query(Json{{"type", "RULE_SET"}, {"value", "流媒体"}, {"enabled", false}}), true, 0, "PROXY_DEFAULT",
       "流媒体", false, -1},
      {"not base64url", Json{{"rule_b64", Json::array({"***"})}}, false, 0, "PROXY_DEFAULT", "", true, -1},
      {"no object", query(Json::array({1})), false, 0, "PROXY_DEFAULT", "", true, -1},
      // Read up to the wrong field; the page stays in edit mode.
      {"mistyped order", query(Json{{"action", "REJECT"}, {"order", "x"}, {"type", "RULE_SET"}, {"value", "n"}}), true, 0,
       "REJECT", "", false, -1},
  };
  for (const auto& c : cases) {
    const RuleEditorState s = NodeRulesEditorPage::initState(c.params);
    EXPECT_EQ(s.isEditing, c.editing) << c.name;
    EXPECT_EQ(s.children.size(), c.children) << c.name;
    EXPECT_EQ(s.selectedAction, c.action) << c.name;
    EXPECT_EQ(s.ruleNameController->text(), c.ruleName) << c.name;
    EXPECT_EQ(s.ruleEnabled, c.enabled) << c.name;
    EXPECT_EQ(s.ruleOrder, c.order) << c.name;
    EXPECT_FALSE(hasUnsavedChanges(s)) << c.name;
  }
  const RuleEditorState legacyState = NodeRulesEditorPage::initState(query(legacy));
  EXPECT_EQ(legacyState.editingId, "r1");
  EXPECT_EQ(legacyState.children[0]["type"], "DOMAIN");
  EXPECT_FALSE(legacyState.children[0]["id"].get<std::string>().empty());
  EXPECT_EQ(NodeRulesEditorPage::initState(query(Json{{"value", "x"}})).children[0]["type"], "DOMAIN_SUFFIX");
  // A target still in the list brings its flag; a gone one keeps its name only.
  const auto withTarget = NodeRulesEditorPage::initState(
      query(Json{{"action", "PROXY_NODE"}, {"target_node_id", 5}, {"target_node_name", "东京 01"}}));
  EXPECT_EQ(withTarget.targetNodeImageUrl, "jp");
  const auto gone = NodeRulesEditorPage::initState(
      query(Json{{"action", "PROXY_NODE"}, {"target_node_id", 99}, {"target_node_name", "旧"}}));
  EXPECT_EQ(gone.targetNodeId, 99);
  EXPECT_EQ(gone.targetNodeName, "旧");
  EXPECT_EQ(gone.targetNodeImageUrl, "");
  EXPECT_EQ(withTarget.allNodes->at(0)["group_name"], "亚洲");
}

TEST_F(RuleEditorTest, ReducerKeepsTheConditions) {
  const ui::PagePtr page = NodeRulesEditorPage::make(Json());
  d.mount(page);
  const auto send = [&](const ui::Action& a) {
    page->dispatch(a);
    d.pump();
  };
  send(RuleEditorAction::addChild(child("a", "DOMAIN", "a.com")));
  send(RuleEditorAction::addChild(child("b", "DOMAIN", "b.com")));
  send(RuleEditorAction::addChild(child("b", "DOMAIN", "b2.com")));
  EXPECT_TRUE(d.exists(Finder::text("匹配规则 (3)")));
  send(RuleEditorAction::reorderChild(Json{{"oldIndex", 0}, {"newIndex", 3}}));  // out of range: nothing
  send(RuleEditorAction::undoDeleteChild());                  // nothing deleted yet
  EXPECT_TRUE(d.exists(Finder::text("匹配规则 (3)")));
  send(RuleEditorAction::deleteChild("b"));  // both of that id
  EXPECT_TRUE(d.exists(Finder::text("匹配规则 (1)")));
  send(RuleEditorAction::addChild(child("c", "DOMAIN", "c.com")));
  send(RuleEditorAction::undoDeleteChild());
  EXPECT_TRUE(d.exists(Finder::text("b2.com")));
  EXPECT_FALSE(d.exists(Finder::text("c.com")));  // added after the delete: gone with the undo
  send(RuleEditorAction::undoDeleteChild());
  EXPECT_TRUE(d.exists(Finder::text("匹配规则 (3)")));
  send(RuleEditorAction::updateChild(child("a", "DOMAIN", "changed.com")));
  d.reorder(Finder::key("children_list"), 0, 2);
  const std::string tree = d.dump();
  EXPECT_LT(tree.find("b2.com"), tree.find("changed.com"));
}

TEST_F(RuleEditorTest, SaveChecksThenStoresTheRuleSet) {
  seed(Json::array({Json{{"id", "x"}, {"type", "DOMAIN"}, {"value", "x.com"}, {"order", 0}},
                    Json{{"id", "y"}, {"type", "DOMAIN"}, {"value", "y.com"}, {"order", 1}},
                    Json{{"id", "z"}, {"type", "DOMAIN"}, {"value", "z.com"}, {"order", 2}}}));
  d.mount("/node/rules/editor");
  d.tap(Finder::key("rule_save"));
  EXPECT_EQ(toasts().back(), "请至少添加一条匹配规则");
  d.tap(Finder::key("action_PROXY_DEFAULT"));
  addCondition("DOMAIN", "example.org");
  EXPECT_TRUE(d.exists(Finder::text("保存规则 (1 条匹配)")));
  d.type(Finder::key("rule_name"), "   ");
  // Two quick presses store one rule.
  store->delay = 10ms;
  d.tap(Finder::key("rule_save"));
  d.tap(Finder::key("rule_save"));
  d.advance(100ms);
  const Json rules = stored();
  ASSERT_EQ(rules.size(), 4u);
  EXPECT_EQ(rules[0]["value"], "example.org");
  EXPECT_EQ(rules[0]["type"], "RULE_SET");
  EXPECT_EQ(rules[0]["enabled"], true);
  EXPECT_EQ(rules[0]["children"][0]["order"], 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rules[i]["order"], i);
  EXPECT_EQ(toasts().back(), "规则已添加");
  EXPECT_EQ(d.nav().depth(), 1u);
}

TEST_F(RuleEditorTest, EditingKeepsPlaceIdAndSwitch) {
  const Json off{{"id", "r"}, {"type", "RULE_SET"}, {"value", "名字"}, {"action", "PROXY_NODE"}, {"target_node_id", 0},
                 {"order", 4}, {"children", Json::array({Json{{"type", "DOMAIN"}, {"value", "a.com"}}})}};
  seed(Json::array({Json{{"id", "first"}, {"type", "DOMAIN"}, {"value", "f.com"}, {"order", 0}}, off}));
  open(off);
  EXPECT_TRUE(d.exists(Finder::text("编辑规则")));
  EXPECT_TRUE(d.exists(Finder::text("保存规则")));
  d.tap(Finder::key("rule_save"));
  EXPECT_EQ(toasts().back(), "请选择目标节点");
  d.tap(Finder::key("action_REJECT"));
  d.tap(Finder::key("rule_save"));
  Json rules = stored();
  EXPECT_EQ(rules[1]["id"], "r");
  EXPECT_EQ(rules[1]["order"], 4);
  EXPECT_EQ(rules[1]["action"], "REJECT");
  // Stored without enabled: it stays off.
  EXPECT_EQ(rules[1]["enabled"], false);
  EXPECT_FALSE(rules[1]["children"][0]["id"].get<std::string>().empty());
  EXPECT_EQ(toasts().back(), "规则已更新");

  // Deleted meanwhile by another page: appended with its old order.
  seed(Json::array({Json{{"id", "first"}, {"type", "DOMAIN"}, {"value", "f.com"}, {"order", 0}}}));
  open(off);
  d.tap(Finder::key("action_DIRECT"));
  d.tap(Finder::key("rule_save"));
  rules = stored();
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[1]["order"], 4);
  EXPECT_EQ(rules[1]["enabled"], false);

  // A failed save keeps the page and what was entered.
  store->failWrites = true;
  open(off);
  d.tap(Finder::key("action_DIRECT"));
  d.tap(Finder::key("rule_save"));
  EXPECT_EQ(toasts().back(), "规则保存失败，请重试或重启应用后再添加");
  EXPECT_EQ(d.nav().topPath(), "/node/rules/editor");
}

TEST_F(RuleEditorTest, LeavingWithChangesAsksFirst) {
  open(Json{{"id", "r"}, {"type", "RULE_SET"}, {"value", "名字"},
            {"children", Json::array({child("a", "DOMAIN", "a.com"), child("b", "DOMAIN", "b.com")})}});
  d.reorder(Finder::key("children_list"), 0, 1);
  d.back();
  EXPECT_TRUE(d.exists(Finder::text("有未保存的修改")));
  d.tap(Finder::key("exit_discard"));
  EXPECT_EQ(d.nav().depth(), 1u);

  d.mount("/node/rules/editor");
  addCondition("DOMAIN", "a.com");
  d.tap(Finder::key("child_delete_" + d.find(Finder::key("children_list")).children()[0].key()));
  d.back();
  EXPECT_EQ(d.nav().depth(), 1u);
}

TEST_F(RuleEditorTest, ActionSectionGivesWayToTheChooserAtFifty) {
  for (std::size_t n : {49u, 50u}) {
    Json children = Json::array();
    for (std::size_t i = 0; i < n; ++i) children.push_back(child("c" + std::to_string(i), "DOMAIN", "a.com"));
    open(Json{{"id", "r"}, {"type", "RULE_SET"}, {"value", "n"}, {"action", "PROXY_NODE"}, {"target_node_id", 5},
              {"target_node_name", "东京大阪名古"}, {"children", children}});
    EXPECT_EQ(d.exists(Finder::text("统一出口")), n < 50) << n;
    EXPECT_EQ(d.exists(Finder::key("action_chooser")), n >= 50) << n;
    if (n >= 50) {
      EXPECT_EQ(d.find(Finder::key("action_chooser_label")).prop<std::string>("text", ""), "东京大阪…");
    }
    d.nav().pop();
  }
  d.mount("/node/rules/editor");
  EXPECT_TRUE(d.exists(Finder::text("添加规则")));
  EXPECT_EQ(d.find(Finder::key("rule_name")).prop<std::string>("hint", ""), "输入规则名称");
  addCondition("DOMAIN", "example.org");
  EXPECT_EQ(d.find(Finder::key("rule_name")).prop<std::string>("hint", ""), "example.org");
}

TEST(ConditionCheckTest, ValuesByType) {
  struct Case {
    const char* type;
    const char* value;
    const char* error;  // "" when accepted
  };
  const Case cases[] = {
      {"DOMAIN_SUFFIX", ".a.b", ""},
      {"DOMAIN_SUFFIX", "localhost", ""},
      {"DOMAIN", "localhost", "请输入有效域名，如 example.com"},
      {"DOMAIN", "a.example.org", ""},
      {"DOMAIN_SUFFIX", "a..b", "请输入有效域名后缀，如 example.com 或 .example.com"},
      {"DOMAIN_KEYWORD", "goo gle", "关键词不能包含空格"},
      {"IP_CIDR", "10.0.0.0/33", "IPv4 前缀长度须为 0-32"},
      {"IP_CIDR", "10.0.0.0", "IP 段格式需包含前缀长度，如 10.0.0.0/8"},
      {"IP_CIDR", "fe80::/10", ""},
      {"IP_CIDR", "abc/8", "IP 地址格式不正确"},
      {"IP_CIDR", "abc:/8", "IP 地址格式不正确"},
      {"IP_CIDR", "2001:db8::/129", "IPv6 前缀长度须为 0-128"},
      {"PORT", "8000:9000", ""},
      {"PORT", "9000:8000", "起始端口须小于结束端口"},
      {"PORT", "80:80", "起始端口须小于结束端口"},
      {"PORT", "0", "端口号须为 1-65535 之间的整数"},
      {"PORT", "1:2:3", "范围格式：起始:结束，如 8000:9000"},
      {"PORT", "a:2", "起始和结束须为数字"},
      {"PORT_RANGE", "0:70000", "端口须在 1-65535 范围内"},
      {"APP_PACKAGE", "com.tencent.mm", ""},
      {"APP_PACKAGE", "tencent", "请输入有效包名，如 com.tencent.mm"},
      {"PROCESS_NAME", "a", "请输入进程名（如 chrome.exe）或完整路径"},
      {"PROCESS_NAME", "微信", ""},
      {"GEOIP", "zz", ""},
  };
  for (const auto& c : cases) {
    const auto error = validateByType(c.type, c.value);
    EXPECT_EQ(error.value_or(""), c.error) << c.type << " " << c.value;
  }
}

// What the sheet starts from for a stored condition: the old type names map
// onto the offered ones, a GeoIP value is its chosen country.
TEST(ConditionSheetState, StartsFromTheEditedCondition) {
  struct Case {
    const char* what;
    std::optional<Json> existing;
    const char* type;
    const char* text;
    std::vector<std::string> geo;
    bool editing;
    const char* id;
  };
  const Case cases[] = {
      {"adding", std::nullopt, "DOMAIN_SUFFIX", "", {}, false, ""},
      {"a port range", Json{{"id", "a"}, {"type", "PORT_RANGE"}, {"value", "80:90"}}, "PORT", "80:90", {}, true, "a"},
      {"a process path", Json{{"id", "b"}, {"type", "PROCESS_PATH"}, {"value", "C:\\x.exe"}}, "PROCESS_NAME", "C:\\x.exe", {},
       true, "b"},
      {"a country", Json{{"id", "c"}, {"type", "GEOIP"}, {"value", "JP"}}, "GEOIP", "JP", {"JP"}, true, "c"},
      {"a number value", Json{{"id", "d"}, {"type", "PORT"}, {"value", 443}}, "PORT", "443", {}, true, "d"},
      {"no type, no id", Json{{"value", "x.com"}}, "DOMAIN_SUFFIX", "x.com", {}, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ConditionSheetState s = initialConditionState(c.existing);
    EXPECT_EQ(s.type, c.type);
    EXPECT_EQ(s.text, c.text);
    EXPECT_EQ(s.value->text(), c.text) << "the field shows the value";
    EXPECT_EQ(s.geo, c.geo);
    EXPECT_EQ(s.editing, c.editing);
    EXPECT_EQ(s.editedId, c.id);
  }
}

TEST_F(RuleEditorTest, ConditionSheetFlows) {
  d.mount("/node/rules/editor");
  // Several countries at once, in the order chosen.
  d.tap(Finder::key("child_add"));
  d.tap(Finder::key("type_GEOIP"));
  d.tap(Finder::key("condition_save"));
  EXPECT_TRUE(d.exists(Finder::text("请至少选择一个 GeoIP 值")));
  for (const char* code : {"geo_CN", "geo_US", "geo_private"}) d.tap(Finder::key(code));
  EXPECT_TRUE(d.exists(Finder::text("添加 (3)")));
  d.tap(Finder::key("condition_save"));
  std::string tree = d.dump();
  EXPECT_LT(tree.find("\"CN\""), tree.find("\"US\""));
  EXPECT_LT(tree.find("\"US\""), tree.find("\"private\""));

  // Blank is empty: no live error, then "请输入匹配值" on save.
  d.tap(Finder::key("child_add"));
  d.type(Finder::key("condition_value"), "   ");
  EXPECT_EQ(d.find(Finder::key("condition_hint")).prop<std::string>("text", ""), "如 .example.com 或 example.com");
  d.tap(Finder::key("condition_save"));
  EXPECT_EQ(d.find(Finder::key("condition_hint")).prop<std::string>("text", ""), "请输入匹配值");
  d.tap(Finder::key("type_PORT"));
  d.type(Finder::key("condition_value"), "8000:9000");
  d.tap(Finder::key("condition_save"));
  EXPECT_TRUE(d.exists(Finder::text("端口范围")));

  // Editing CN and choosing CN, US and JP: CN stays in place, US and JP follow at the end.
  d.tap(Finder::text("CN"));
  EXPECT_TRUE(d.exists(Finder::text("编辑匹配规则")));
  d.tap(Finder::key("geo_US"));
  d.tap(Finder::key("geo_JP"));
  d.tap(Finder::key("condition_save"));
  tree = d.dump();
  EXPECT_TRUE(d.exists(Finder::text("匹配规则 (6)")));
  EXPECT_LT(tree.find("\"CN\""), tree.find("\"private\""));
  EXPECT_LT(tree.find("8000:9000"), tree.find("\"JP\""));
}

TEST(NodePickerTest, RateLabelsAndFilters) {
  struct Case {
    Json rate;
    const char* label;
  };
  const Case cases[] = {{1, "1x"},     {1.0, "1x"},   {"1", "1x"},   {0.9999999, "1x"}, {0, "0x"},
                        {-1, "0x"},    {Json(), "0x"}, {"abc", "0x"}, {1.5, "1.5x"},     {2.999, "3x"},
                        {0.75, "0.75x"}, {2.0, "2x"}};
  for (const auto& c : cases) EXPECT_EQ(exactRateLabelFromValue(c.rate), c.label) << c.rate.dump();
  EXPECT_TRUE(compareRateLabel("0.5x", "1x"));
  EXPECT_FALSE(compareRateLabel("2x", "1x"));
  EXPECT_EQ(rateFilterColor("0x"), shell::tone::direct);
  EXPECT_EQ(rateFilterColor("3x"), shell::tone::rateHigh);

  const Json nodes = Json::array(
      {Json{{"node_id", 1}, {"name", "香港 01"}, {"group_name", "亚洲"}, {"image_url", "hk"}, {"tag_list", Json::array({"Netflix"})},
            {"flow_calc_rate", 1}},
       Json{{"node_id", 2}, {"name", "东京"}, {"group_name", "亚洲"}, {"image_url", "https://x/flags/jp.png"},
            {"flow_calc_rate", 0.5}, {"is_collected", true}},
       Json{{"node_id", 3}, {"name", "洛杉矶"}, {"group_name", "美洲"}, {"image_url", "us"}, {"country_name", " 美国 "},
            {"tag_list", Json::array({"GPT"})}, {"flow_calc_rate", "2"}}});
  NodeFilters f = collectNodeFilterOptions(nodes, Json{{"hk", "香港"}});
  EXPECT_EQ(f.categories, (std::vector<std::string>{"亚洲", "美洲"}));
  EXPECT_EQ(f.rates, (std::vector<std::string>{"1x", "0.5x", "2x"}));
  EXPECT_EQ(f.countryFilterNames, (Json{{"hk", "香港"}, {"us", "美国"}}));
  EXPECT_FALSE(f.active());
  EXPECT_EQ(filterNodes(nodes, " HK ", f).size(), 1u);
  f.selectedTags = {"GPT"};  // a node without tags stays
  EXPECT_EQ(filterNodes(nodes, "", f).size(), 2u);
  f.selectedCategories.clear();
  EXPECT_TRUE(filterNodes(nodes, "", f).empty());
  f.selectAll();
  f.onlyShowCollected = true;
  EXPECT_EQ(filterNodes(nodes, "", f).size(), 1u);
}

TEST_F(RuleEditorTest, PickerChoosesTheTargetNode) {
  AppData::nodeGroupList = Json::array(
      {Json{{"name", "亚洲"},
            {"node_list", Json::array({Json{{"node_id", 5}, {"name", "东京 01"}, {"image_url", "jp"}},
                                       Json{{"node_id", 6}, {"name", "香港 02"}, {"image_url", "hk"}}})}}});
  d.mount("/node/rules/editor");
  d.tap(Finder::key("action_PROXY_NODE"));
  EXPECT_TRUE(d.exists(Finder::text("选择节点")));
  EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), "2/2");
  d.type(Finder::key("node_search"), "hk");
  d.advance(99ms);
  EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), "2/2");
  d.advance(1ms);
  EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), "1/2");
  d.tap(Finder::key("pick_6"));
  EXPECT_EQ(d.find(Finder::key("action_desc_PROXY_NODE")).prop<std::string>("text", ""), "香港 02");
  // Back from the picker without a choice keeps the action.
  d.tap(Finder::key("action_DIRECT"));
  d.tap(Finder::key("action_PROXY_NODE"));
  d.back();
  EXPECT_FALSE(d.exists(Finder::text("选择节点")));
  EXPECT_EQ(d.find(Finder::key("action_desc_PROXY_NODE")).prop<std::string>("text", ""), "选择一个特定节点作为出口");
}

// The picker's filter sheet works on a copy of its filters and hands every
// change to the list at once; the list keeps it after the sheet closed.
TEST_F(RuleEditorTest, PickerFilterSheetAppliesEachChangeAtOnce) {
  AppData::nodeGroupList = Json::array(
      {Json{{"name", "亚洲"},
            {"node_list", Json::array({Json{{"node_id", 5}, {"name", "东京 01"}, {"image_url", "jp"}, {"flow_calc_rate", 1}},
                                       Json{{"node_id", 6}, {"name", "香港 02"}, {"image_url", "hk"}, {"flow_calc_rate", 2},
                                            {"is_collected", true}}})}},
       Json{{"name", "美洲"},
            {"node_list", Json::array({Json{{"node_id", 7}, {"name", "洛杉矶"}, {"image_url", "us"}, {"flow_calc_rate", 1}}})}}});
  d.mount("/node/rules/editor");
  d.tap(Finder::key("action_PROXY_NODE"));
  d.tap(Finder::tooltip("筛选节点"));
  ASSERT_TRUE(d.exists(Finder::key("node_filter_sheet")));
  struct Step {
    const char* what;
    std::function<void()> act;
    const char* count;
  };
  const Step steps[] = {
      {"a group out", [&] { d.tap(Finder::key("filter_节点分类_美洲")); }, "2/3"},
      {"a rate out", [&] { d.tap(Finder::key("filter_rate_1x")); }, "1/3"},
      {"the rate back", [&] { d.tap(Finder::key("filter_rate_1x")); }, "2/3"},
      {"favourites only", [&] { d.toggle(Finder::key("filter_collected")); }, "1/3"},
      {"reset", [&] { d.tap(Finder::key("filter_reset")); }, "3/3"},
      {"a country out", [&] { d.tap(Finder::key("filter_国家/地区_hk")); }, "2/3"},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), step.count) << step.what;
  }
  d.tap(Finder::key("filter_close"));
  EXPECT_FALSE(d.exists(Finder::key("node_filter_sheet")));
  EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), "2/3");
  // Reopened, the sheet starts from the list's filters.
  d.tap(Finder::tooltip("筛选节点"));
  d.tap(Finder::key("filter_国家/地区_jp"));
  d.tap(Finder::key("filter_国家/地区_us"));
  d.tap(Finder::key("filter_close"));
  EXPECT_TRUE(d.exists(Finder::text("无匹配节点")));
  d.tap(Finder::text("调整筛选条件"));
  EXPECT_TRUE(d.exists(Finder::key("node_filter_sheet")));
}

}  // namespace
}  // namespace zvk::screens::rules
