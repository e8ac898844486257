#include <gtest/gtest.h>

#include "psox/exit/self_heal_targets.h"

namespace zvk::psox {
namespace {

Json trojan(const std::string& tag, const std::string& server) {
  return {{"type", "trojan"}, {"tag", tag}, {"server", server}, {"server_port", 443}, {"password", "pw"}};
}

std::vector<std::string> tagsOf(const Json& outbounds) {
  std::vector<std::string> tags;
  for (const auto& o : outbounds) tags.push_back(o["tag"]);
  return tags;
}

TEST(SelfHealTargets, ReferencedTagsFollowRouteRulesAndDnsDetours) {
  const Json noRoute = {{"dns", {{"servers", {{{"tag", "dns-proxy"}, {"detour", "trojan-out"}},
                                              {{"tag", "dns-x"}, {"detour", "jp-3"}},
                                              {{"tag", "dns-local"}, {"detour", ""}}}}}}};
  EXPECT_EQ(SelfHealTargets::referencedTags(noRoute), (std::vector<std::string>{"trojan-out", "jp-3"}));

  Json nested = {{"outbound", "deep-0"}};
  for (int i = 1; i < 40; ++i) nested = {{"type", "logical"}, {"rules", {nested}}, {"outbound", "deep-" + std::to_string(i)}};
  const Json config = {{"route", {{"final", "direct"},
                                  {"rules", {{{"outbound", "us-fast-12"}}, {{"action", "reject"}}, {{"outbound", "us-fast-12"}}, nested}}}}};
  const auto tags = SelfHealTargets::referencedTags(config);
  EXPECT_EQ(tags[0], "direct");
  EXPECT_EQ(tags[1], "us-fast-12");
  EXPECT_EQ(std::count(tags.begin(), tags.end(), "us-fast-12"), 1);
  // The rule list is depth 0 and its rules depth 1; each logical level adds two.
  EXPECT_NE(std::find(tags.begin(), tags.end(), "deep-39"), tags.end());
  EXPECT_NE(std::find(tags.begin(), tags.end(), "deep-24"), tags.end());
  EXPECT_EQ(std::find(tags.begin(), tags.end(), "deep-23"), tags.end());
  EXPECT_EQ(std::find(tags.begin(), tags.end(), "trojan-out"), tags.end());
}

TEST(SelfHealTargets, ActiveOutboundsFollowSelectorsToTrojanOutbounds) {
  const Json config = {
      {"outbounds", {trojan("us-fast-12", "10.0.0.1"), trojan("jp-3", "10.0.0.5"),
                     {{"type", "selector"}, {"tag", "trojan-out"}, {"outbounds", {"us-fast-12", "jp-3"}}, {"default", "jp-3"}},
                     {{"type", "direct"}, {"tag", "direct"}}, trojan("rule-node-9", "10.0.0.9")}},
      {"route", {{"final", "trojan-out"}, {"rules", {{{"outbound", "direct"}}, {{"outbound", "rule-node-9"}}, {{"outbound", "rule-node-9"}}}}}}};
  EXPECT_EQ(tagsOf(SelfHealTargets::activeOutbounds(config, 12)), (std::vector<std::string>{"us-fast-12", "rule-node-9"}));
  EXPECT_EQ(tagsOf(SelfHealTargets::activeOutbounds(config, 0)), (std::vector<std::string>{"jp-3", "rule-node-9"}));
  EXPECT_EQ(tagsOf(SelfHealTargets::activeOutbounds(config, 77)), (std::vector<std::string>{"jp-3", "rule-node-9"}));
  EXPECT_TRUE(SelfHealTargets::activeOutbounds(Json{{"outbounds", 3}}, 0).empty());
}

TEST(SelfHealTargets, ARecoverySelectorIsOneLogicalTrojanOutbound) {
  auto config = [](const std::string& def) {
    return Json{{"outbounds",
                 {trojan("__zvk_recovery_0_0", "10.0.0.1"), trojan("__zvk_recovery_0_1", "10.0.0.2"),
                  {{"type", "vless"}, {"tag", "__zvk_reality_0"}, {"server", "10.0.0.1"}, {"server_port", 8443}, {"uuid", "u"}},
                  {{"type", "selector"}, {"tag", "trojan-out"},
                   {"outbounds", {"__zvk_recovery_0_0", "__zvk_recovery_0_1", "__zvk_reality_0"}}, {"default", def}}}},
                {"route", {{"final", "trojan-out"}}}};
  };
  auto servers = [](const Json& outbounds) {
    std::vector<std::string> out;
    for (const auto& o : outbounds) out.push_back(o["tag"].get<std::string>() + "@" + o["server"].get<std::string>());
    return out;
  };
  EXPECT_EQ(servers(SelfHealTargets::activeOutbounds(config("__zvk_recovery_0_1"), 0)), (std::vector<std::string>{"trojan-out@10.0.0.2"}));
  EXPECT_EQ(servers(SelfHealTargets::activeOutbounds(config("__zvk_recovery_0_1"), 0, true)), (std::vector<std::string>{"trojan-out@10.0.0.1"}));
  EXPECT_EQ(servers(SelfHealTargets::activeOutbounds(config("__zvk_reality_0"), 0)), (std::vector<std::string>{"trojan-out@10.0.0.1"}));
}

TEST(SelfHealTargets, FinalOutcome) {
  EXPECT_EQ(SelfHealTargets::finalOutcome("success", false, true), "regressed_after_success");
  EXPECT_EQ(SelfHealTargets::finalOutcome("no_candidate", false, std::nullopt), "still_failing:no_candidate");
  EXPECT_EQ(SelfHealTargets::finalOutcome("success", true, std::nullopt), "connected_unverified");
  EXPECT_EQ(SelfHealTargets::finalOutcome("success", true, false), "connected_no_traffic");
  EXPECT_EQ(SelfHealTargets::finalOutcome("success", true, true), "sustained");
  EXPECT_EQ(SelfHealTargets::finalOutcome("switched", true, true), "recovered_late");
}

}  // namespace
}  // namespace zvk::psox
