#include "api/global_data/node_group_delta.h"

#include <gtest/gtest.h>

namespace zvk::api {
namespace {

Json cachedData() {
  return Json::parse(R"({
    "node_group_list": [
      {"name": "A", "node_list": [{"id": 1, "load_state": 0, "load_speed": 5}, {"id": 2}]},
      "not a group",
      {"name": "B", "node_list": ["not a node", {"id": 3, "load_speed": 9}]}
    ],
    "node_group_list_hash": "0123456789abcdef"
  })");
}

TEST(NodeGroupDeltaTest, RequestHashOnlyForWellFormedHashAndList) {
  Json cached = cachedData();
  EXPECT_EQ(NodeGroupDelta::requestHash(&cached), "0123456789abcdef");
  EXPECT_EQ(NodeGroupDelta::requestHash(nullptr), "");
  for (const char* hash : {"0123456789abcde", "0123456789abcdef0", "0123456789ABCDEF", ""}) {
    cached["node_group_list_hash"] = hash;
    EXPECT_EQ(NodeGroupDelta::requestHash(&cached), "") << hash;
  }
  cached = cachedData();
  cached["node_group_list"] = Json::array();
  EXPECT_EQ(NodeGroupDelta::requestHash(&cached), "");
  cached["node_group_list"] = 3;
  EXPECT_EQ(NodeGroupDelta::requestHash(&cached), "");
}

TEST(NodeGroupDeltaTest, RestoresListFromCacheWithLoads) {
  Json cached = cachedData();
  const Json before = cached;
  Json fresh = Json::parse(R"({"user": 1, "node_group_list_hash": "0123456789abcdef",
                              "node_load_list": [[2], [1, 7], [3, 4], [null, 8]]})");
  ASSERT_TRUE(NodeGroupDelta::restore(fresh, cached));
  EXPECT_EQ(cached, before);
  EXPECT_FALSE(fresh.contains("node_load_list"));
  EXPECT_EQ(fresh["node_group_list_hash"], "0123456789abcdef");
  const Json& groups = fresh["node_group_list"];
  EXPECT_EQ(groups[0]["node_list"][0], Json::parse(R"({"id": 1, "load_state": 2})"));
  EXPECT_EQ(groups[0]["node_list"][1], Json::parse(R"({"id": 2, "load_state": 1, "load_speed": 7})"));
  EXPECT_EQ(groups[1], "not a group");
  EXPECT_EQ(groups[2]["node_list"][0], "not a node");
  EXPECT_EQ(groups[2]["node_list"][1], Json::parse(R"({"id": 3, "load_speed": 8})"));
}

TEST(NodeGroupDeltaTest, LoadCountMismatchStillRebuildsButDropsHashes) {
  for (const char* loads : {"[[1], [1]]", "[[1], [1], [1], [1], [1]]"}) {
    Json cached = cachedData();
    Json fresh = {{"node_group_list_hash", "0123456789abcdef"}, {"node_load_list", Json::parse(loads)}};
    ASSERT_TRUE(NodeGroupDelta::restore(fresh, cached)) << loads;
    EXPECT_TRUE(fresh["node_group_list"].is_array());
    EXPECT_EQ(fresh["node_group_list"][0]["node_list"][0]["load_state"], 1);
    EXPECT_FALSE(fresh.contains("node_group_list_hash")) << loads;
    EXPECT_FALSE(cached.contains("node_group_list_hash")) << loads;
    EXPECT_TRUE(cached.contains("node_group_list"));
  }
}

TEST(NodeGroupDeltaTest, FullOrUnusableAnswersAreNotRebuilt) {
  {
    Json cached = cachedData();
    Json fresh = Json::parse(R"({"node_group_list": [], "node_group_list_hash": "ffffffffffffffff",
                                "node_load_list": [[1]]})");
    EXPECT_FALSE(NodeGroupDelta::restore(fresh, cached));
    EXPECT_EQ(fresh, Json::parse(R"({"node_group_list": [], "node_group_list_hash": "ffffffffffffffff"})"));
    EXPECT_TRUE(cached.contains("node_group_list_hash"));
  }
  {
    Json cached = cachedData();
    Json fresh = Json::parse(R"({"node_group_list": []})");
    EXPECT_FALSE(NodeGroupDelta::restore(fresh, cached));
    EXPECT_FALSE(cached.contains("node_group_list_hash"));
  }
  {
    Json cached = cachedData();
    Json fresh = Json::parse(R"({"node_group_list_hash": "0123456789abcdef", "node_load_list": 5})");
    EXPECT_FALSE(NodeGroupDelta::restore(fresh, cached));
    EXPECT_TRUE(fresh.contains("node_group_list_hash"));
    EXPECT_TRUE(cached.contains("node_group_list_hash"));
  }
  {
    Json cached = Json::parse(R"({"node_group_list": [], "node_group_list_hash": "0123456789abcdef"})");
    Json fresh = Json::parse(R"({"node_group_list_hash": "0123456789abcdef", "node_load_list": []})");
    EXPECT_FALSE(NodeGroupDelta::restore(fresh, cached));
    EXPECT_FALSE(fresh.contains("node_group_list_hash"));
    EXPECT_FALSE(cached.contains("node_group_list_hash"));
  }
}

}  // namespace
}  // namespace zvk::api
