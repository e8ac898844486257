#include "core/rules/core_rule_storage.h"

#include <gtest/gtest.h>

#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "core/store/memory_storage.h"
#include "core/rules/rule_storage.h"

namespace zvk::core {
namespace {

using namespace std::chrono_literals;

const Json kGroups = Json::parse(R"([
  {"name": "亚洲", "node_list": [
    {"node_id": 1, "name": "HK 01", "server_ip": "10.0.0.1", "server_port": 443, "password": "p1",
     "ssl_sni": "hk.example.com", "image_url": "https://cdn.example.com/flags/hk.png", "country_name": "香港", "extra": 1},
    {"node_id": 2, "name": "JP 01", "server_ip": "10.0.0.2", "server_port": 443, "password": "p2", "image_url": "jp"}]},
  {"name": "no list"},
  {"name": "欧洲", "node_list": [
    {"node_id": 2, "name": "JP 01 again"},
    {"node_id": 3, "name": "DE 01", "server_ip": "10.0.0.3"}]}
])");

class RuleStorageTest : public ::testing::Test {
 protected:
  RuleStorageTest() { store.persistent = true; }
  Json load() { return runToEnd(io, rules.loadRules()); }
  bool save(Json list) { return runToEnd(io, rules.saveRules(std::move(list))); }

  asio::io_context io;
  MemoryStorage store;
  NodeGroupListProvider nodes{kGroups};
  CoreRuleStorage rules{store, nodes};
  LogCapture logs;
};

TEST_F(RuleStorageTest, LoadDecodesOrdersAndSkipsBadElements) {
  EXPECT_EQ(load(), Json::array());
  store.values["customRoutingRules"] = "";
  EXPECT_EQ(load(), Json::array());

  store.values["customRoutingRules"] = R"([{"id":"a","order":" 7 "},{"id":"b"},
    {"id":"c","order":2.5,"children":[{"order":"x"},5,{"order":9}]}])";
  const Json loaded = load();
  ASSERT_EQ(loaded.size(), 3u);
  EXPECT_EQ(loaded[0]["order"], 7);
  EXPECT_EQ(loaded[1]["order"], 1);
  EXPECT_EQ(loaded[2]["order"], 2);
  EXPECT_EQ(loaded[2]["children"], Json::parse(R"([{"order":0},5,{"order":9}])"));

  // One element that is no map is skipped; the others still load.
  store.values["customRoutingRules"] = R"([{"id":"a"},"junk",{"id":"c"}])";
  const Json partial = load();
  ASSERT_EQ(partial.size(), 2u);
  EXPECT_EQ(partial[1]["id"], "c");
  EXPECT_EQ(partial[1]["order"], 2);
  EXPECT_TRUE(logs.contains("loadRules skipped rule 1", "/core/RuleStorage"));

  for (const char* corrupt : {"{not json", R"({"a":1})"}) {
    store.values["customRoutingRules"] = corrupt;
    logs.clear();
    EXPECT_EQ(load(), Json::array());
    EXPECT_TRUE(logs.contains("loadRules error: ", "/core/RuleStorage"));
    EXPECT_EQ(store.values["customRoutingRules"], corrupt);
  }
}

TEST_F(RuleStorageTest, SaveReadsBackAndKeepsUnreadableRulesAside) {
  const Json list = Json::parse(R"([{"id":"1","type":"DOMAIN","value":"a.com","enabled":true,"order":0}])");
  EXPECT_TRUE(save(list));
  EXPECT_EQ(Json::parse(store.values["customRoutingRules"]), list);
  EXPECT_EQ(store.values.size(), 1u);

  // A list that failed to load is never simply written over.
  store.values["customRoutingRules"] = "[{broken";
  EXPECT_EQ(load(), Json::array());
  EXPECT_TRUE(save(list));
  EXPECT_EQ(Json::parse(store.values["customRoutingRules"]), list);
  ASSERT_EQ(store.values.size(), 2u);
  const auto aside = std::next(store.values.begin(), 1);
  EXPECT_TRUE(aside->first.starts_with("customRoutingRules_unreadable_"));
  EXPECT_EQ(aside->second, "[{broken");

  store.readBackOverride = "[]";
  store.readBackKey = "customRoutingRules";
  EXPECT_FALSE(save(list));
  EXPECT_TRUE(logs.contains("saveRules read-back mismatch"));
  store.readBackOverride.reset();

  store.failWrites = true;
  EXPECT_FALSE(save(list));
  EXPECT_TRUE(logs.contains("saveRules error: StorageWriteError"));
  store.failWrites = false;

  Json bad = Json::array({Json{{"value", std::string("\xff")}}});
  EXPECT_FALSE(save(bad));
  EXPECT_TRUE(logs.contains("saveRules error: JsonError"));
}

