#include "psox/android_antiblock.h"

#include <gtest/gtest.h>

namespace zvk::psox {
namespace {

const std::string kKey = "A" + std::string(41, 'b') + "A";  // 43 characters

Json entry(Json changes = Json::object()) {
  Json e{{"type", "vless-reality"}, {"port", 8443},         {"server_name", "www.example.com"},
         {"public_key", kKey},      {"short_id", "0a1B2c3D"}, {"flow", "xtls-rprx-vision"},
         {"fingerprint", "chrome"}};
  e.update(changes);
  return e;
}

TEST(AntiblockTest, RealityOutboundFromFirstAcceptableEntry) {
  const Json protocols = Json::array({Json{{"type", "trojan"}}, entry({{"port", "443"}}), entry()});
  const auto outbound = AndroidAntiblock::realityOutbound("192.0.2.1", "secret", protocols);
  ASSERT_TRUE(outbound);
  const Json expected{{"type", "vless"},
                      {"server", "192.0.2.1"},
                      {"server_port", 8443},
                      {"uuid", AndroidAntiblock::uuid("secret")},
                      {"flow", "xtls-rprx-vision"},
                      {"tls",
                       {{"enabled", true},
                        {"server_name", "www.example.com"},
                        {"reality", {{"enabled", true}, {"public_key", kKey}, {"short_id", "0a1B2c3D"}}},
                        {"utls", {{"enabled", true}, {"fingerprint", "chrome"}}}}}};
  EXPECT_EQ(outbound->dump(), expected.dump());
  EXPECT_TRUE(AndroidAntiblock::realityOutbound("2001:db8::1", "secret", protocols));
}

TEST(AntiblockTest, RealityEntriesThatAreRefused) {
  const auto accepted = [](const Json& server, const Json& password, const Json& e) {
    return AndroidAntiblock::realityOutbound(server, password, Json::array({e})).has_value();
  };
  EXPECT_FALSE(accepted("node.example", "pw", entry()));
  EXPECT_FALSE(accepted("192.0.2.1", "", entry()));
  EXPECT_FALSE(accepted("192.0.2.1", 5, entry()));
  EXPECT_TRUE(accepted("192.0.2.1", std::string(4096, 'p'), entry()));
  EXPECT_FALSE(accepted("192.0.2.1", std::string(4097, 'p'), entry()));
  EXPECT_FALSE(accepted("192.0.2.1", "pw", entry({{"public_key", kKey.substr(0, 42) + "B"}})));
  EXPECT_TRUE(accepted("192.0.2.1", "pw", entry({{"public_key", kKey.substr(0, 42) + "8"}})));
  EXPECT_FALSE(accepted("192.0.2.1", "pw", entry({{"short_id", "0a1b2c3"}})));
  EXPECT_FALSE(accepted("192.0.2.1", "pw", entry({{"short_id", "0a1b2c3d4"}})));
  EXPECT_TRUE(accepted("192.0.2.1", "pw", entry({{"short_id", "ABCDEF12"}})));
  EXPECT_FALSE(accepted("192.0.2.1", "pw", entry({{"server_name", "bad-.example"}})));
  EXPECT_FALSE(accepted("192.0.2.1", "pw", entry({{"server_name", "example.com."}})));
  EXPECT_FALSE(accepted("192.0.2.1", "pw", entry({{"flow", ""}})));
  EXPECT_FALSE(accepted("192.0.2.1", "pw", entry({{"fingerprint", "firefox"}})));
  EXPECT_FALSE(AndroidAntiblock::realityOutbound("192.0.2.1", "pw", Json::array({entry()}), false));
  Json ninth = Json::array();
  for (int i = 0; i < 8; ++i) ninth.push_back(Json{{"type", "trojan"}});
  ninth.push_back(entry());
  EXPECT_FALSE(AndroidAntiblock::realityOutbound("192.0.2.1", "pw", ninth));
  EXPECT_EQ(AndroidAntiblock::probePort(Json{{"reality_only", true}, {"protocols", ninth}}), 0);
}

TEST(AntiblockTest, UuidPortsAndFilters) {
  const std::string id = AndroidAntiblock::uuid("secret");
  EXPECT_EQ(id, AndroidAntiblock::uuid("secret"));
  EXPECT_NE(id, AndroidAntiblock::uuid("secret2"));
  ASSERT_EQ(id.size(), 36u);
  EXPECT_EQ(id[14], '5');
  EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos);
  EXPECT_EQ(id[8], '-');

  EXPECT_EQ(AndroidAntiblock::probePort(Json{{"server_port", "443"}}), 443);
  EXPECT_EQ(AndroidAntiblock::probePort(Json{{"server_port", 70000}}), 70000);
  EXPECT_EQ(AndroidAntiblock::probePort(Json{{"server_port", "x"}}), 0);
  EXPECT_EQ(AndroidAntiblock::probePort(
                Json{{"reality_only", true}, {"protocols", {entry({{"port", "443"}}), Json{{"type", "vless-reality"}, {"port", 9443}}}}}),
            9443);

  const Json groups = Json::parse(R"([
    {"name":"a","x":1,"node_list":[{"node_id":1,"reality_only":true},{"node_id":2,"protocols":[]},7]},
    {"name":"b","node_list":[{"node_id":3,"reality_only":true}]},
    {"name":"c"}])");
  EXPECT_EQ(AndroidAntiblock::retainLegacyNodes(groups),
            Json::parse(R"([{"name":"a","x":1,"node_list":[{"node_id":2}]}])"));

  EXPECT_TRUE(AndroidAntiblock::declaresCapabilities("/user/app"));
  EXPECT_TRUE(AndroidAntiblock::declaresCapabilities("/user/node/list"));
  EXPECT_FALSE(AndroidAntiblock::declaresCapabilities("/user/node"));
  EXPECT_EQ(AndroidAntiblock::arm("control"), "control");
  EXPECT_FALSE(AndroidAntiblock::arm("Reality"));
  EXPECT_FALSE(AndroidAntiblock::arm(1));
}

}  // namespace
}  // namespace zvk::psox
