// The node tab inside the home scaffold: a press selects, switches while
// connected, refuses banned and malformed nodes without losing the selection;
// the proxy mode is stored once and reaches the proxy service.
#include <gtest/gtest.h>

#include "api/global_data/home_load_status.h"
#include "proxy/connection_state_machine.h"
#include "core/settings/settings.h"
#include "shell/global.h"
#include "shell/theme.h"
#include "core/store/memory_storage.h"
#include "screens/node/home/node_home_actions.h"
#include "screens/node/home/node_home_page.h"
#include "screens/node/settings/proxy_mode.h"
#include "screens/testing/screen_harness.h"
#include "shell/node_labels.h"

namespace zvk::screens {
namespace {

using testing::group;
using testing::node;
using testing::ScreenHarness;
using ui::Finder;
using State = proxy::ProxyConnectionState;
using Calls = std::vector<std::string>;

const Json kFirst = node(1, "东京 01", "NORMAL");
const Json kSecond = node(2, "新加坡 02");
const Json kBanned = node(3, "洛杉矶 VIP", "BAN_LOW_LEVEL");
const Json kMalformed = node("4a", "异常节点");

// The row of that name is drawn as the selected one.
bool marked(ScreenHarness& h, const std::string& name) {
  // The app bar names the active node too while connected.
  for (std::size_t i = 0; i < h.d().count(Finder::text(name)); ++i)
    if (h.d().find(Finder::text(name, i)).prop<std::string>("color", "") == ui::colorText(shell::UiTheme::light().accentText))
      return true;
  return false;
}

// Two readable groups' worth of nodes among entries of other shapes, the
// first node selected, the home screen open.
void openHome(ScreenHarness& h, State state = State::disconnected, int mode = 1) {
  h.setNodeGroupsJson(Json::array({group("亚洲", {kFirst, kSecond, kBanned, kMalformed, "not a node", Json::array()}),
                                   Json{{"name", "坏分组"}, {"node_list", "not a list"}}, 42}));
  h.setSelectedNode(kFirst);
  h.setProxyMode(mode);
  h.open("/home/scaffold");
  if (state != State::disconnected) h.setConnection(state);
}

TEST(NodeTab, ShowsTheGroupsItCanReadAndSkipsTheRest) {
  ScreenHarness h;
  openHome(h);
  for (const char* shown : {"亚洲", "新加坡 02", "异常节点", "未连接"}) {
    EXPECT_TRUE(h.d().exists(Finder::text(shown))) << shown;
  }
  EXPECT_FALSE(h.d().exists(Finder::text("坏分组")));
  EXPECT_TRUE(marked(h, "东京 01")) << "the selected row";
  EXPECT_TRUE(h.d().exists(Finder::key("node_bad")));

  // The app bar's status follows the connection.
  const std::pair<State, const char*> words[] = {{State::connecting, "连接中"},
                                                 {State::connected, "已连接"},
                                                 {State::backgroundReload, "已连接"},
                                                 {State::disconnecting, "断开中"},
                                                 {State::disconnected, "未连接"}};
  for (const auto& [state, word] : words) {
    h.setConnection(state);
    EXPECT_EQ(h.d().find(Finder::key("node_status")).prop<std::string>("text", ""), word);
  }
  EXPECT_TRUE(h.calls().empty());
}

TEST(NodeTab, APressByConnectionState) {
  struct Case {
    const char* what;
    State state;
    Json press;
    bool selectorSwitches;
    Json selected;  // after the press
    Calls calls;
    std::vector<std::string> toasts;
    const char* shows;  // a text on screen after the press, or none
  };
  const Case cases[] = {
      {"disconnected: selects only", State::disconnected, kSecond, true, kSecond, {}, {}, nullptr},
      {"connected: selects and switches", State::connected, kSecond, true, kSecond, {"switch"}, {}, nullptr},
      {"a switch the selector refuses reloads", State::connected, kSecond, false, kSecond, {"switch", "reload"}, {}, nullptr},
      {"a silent reload counts as connected", State::backgroundReload, kSecond, true, kSecond, {"switch"}, {}, nullptr},
      {"banned while connected: the upsell", State::connected, kBanned, true, kFirst, {}, {}, "切换节点不成功"},
      {"banned while disconnected: selected", State::disconnected, kBanned, true, kBanned, {}, {}, nullptr},
      {"during a transition: dropped", State::connecting, kSecond, true, kFirst, {}, {}, nullptr},
      {"malformed: refused", State::disconnected, kMalformed, true, kFirst, {}, {"节点数据异常，请刷新后重试"}, nullptr},
      {"malformed while connected: refused", State::connected, kMalformed, true, kFirst, {}, {"节点数据异常，请刷新后重试"},
       nullptr},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    openHome(h, c.state);
    h.connection().selectorSwitches = c.selectorSwitches;
    h.d().tap(Finder::text(c.press["name"].get<std::string>()));
    h.d().advance(std::chrono::milliseconds(300));
    EXPECT_EQ(h.selectedNode(), c.selected);
    EXPECT_EQ(h.calls(), c.calls);
    EXPECT_EQ(h.toasts(), c.toasts);
    // The selected row is marked.
    EXPECT_TRUE(marked(h, c.selected["name"].get<std::string>())) << h.d().dump();
    if (c.shows) {
      EXPECT_TRUE(h.d().exists(Finder::text(c.shows)));
    }
  }
}

TEST(NodeTab, AModePickStoresTheModeOnceAndReachesTheProxy) {
  struct Case {
    const char* what;
    State state;
    int from;
    const char* press;
    int stored;
    Calls calls;
  };
  const Case cases[] = {
      {"disconnected", State::disconnected, 1, "mode_4", 4, {"setProxyMode:4"}},
      // The proxy service reloads a running core with the new mode.
      {"connected", State::connected, 1, "mode_3", 3, {"setProxyMode:3"}},
      {"the mode already selected", State::connected, 3, "mode_3", 3, {}},
  };
  ScreenHarness h;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    h.fresh();
    openHome(h, c.state, c.from);
    h.d().tap(Finder::key("node_mode_selector"));
    EXPECT_TRUE(h.d().exists(Finder::key("mode_chosen_" + std::to_string(c.from))));
    h.d().tap(Finder::key(c.press));
    // Applied 150 ms after the tap; the sheet goes once it was stored.
    h.d().advance(std::chrono::milliseconds(600));
    EXPECT_EQ(h.proxyMode(), c.stored);
    EXPECT_EQ(h.calls(), c.calls);
    EXPECT_FALSE(h.d().exists(Finder::key("proxy_mode_sheet"))) << "closed after the pick";
    EXPECT_EQ(h.d().find(Finder::key("node_mode_name")).prop<std::string>("text", ""),
              shell::ProxyMode::parseName(c.stored));
    h.d().tap(Finder::key("node_mode_selector"));
    for (int mode : {1, 3, 4}) {
      EXPECT_EQ(h.d().exists(Finder::key("mode_chosen_" + std::to_string(mode))), mode == c.stored);
    }
  }
}

// A service may hand out thousands of nodes: the list builds the rows in and
// near the view, and a row scrolled to works as any other.
TEST(NodeTab, ThousandsOfNodesBuildOnlyTheRowsInView) {
  ScreenHarness h;
  std::vector<Json> nodes;
  for (int i = 1; i <= 10000; ++i) nodes.push_back(node(i, "节点 " + std::to_string(i)));
  h.setNodeGroups({group("全部", nodes)});
  h.open("/home/scaffold");
  EXPECT_TRUE(h.d().exists(Finder::key("node_1")));
  EXPECT_FALSE(h.d().exists(Finder::key("node_200")));
  EXPECT_FALSE(h.d().exists(Finder::key("node_10000")));
  h.d().scroll(Finder::key("node_rows"), 51.0 * 10000);
  EXPECT_TRUE(h.d().exists(Finder::key("node_10000")));
  EXPECT_FALSE(h.d().exists(Finder::key("node_1")));
  h.d().tap(Finder::key("node_10000"));
  EXPECT_EQ(h.selectedNode()["node_id"], 10000);
}

TEST(NodeTab, WithoutNodesItSaysWhyAndOffersTheSignIn) {
  ScreenHarness h;
  api::HomeLoadStatus::instance().recordResponse(Json{{"code", 30005}, {"data", nullptr}}, "");
  h.open("/home/scaffold");
  EXPECT_TRUE(h.d().exists(Finder::text("登录已失效，请重新登录")));
  h.d().tap(Finder::text("重新登录"));
  EXPECT_EQ(h.d().nav().topPath(), "/user/account/switch");
  h.d().back();
  // An update that brings nodes replaces the notice.
  h.setNodeGroups({group("亚洲", {kFirst})});
  EXPECT_TRUE(h.d().exists(Finder::key("node_1")));
  EXPECT_FALSE(h.d().exists(Finder::text("登录已失效，请重新登录")));
}

}  // namespace
}  // namespace zvk::screens