TEST_F(RuleStorageTest, NonPersistentStoreSavesOnlyWhenRestored) {
  store.persistent = false;
  EXPECT_FALSE(save(Json::array()));
  EXPECT_TRUE(store.ops.empty());

  bool asked = false;
  CoreRuleStorage restoring(store, nodes, [&](StorageInterface&) -> Task<bool> {
    asked = true;
    co_return true;
  });
  EXPECT_TRUE(runToEnd(io, restoring.saveRules(Json::array())));
  EXPECT_TRUE(asked);
  EXPECT_EQ(store.values["customRoutingRules"], "[]");
}

TEST_F(RuleStorageTest, SavesToOneStoreRunInOrder) {
  VirtualClock clock;
  ScopedClock scoped{clock};
  store.delay = 5ms;
  int done = 0;
  bool first = false, second = false;
  asio::co_spawn(io, rules.saveRules(Json::parse(R"([{"id":"A"}])")), [&](std::exception_ptr, bool r) {
    first = r;
    ++done;
  });
  CoreRuleStorage other(store, nodes);
  asio::co_spawn(io, other.saveRules(Json::parse(R"([{"id":"B"}])")), [&](std::exception_ptr, bool r) {
    second = r;
    ++done;
  });
  clock.run(io, [&]() -> Task<void> {
    while (done < 2) co_await Clock::current().sleep(1ms);
  }());
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  const std::vector<std::string> expected{
      "get customRoutingRules", R"(set customRoutingRules=[{"id":"A"}])", "get customRoutingRules",
      "get customRoutingRules", R"(set customRoutingRules=[{"id":"B"}])", "get customRoutingRules"};
  EXPECT_EQ(store.ops, expected);
}

TEST_F(RuleStorageTest, FlattenKeepsFirstConditionAndRenumbers) {
  const Json stored = Json::parse(R"([
    {"id":"s2","type":"RULE_SET","value":"second","action":"REJECT","enabled":true,"order":2,
     "children":[{"id":"c3","type":"DOMAIN_SUFFIX","value":"x.com","order":0},
                 {"type":"DOMAIN","value":"y.com","order":1}]},
    {"id":"s1","type":"RULE_SET","value":"first","action":"PROXY_NODE","target_node_id":2,
     "target_node_name":"JP","enabled":true,"order":1,
     "children":[{"id":"c2","type":"DOMAIN","value":"b.com","order":5},
                 {"id":"c1","type":"DOMAIN_SUFFIX","value":"x.com","order":1}]},
    {"id":"off","type":"RULE_SET","value":"off","action":"DIRECT","enabled":false,"order":0,
     "children":[{"id":"c0","type":"DOMAIN","value":"z.com"}]},
    {"id":"r1","type":"DOMAIN","value":"y.com","action":"DIRECT","enabled":true,"order":3},
    {"id":"r2","type":"PORT","value":"443","action":"DIRECT","enabled":"true","order":4}])");
  const Json flat = CoreRuleStorage::flattenForRuntime(CoreRuleStorage::getEnabledSorted(stored));
  const Json expected = Json::parse(R"([
    {"id":"c1","type":"DOMAIN_SUFFIX","value":"x.com","action":"PROXY_NODE","target_node_id":2,
     "target_node_name":"JP","enabled":true,"order":0},
    {"id":"c2","type":"DOMAIN","value":"b.com","action":"PROXY_NODE","target_node_id":2,
     "target_node_name":"JP","enabled":true,"order":1},
    {"id":"s2","type":"DOMAIN","value":"y.com","action":"REJECT","target_node_id":0,
     "target_node_name":"","enabled":true,"order":2}])");
  EXPECT_EQ(flat, expected);

  store.values["customRoutingRules"] = stored.dump();
  EXPECT_EQ(runToEnd(io, rules.getEnabledCount()), 3);
}

