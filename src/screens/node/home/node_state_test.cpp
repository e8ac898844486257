// The node list's state built from the global node groups and the node
// settings: the selected node refreshed or dropped, the flat list, restored
// and merged selections, and writes into shared node maps.
#include "screens/node/home/node_state.h"

#include <gtest/gtest.h>

#include "api/global_data/network.h"
#include "appdata/app_data.h"

namespace zvk::screens::node {
namespace {

using appdata::AppData;

class NodeStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppData::resetDataForTests();
    api::Network::resetForTests();
    AppData::localData = AppData::defaultLocalData();
    AppData::nodeGroupList = Json::array(
        {Json{{"group_id", 1}, {"name", "亚洲"}, {"description", "d"}, {"extra", 1},
              {"node_list", Json::array({node(1, "香港 01", "hk"), node(2, "东京 02", "jp")})}},
         Json{{"group_id", 2}, {"name", "欧洲"}, {"node_list", Json::array({node(3, "伦敦 03", "gb")})}},
         Json{{"group_id", 3}, {"name", "美洲"}, {"node_list", Json::array({node(4, "洛杉矶 04", "us")})}}});
  }
  void TearDown() override { AppData::resetDataForTests(); }

  static Json node(int id, const char* name, const char* flag) {
    return Json{{"node_id", id}, {"name", name}, {"image_url", flag}, {"server_ip", "127.0.0.1"},
                {"server_port", 1000 + id}};
  }
  SettingsReader reader() {
    return [this](const std::string& key) { return settings.contains(key) ? settings[key] : Json(); };
  }
  Json settings = Json::object();
};

TEST_F(NodeStateTest, SelectedNodeRefreshedWhenListedAndClearedWhenGone) {
  AppData::selectNode(Json{{"node_id", 3}, {"name", "旧名字"}});
  auto build = buildNodeState(AppData::nodeGroupList, reader());
  EXPECT_FALSE(build.selectionCleared);
  EXPECT_EQ(AppData::selectedNode()["name"], "伦敦 03");

  AppData::selectNode(Json{{"node_id", 99}, {"name", "已下线"}});
  build = buildNodeState(AppData::nodeGroupList, reader());
  EXPECT_TRUE(build.selectionCleared);
  EXPECT_EQ(AppData::selectedNode(), Json::object());

  // Nothing selected: nothing looked up, nothing to save.
  build = buildNodeState(AppData::nodeGroupList, reader());
  EXPECT_FALSE(build.selectionCleared);
}

TEST_F(NodeStateTest, GroupsWithTwoNoneAndOnePassingNodeAsAFlatList) {
  settings[kCountryKeys.selected] = Json{"hk", "jp", "us"};
  settings[kCountryKeys.snapshot] = Json{"hk", "jp", "gb", "us"};
  const NodeState s = buildNodeState(AppData::nodeGroupList, reader()).state;
  ASSERT_EQ(s.flatList.size(), 5u);
  EXPECT_EQ(s.groupList[0].group, (Json{{"group_id", 1}, {"name", "亚洲"}, {"description", "d"}}));
  struct Want {
    bool header;
    bool first, last;
  };
  const Want want[] = {{true, true, false}, {false, true, false}, {false, false, true}, {true, false, false},
                       {false, true, true}};
  for (std::size_t i = 0; i < 5; ++i) {
    const auto& r = s.flatList[i];
    ASSERT_EQ(std::holds_alternative<GroupHeaderState>(r), want[i].header) << i;
    if (want[i].header) {
      EXPECT_EQ(std::get<GroupHeaderState>(r).isFirst, want[i].first) << i;
    } else {
      EXPECT_EQ(std::get<ItemState>(r).isFirst, want[i].first) << i;
      EXPECT_EQ(std::get<ItemState>(r).isLast, want[i].last) << i;
    }
  }
  EXPECT_EQ(s.visibleNodeCount(), 3);
  EXPECT_EQ(s.totalNodeCount(), 4);
  EXPECT_TRUE(s.hasStructuredFilter());
}

TEST_F(NodeStateTest, RestoreWritesAMissingSnapshotAndARebuildKeepsWhatWasTyped) {
  settings[kKeywordKey] = 12;
  settings[kTagKeys.selected] = Json::array();
  settings[kOnlyCollectedKey] = "true";
  auto build = buildNodeState(AppData::nodeGroupList, reader());
  EXPECT_EQ(build.state.searchKeyword, "12");
  EXPECT_EQ(build.state.searchController->text(), "12");
  EXPECT_FALSE(build.state.selections.onlyShowCollected);
  // No tags exist, so no snapshot of them is written.
  EXPECT_TRUE(build.settingWrites.empty());

  settings = Json{{kCountryKeys.selected, Json::array({"hk"})}};
  build = buildNodeState(AppData::nodeGroupList, reader());
  ASSERT_EQ(build.settingWrites.size(), 1u);
  EXPECT_EQ(build.settingWrites[0].first, kCountryKeys.snapshot);
  EXPECT_EQ(build.settingWrites[0].second, (Json{"hk", "jp", "gb", "us"}));
  EXPECT_EQ(build.state.selections.countries, (Selection{{"hk"}}));

  NodeState old = build.state;
  old.searchKeyword = "0";
  old.searchController->setText("0");
  AppData::nodeGroupList[2]["node_list"].push_back(node(5, "巴黎 05", "fr"));
  const NodeState again = rebuildNodeState(old, AppData::nodeGroupList, reader()).state;
  EXPECT_EQ(again.searchKeyword, "0");
  EXPECT_EQ(again.searchController, old.searchController);
  // The new country starts selected.
  EXPECT_EQ(again.selections.countries, (Selection{{"hk", "fr"}}));
  EXPECT_EQ(again.visibleNodeCount(), 2);
}

TEST_F(NodeStateTest, ALatencyWrittenByARowIsSeenInTheGlobalGroups) {
  AppData::selectNode(AppData::nodeGroupList[0]["node_list"][1]);
  const NodeState s = buildNodeState(AppData::nodeGroupList, reader()).state;
  const ItemState& row = s.groupList[0].items[1];
  EXPECT_FALSE(row.node->contains("delay"));
  writeNodeField(row, "delay", 120);
  EXPECT_EQ(AppData::nodeGroupList[0]["node_list"][1]["delay"], 120);
  EXPECT_EQ(AppData::selectedNode()["delay"], 120);
  // Every copy of the row sees it: the filtered and the flat one.
  EXPECT_EQ((*std::get<ItemState>(s.flatList[2]).node)["delay"], 120);
}

TEST_F(NodeStateTest, NodeDataOfWrongTypesGivesAUsableList) {
  AppData::nodeGroupList = Json::array({Json{{"name", 5}, {"node_list", "no"}}, "x",
                                        Json{{"name", "ok"}, {"node_list", Json::array({1, node(1, "a", "hk")})}}});
  const NodeState s = buildNodeState(AppData::nodeGroupList, reader()).state;
  EXPECT_EQ(s.totalNodeCount(), 1);
  EXPECT_EQ(s.options.categories, (std::vector<std::string>{"5", "ok"}));
  AppData::nodeGroupList = "not a list";
  EXPECT_TRUE(buildNodeState(AppData::nodeGroupList, reader()).state.flatList.empty());
}

}  // namespace
}  // namespace zvk::screens::node
