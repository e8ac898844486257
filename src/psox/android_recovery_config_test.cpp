#include "psox/android_recovery_config.h"

#include <gtest/gtest.h>

namespace zvk::psox {
namespace {

Json trojan(const std::string& tag, const std::string& server, Json port = 443) {
  return Json{{"type", "trojan"}, {"tag", tag}, {"server", server}, {"server_port", port}, {"password", "pw"}};
}

const Json kVless = Json{{"type", "vless"}, {"server", "10.0.0.1"}, {"server_port", 8443}};

TEST(RecoveryConfigTest, WrapBuildsMembersAndSelector) {
  const Json outbounds = Json::array({trojan("hk-1", "10.0.0.1"), Json{{"type", "direct"}, {"tag", "direct"}}});
  const Json entries{{"10.0.0.1", {"10.0.0.2", "10.0.0.1", "host.example", "10.0.0.3", "10.0.0.4"}}};
  const auto wrapped = AndroidRecoveryConfig::wrap(outbounds, entries, Json{{"hk-1", kVless}});
  ASSERT_TRUE(wrapped);
  const Json expected = Json::parse(R"([
    {"type":"trojan","tag":"__zvk_recovery_0_0","server":"10.0.0.1","server_port":443,"password":"pw"},
    {"type":"trojan","tag":"__zvk_recovery_0_1","server":"10.0.0.2","server_port":443,"password":"pw"},
    {"type":"trojan","tag":"__zvk_recovery_0_2","server":"10.0.0.3","server_port":443,"password":"pw"},
    {"type":"vless","server":"10.0.0.1","server_port":8443,"tag":"__zvk_reality_0"},
    {"type":"selector","tag":"hk-1","outbounds":["__zvk_recovery_0_0","__zvk_recovery_0_1","__zvk_recovery_0_2",
     "__zvk_reality_0"],"default":"__zvk_reality_0","interrupt_exist_connections":true},
    {"type":"direct","tag":"direct"}])");
  EXPECT_EQ(*wrapped, expected);
  EXPECT_EQ(outbounds.size(), 2u);  // the input is untouched

  // logicalOutbounds gives the node back: the default is the REALITY member, so member 0.
  EXPECT_EQ(AndroidRecoveryConfig::logicalOutbounds(*wrapped), outbounds);
  Json switched = *wrapped;
  switched[4]["default"] = "__zvk_recovery_0_1";
  EXPECT_EQ(AndroidRecoveryConfig::logicalOutbounds(switched)[0]["server"], "10.0.0.2");
  EXPECT_EQ(AndroidRecoveryConfig::logicalOutbounds(switched, true)[0]["server"], "10.0.0.1");
}

TEST(RecoveryConfigTest, WrapSkipsWhatCannotQualify) {
  EXPECT_FALSE(AndroidRecoveryConfig::wrap(Json::array({trojan("a", "10.0.0.1")}), Json(), Json::object()));
  const Json outbounds = Json::array({
      trojan("same", "10.0.0.1"),        // entries hold only itself and a host name: unwrapped, uses group 0
      trojan("host", "node.example"),    // never wrapped
      trojan("badport", "10.0.0.5", 0),  // no valid port
      trojan("late", "10.0.0.6"),        // group 1
  });
  Json entries{{"10.0.0.1", {"10.0.0.1", "x.example"}},
               {"node.example", {"10.0.0.9"}},
               {"10.0.0.5", {"10.0.0.8"}},
               {"10.0.0.6", Json::array()}};
  // 16 elements are read at most: a fourth distinct address never counts anyway,
  // and one placed 17th is never seen.
  for (int i = 0; i < 16; ++i) entries["10.0.0.6"].push_back("10.0.0.6");
  entries["10.0.0.6"].push_back("10.0.0.7");
  const Json wrapped = *AndroidRecoveryConfig::wrap(outbounds, entries, Json{{"late", kVless}});
  ASSERT_EQ(wrapped.size(), 6u);
  EXPECT_EQ(wrapped[0], outbounds[0]);
  EXPECT_EQ(wrapped[1], outbounds[1]);
  EXPECT_EQ(wrapped[2], outbounds[2]);
  EXPECT_EQ(wrapped[3]["tag"], "__zvk_recovery_1_0");
  EXPECT_EQ(wrapped[4]["tag"], "__zvk_reality_1");
  EXPECT_EQ(wrapped[5]["outbounds"], Json::parse(R"(["__zvk_recovery_1_0","__zvk_reality_1"])"));
  // A group limit of 1 stops after the first qualifying outbound.
  EXPECT_EQ(*AndroidRecoveryConfig::wrap(outbounds, entries, Json{{"late", kVless}}, 1), outbounds);
}

TEST(RecoveryConfigTest, AddressesAndMemberTags) {
  for (const char* good : {"1.2.3.4", "0.0.0.0", "255.255.255.255", "::1", "fe80::1", "2001:db8::1", "::ffff:1.2.3.4"}) {
    EXPECT_TRUE(AndroidRecoveryConfig::validIp(good)) << good;
  }
  for (const char* bad : {"", "01.2.3.4", "1.2.3", "256.1.1.1", "1.2.3.4.5", "+1.2.3.4", "host.example", "fe80::1%eth0",
                          "1:2:3:4:5:6:7:8:9", "[::1]"}) {
    EXPECT_FALSE(AndroidRecoveryConfig::validIp(bad)) << bad;
  }
  EXPECT_FALSE(AndroidRecoveryConfig::validIp(std::string(46, '1')));
  EXPECT_TRUE(AndroidRecoveryConfig::isHiddenMember("__zvk_reality_3"));
  EXPECT_TRUE(AndroidRecoveryConfig::isHiddenMember("__zvk_recovery_x"));
  EXPECT_FALSE(AndroidRecoveryConfig::isRealityMember("__zvk_reality_"));
  EXPECT_FALSE(AndroidRecoveryConfig::isTrojanMember("__zvk_recovery_1_3"));
  EXPECT_FALSE(AndroidRecoveryConfig::isHiddenMember("trojan-out"));
}

}  // namespace
}  // namespace zvk::psox