TEST_F(RuleStorageTest, RuntimeActionsFallBackToTheMainNode) {
  const Json rules3 = Json::parse(R"([
    {"id":"self","action":"PROXY_NODE","target_node_id":1,"target_node_name":"HK","target_node_image_url":"x"},
    {"id":"gone","action":"PROXY_NODE","target_node_id":99,"target_node_name":"old"},
    {"id":"ok","action":"PROXY_NODE","target_node_id":"3","target_node_name":"DE"},
    {"id":"zero","action":"PROXY_NODE"},
    {"id":"direct","action":"DIRECT","runtime_fallback":true}])");
  const Json out = rules.normalizeRulesForRuntime(rules3, 1);
  for (int i : {0, 1, 3}) {
    EXPECT_EQ(out[i]["action"], "PROXY_DEFAULT") << i;
    EXPECT_EQ(out[i]["runtime_fallback"], true) << i;
    EXPECT_EQ(out[i]["target_node_id"], 0) << i;
    EXPECT_EQ(out[i]["target_node_name"], "") << i;
    EXPECT_EQ(out[i]["target_node_image_url"], "") << i;
  }
  EXPECT_EQ(out[2]["action"], "PROXY_NODE");
  EXPECT_FALSE(out[2].contains("runtime_fallback"));
  EXPECT_EQ(out[2]["target_node_image_url"], "");  // DE 01 has no image
  EXPECT_FALSE(out[4].contains("runtime_fallback"));
  const Json hk = rules.normalizeRulesForRuntime(Json::parse(R"([{"action":"PROXY_NODE","target_node_id":1}])"), 0);
  EXPECT_EQ(hk[0]["target_node_image_url"], "https://cdn.example.com/flags/hk.png");
  EXPECT_FALSE(rules.isProxyNodeTargetInvalid(Json{{"action", "DIRECT"}}));
  EXPECT_TRUE(rules.isProxyNodeTargetInvalid(Json{{"action", "PROXY_NODE"}, {"target_node_id", 99}}));
}

TEST_F(RuleStorageTest, ReferencedNodesAreCollectedOnce) {
  const Json list = Json::parse(R"([
    {"action":"PROXY_NODE","target_node_id":3},{"action":"PROXY_NODE","target_node_id":2},
    {"action":"PROXY_NODE","target_node_id":2},{"action":"PROXY_NODE","target_node_id":1},
    {"action":"PROXY_NODE","target_node_id":42},{"action":"DIRECT","target_node_id":1}])");
  const Json nodesOut = rules.collectReferencedNodes(list, 1);
  ASSERT_EQ(nodesOut.size(), 2u);
  EXPECT_EQ(nodesOut[0].dump(),
            R"({"node_id":2,"server_ip":"10.0.0.2","server_port":443,"password":"p2","ssl_sni":null,)"
            R"("name":"JP 01","image_url":"jp","country_name":null})");
  EXPECT_EQ(nodesOut[1]["node_id"], 3);
  EXPECT_EQ(rules.collectReferencedNodes(Json::parse(R"([{"action":"PROXY_NODE","target_node_id":1}])"), 1),
            Json::array());
}

TEST(NodeGroupListProviderTest, LookupsWalkGroupsInOrder) {
  NodeGroupListProvider nodes(kGroups);
  EXPECT_EQ((*nodes.findNodeById(2))["name"], "JP 01");
  EXPECT_FALSE(nodes.findNodeById(0));
  EXPECT_FALSE(nodes.findNodeById(7));
  const Json flat = nodes.getAllNodesFlatList();
  ASSERT_EQ(flat.size(), 4u);
  EXPECT_EQ(flat[3]["group_name"], "欧洲");
}

TEST(RuleStorageFrontTest, UnboundStoreLoadsNothingAndSavesNothing) {
  asio::io_context io;
  RuleStorage::bind({}, {});
  EXPECT_EQ(runToEnd(io, RuleStorage::loadRules()), Json::array());
  EXPECT_FALSE(runToEnd(io, RuleStorage::saveRules(Json::array())));
  EXPECT_EQ(RuleStorage::saveFailureMessage("保存失败"), "保存失败");

  MemoryStorage store;
  store.persistent = true;
  store.values["customRoutingRules"] = R"([
    {"id":"s","type":"RULE_SET","action":"PROXY_NODE","target_node_id":2,"enabled":true,
     "children":[{"id":"c","type":"DOMAIN","value":"a.com"}]}])";
  RuleStorage::bind([&] { return static_cast<StorageInterface*>(&store); }, [] { return std::cref(kGroups); });
  const Json runtime = runToEnd(io, RuleStorage::loadForRuntime(2));
  ASSERT_EQ(runtime.size(), 1u);
  EXPECT_EQ(runtime[0]["action"], "PROXY_DEFAULT");
  EXPECT_EQ(runtime[0]["runtime_fallback"], true);
  store.persistent = false;
  EXPECT_EQ(RuleStorage::saveFailureMessage("保存失败"), "当前存储不可持久化，重启后规则会丢失，请重启应用后再添加");
  RuleStorage::bind({}, {});
}

}  // namespace
}  // namespace zvk::core