namespace zvk::screens {
namespace {

using namespace std::chrono_literals;
using ui::Finder;
namespace A = node::NodeHomeAction;

// The list with its search and filters, over settings that outlive the page.
class NodeListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.d().run(core::Settings::init(store));
    h.setNodeGroupsJson(Json::array(
        {Json{{"name", "亚洲"},
              {"node_list", Json::array({Json{{"node_id", 1}, {"name", "香港 01"}, {"image_url", "hk"},
                                              {"tag_list", Json::array({"IPLC"})}, {"flow_calc_rate", 1.5}},
                                         Json{{"node_id", 2}, {"name", "东京 02"}, {"image_url", "jp"}}})}},
         Json{{"name", "美洲"},
              {"node_list", Json::array({Json{{"node_id", 3}, {"name", "洛杉矶 03"}, {"image_url", "us"}}})}}}));
  }
  // A page of its own, as after a restart; the settings stay.
  void mount() {
    h.d().nav().clear();
    h.open("/node/home");
  }
  ScreenHarness h;
  ui::HeadlessDriver& d = h.d();
  std::shared_ptr<core::MemoryStorage> store = std::make_shared<core::MemoryStorage>();
};

TEST_F(NodeListTest, TypingFastSavesEveryKeyAndFiltersOnceAfterThePause) {
  mount();
  EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), "3/3");
  d.type(Finder::key("node_search"), "h");
  d.advance(50ms);
  EXPECT_EQ(core::Settings::getNode("nodeHomeSearchKeyword"), "h");
  d.type(Finder::key("node_search"), "hk");
  EXPECT_EQ(core::Settings::getNode("nodeHomeSearchKeyword"), "hk");
  d.advance(60ms);
  // 110 ms after "h", 60 after "hk": the first pause was cut short.
  EXPECT_TRUE(d.exists(Finder::text("东京 02")));
  d.advance(50ms);
  EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), "1/3");
  EXPECT_FALSE(d.exists(Finder::text("东京 02")));
  EXPECT_FALSE(d.exists(Finder::text("美洲")));

  // A new page (a restart) starts from the saved keyword.
  mount();
  EXPECT_EQ(d.find(Finder::key("node_count")).prop<std::string>("text", ""), "1/3");
  d.type(Finder::key("node_search"), "无此节点");
  d.advance(100ms);
  EXPECT_TRUE(d.exists(Finder::key("node_filter_empty")));
  // The search box stays, so the keyword can be cleared there.
  EXPECT_TRUE(d.exists(Finder::key("node_search")));
}

