/*
 * Checks RuleTester against a small fixed node list: private addresses, input normalisation, rule
 * order and the fallback for each mode. Most cases go through the fixture's run(), which selects
 * node 1, and look at single keys of the answer. Two compare the whole dumped answer and so fix
 * its keys and their order.
 */
#include "psox/rule_tester.h"

#include <gtest/gtest.h>

namespace zvk::psox {
namespace {

// The image_url, name and id of a node show up in its outbound tag: node 5 gives "jp-jp01-5".
const Json kGroups = Json::parse(R"([{"name":"g","node_list":[
  {"node_id":1,"name":"HK 01","image_url":"hk"},
  {"node_id":5,"name":"JP 01","image_url":"jp"},
  {"node_id":6,"name":""}]}])");

class RuleTesterTest : public ::testing::Test {
 protected:
  // Mode 3 is the default because it ends in the plain main-node fallback, without a probe.
  Json run(std::string_view input, const Json& rules, int mode = 3) {
    return RuleTester::test(input, rules, mode, RuleTestContext{Json{{"node_id", 1}, {"name", "HK 01"}}, nodes});
  }
  // RuleTestContext keeps only a reference to the nodes, so they live in the fixture and outlast
  // each call.
  core::NodeGroupListProvider nodes{kGroups};
};

TEST_F(RuleTesterTest, PrivateAddressesComeFirst) {
  // This rule rejects every IPv4 address, so a "direct" answer proves that the private check ran
  // before the rules.
  const Json rules = Json::parse(R"([{"id":"r","type":"IP_CIDR","value":"0.0.0.0/0","action":"REJECT"}])");
  for (const char* ip : {"192.168.1.1", "10.1.2.3", "172.16.0.1", "127.0.0.1", "169.254.1.1", "0.1.2.3", "224.0.0.1"}) {
    const Json got = run(ip, rules);
    EXPECT_EQ(got["matched_rule"], "内置规则: 私有IP直连") << ip;
    EXPECT_EQ(got["outbound"], "direct") << ip;
  }
  // Both lie just outside the private check: 172.32 is one past the 172.16 to 172.31 range, and
  // 100.64 is not listed in it. The reject rule therefore gets them.
  for (const char* ip : {"172.32.0.1", "100.64.0.1"}) EXPECT_EQ(run(ip, rules)["action"], "REJECT") << ip;
  EXPECT_EQ(run("", rules).dump(),
            R"({"matched":false,"matched_rule":"输入为空","action":"UNKNOWN","action_display":"未知","outbound":"",)"
            R"("rule_id":null,"needs_channel_probe":false,"source":"基础预判"})");
}

TEST_F(RuleTesterTest, InputsNormaliseToTheirHost) {
  EXPECT_EQ(RuleTester::normalizeInput(" HTTPS://Www.Example.COM:8443/a/b?q=1#frag "), "www.example.com");
  EXPECT_EQ(RuleTester::normalizeInput("example.com:8080"), "example.com");
  EXPECT_EQ(RuleTester::normalizeInput("[2001:DB8::1]:443"), "2001:db8::1");
  // Without brackets the URL parse fails on the port, and the fallback path keeps the address
  // whole.
  EXPECT_EQ(RuleTester::normalizeInput("2001:db8::1"), "2001:db8::1");
  EXPECT_TRUE(RuleTester::isStandardTarget("2001:db8::1"));
  EXPECT_TRUE(RuleTester::isStandardTarget("https://a.example.com/x"));
  // The reasons differ: a single label, a last label of one character, a space, nothing at all,
  // and nine groups, which are cut to "1".
  for (const char* bad : {"localhost", "a.b", "has space.com", "", "1:2:3:4:5:6:7:8:9"}) {
    EXPECT_FALSE(RuleTester::isStandardTarget(bad)) << bad;
  }
  // A label may have 63 characters; this one has 64.
  EXPECT_FALSE(RuleTester::isStandardTarget(std::string(64, 'a') + ".com"));
}

