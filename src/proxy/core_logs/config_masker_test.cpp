#include <gtest/gtest.h>

#include "proxy/core_logs/config_masker.h"

namespace zvk::proxy {
namespace {

TEST(ConfigMasker, MasksSecretsInMapsAndListItemsButNotListsInLists) {
  auto config = Json::parse(R"({
    "outbounds": [
      {"type": "vless", "tag": "proxy", "uuid": "1b2c", "tls": {"reality": {"Public_Key": "pk", "short_id": "ab"}}},
      {"type": "trojan", "password": "pw", "tag": "t"}
    ],
    "experimental": {"clash_api": {"secret": "s3", "TOKEN": 7, "health_node_ids": {"proxy": 11}}},
    "nested": [[{"password": "inner"}]],
    "passwd": null
  })");
  ConfigMasker::sanitizeConfig(config);
  EXPECT_EQ(config["outbounds"][0]["uuid"], "***");
  EXPECT_EQ(config["outbounds"][0]["tls"]["reality"]["Public_Key"], "***");
  EXPECT_EQ(config["outbounds"][0]["tls"]["reality"]["short_id"], "***");
  EXPECT_EQ(config["outbounds"][0]["type"], "vless");
  EXPECT_EQ(config["outbounds"][0]["tag"], "proxy");
  EXPECT_EQ(config["outbounds"][1]["password"], "***");
  EXPECT_EQ(config["experimental"]["clash_api"]["secret"], "***");
  EXPECT_EQ(config["experimental"]["clash_api"]["TOKEN"], "***");
  EXPECT_EQ(config["experimental"]["clash_api"]["health_node_ids"]["proxy"], 11);
  EXPECT_EQ(config["nested"][0][0]["password"], "inner");
  EXPECT_EQ(config["passwd"], "***");
}

}  // namespace
}  // namespace zvk::proxy