TEST_F(NodeListTest, AppliedFiltersAreSavedWithSnapshotsAndRestored) {
  mount();
  EXPECT_EQ(d.find(Finder::key("node_filter_state")).prop<std::string>("color", ""), ui::colorText(shell::UiTheme::light().mutedGrey));
  // As the filter sheet sends it: every dimension, one group and no tag.
  using Set = std::set<std::string>;
  d.runtime().broadcast(A::applyFilterSettings(node::FilterSelections{.categories = Set{"亚洲"},
                                                                      .countries = Set{"hk", "jp", "us"},
                                                                      .tags = Set{},
                                                                      .rates = Set{"1.5x", "无倍率"}}));
  d.pump();
  EXPECT_EQ(core::Settings::getNode("nodeHomeSelectedCategories"), Json::array({"亚洲"}));
  EXPECT_EQ(core::Settings::getNode("nodeHomeSelectedTags"), Json::array());
  EXPECT_EQ(core::Settings::getNode("nodeHomeAllCountriesSnapshot"), Json::array({"hk", "jp", "us"}));
  EXPECT_EQ(core::Settings::getNode("nodeHomeAllCategoriesSnapshot"), Json::array({"亚洲", "美洲"}));
  EXPECT_EQ(core::Settings::getNode("nodeHomeAllTagsSnapshot"), Json::array({"IPLC"}));
  EXPECT_EQ(core::Settings::getNode("nodeHomeOnlyShowCollected"), false);
  EXPECT_FALSE(d.exists(Finder::text("美洲")));
  EXPECT_FALSE(d.exists(Finder::text("香港 01")));  // its only tag is off
  EXPECT_TRUE(d.exists(Finder::text("东京 02")));   // untagged

  // Next start: a group that appeared since starts selected, the one left out stays out.
  Json groups = shell::Global::nodeGroupList;
  groups.push_back(Json{{"name", "欧洲"}, {"node_list", Json::array({Json{{"node_id", 4}, {"name", "伦敦 04"}}})}});
  h.setNodeGroupsJson(groups);
  mount();
  EXPECT_TRUE(d.exists(Finder::text("伦敦 04")));
  EXPECT_FALSE(d.exists(Finder::text("洛杉矶 03")));
  EXPECT_EQ(d.find(Finder::key("node_filter_state")).prop<std::string>("color", ""), ui::colorText(shell::UiTheme::light().brandAccent));
}

TEST_F(NodeListTest, RowsShowRateLatencyAndAVanishedSelectionIsCleared) {
  h.setSelectedNode(Json{{"node_id", 9}, {"name", "已下线"}});
  mount();
  EXPECT_EQ(h.selectedNode(), Json::object());
  EXPECT_TRUE(d.exists(Finder::text("1.5x")));
  EXPECT_TRUE(d.exists(Finder::text("IPLC")));
  // Never measured.
  EXPECT_EQ(d.find(Finder::key("latency_2")).children().at(0).prop<std::string>("text", ""), "-");
  d.tap(Finder::text("东京 02"));
  EXPECT_EQ(h.selectedNode()["node_id"], 2);
  d.advance(400ms);
}

}  // namespace
}  // namespace zvk::screens