TEST_F(RuleTesterTest, UserRulesInOrder) {
  // The order matters for the addresses: c2 matches every IPv4 address, so c1 has to stand before
  // it to be seen.
  const Json rules = Json::parse(R"([
    {"id":"s1","type":"DOMAIN_SUFFIX","value":"Example.com","action":"DIRECT"},
    {"id":"s2","type":"DOMAIN_SUFFIX","value":".dot.com","action":"REJECT"},
    {"id":"c1","type":"IP_CIDR","value":"8.0.0.0/8","action":"PROXY_NODE","target_node_id":5},
    {"id":"c2","type":"IP_CIDR","value":"9.9.0.0/x","action":"PROXY_NODE","target_node_id":1},
    {"id":"set","type":"RULE_SET","value":"流媒体","action":"PROXY_NODE","target_node_id":42,
     "children":[{"type":"GEOIP","value":"jp"},{"type":"DOMAIN_KEYWORD","value":"flix"}]},
    {"id":"k","type":"DOMAIN","value":"exact.org","action":"PROXY_DEFAULT"}])");
  EXPECT_EQ(run("example.com", rules)["rule_id"], "s1");
  EXPECT_EQ(run("a.example.com", rules)["matched_rule"], "用户规则 #1: 域名后缀 Example.com");
  // No label boundary precedes "example.com" here, so s1 does not match and the answer is the
  // fallback.
  EXPECT_EQ(run("badexample.com", rules)["action"], "PROXY_DEFAULT");
  EXPECT_EQ(run("dot.com", rules)["outbound"], "block");
  EXPECT_EQ(run("x.dot.com", rules)["action_display"], "拦截");
  // Node 5 is not the selected node, so the action stays PROXY_NODE and the node's own tag is the
  // outbound.
  const Json node = run("8.8.8.8", rules);
  EXPECT_EQ(node["action"], "PROXY_NODE");
  EXPECT_EQ(node["action_display"], "代理 → JP 01");
  EXPECT_EQ(node["outbound"], "jp-jp01-5");
  // A non-numeric prefix counts as 0 and matches every address; the target is the
  // selected node, so the runtime action is the main node.
  const Json self = run("1.1.1.1", rules);
  EXPECT_EQ(self["rule_id"], "c2");
  EXPECT_EQ(self["action"], "PROXY_DEFAULT");
  EXPECT_EQ(self["action_display"], "代理 → HK 01");
  // The GEOIP child cannot match locally, so the keyword child answers, and its number is 2
  // because skipped children are counted.
  const Json set = run("netflix.com", rules);
  EXPECT_EQ(set["matched_rule"], "规则集 \"流媒体\" 子规则 #2: 域名关键词 flix");
  EXPECT_EQ(set["rule_id"], "set");
  EXPECT_EQ(set["action"], "PROXY_DEFAULT");  // node 42 is gone
}

TEST_F(RuleTesterTest, FallbackByMode) {
  // Mode 1 leaves the decision to the core, so the answer asks for a probe and names no node.
  const Json smart = run("unknown.org", Json::array(), 1);
  EXPECT_EQ(smart.dump(),
            R"({"matched":true,"matched_rule":"基础预判: 未命中显式规则，待核心 Geo 实测","action":"PROXY_DEFAULT",)"
            R"("action_display":"等待核心实测...","outbound":"trojan-out","rule_id":null,"needs_channel_probe":true,)"
            R"("source":"基础预判"})");
  for (int mode : {3, 4}) {
    const Json global = run("unknown.org", Json::array(), mode);
    EXPECT_EQ(global["matched_rule"], "兜底规则: 走主节点代理");
    EXPECT_EQ(global["action_display"], "代理 → HK 01");
    EXPECT_FALSE(global["needs_channel_probe"].get<bool>());
  }
  const Json unnamed = RuleTester::test("x.org", Json::array(), 3, RuleTestContext{Json::object(), nodes});
  EXPECT_EQ(unnamed["action_display"], "代理 → 主节点");
  // The local data may hold no selected node at all, or something else.
  const Json rules = Json::parse(R"([{"id":"n","type":"DOMAIN","value":"a.org","action":"PROXY_NODE","target_node_id":5}])");
  // A null, an array and a string all have to read as no selected node, without throwing.
  for (const Json& selected : {Json(), Json::array(), Json("HK 01")}) {
    const RuleTestContext context{selected, nodes};
    EXPECT_EQ(RuleTester::test("x.org", rules, 3, context)["action_display"], "代理 → 主节点") << selected;
    // A rule with its own node does not need the selected one.
    EXPECT_EQ(RuleTester::test("a.org", rules, 3, context)["outbound"], "jp-jp01-5") << selected;
  }
}

}  // namespace
}  // namespace zvk::psox
