/*
 * Checks the rule text in both directions and the validator's messages. Expected rules stand as
 * JSON literals, and the generated ids are stripped so that the rest can be compared whole. Fixed
 * cases cover the layout written, the reading of odd blocks, plain lists and single validator
 * lines. A last test writes and rereads random texts and compares the two readings, which needs no
 * expected value and so reaches combinations the fixed cases do not list.
 */
#include <gtest/gtest.h>

#include <random>

#include "core/rules/core_rule_storage.h"

namespace zvk::core {
namespace {

// The rules without their generated ids (children included).
Json withoutIds(Json rules) {
  for (auto& rule : rules) {
    // EXPECT rather than ASSERT, as a fatal assertion needs a function returning void. The ids of
    // top-level rules are checked for the "_"; those of children are merely removed.
    EXPECT_TRUE(rule["id"].get<std::string>().find('_') != std::string::npos);
    rule.erase("id");
    if (rule.contains("children")) {
      for (auto& child : rule["children"]) child.erase("id");
    }
  }
  return rules;
}

// Spelled exactly as rulesToText writes it, down to the one blank line between blocks, because the
// round trip compares it byte for byte. The validator test also takes it as a text without issues.
const char* kText =
    "# ── 规则集: 流媒体 ──\n"
    "# action: PROXY_NODE:12:HK: 01\n"
    "# enabled: true\n"
    "DOMAIN-SUFFIX,netflix.com\n"
    "IP-CIDR,10.0.0.0/8\n"
    "\n"
    "# ── 规则 ──\n"
    "# action: DIRECT\n"
    "# enabled: false\n"
    "PORT-RANGE,1000:2000\n";

TEST(RuleTextTest, BlockTextRoundTrips) {
  // The input differs from what reading makes: orders 4 and 9, a child type that kText lacks, and
  // a second rule without a target.
  const Json rules = Json::parse(R"([
    {"id":"1_1","type":"RULE_SET","value":"流媒体","action":"PROXY_NODE","target_node_id":12,
     "target_node_name":"HK: 01","enabled":true,"order":4,
     "children":[{"id":"c","type":"DOMAIN_SUFFIX","value":"netflix.com","order":0},
                 {"id":"d","type":"IP_CIDR","value":"10.0.0.0/8","order":1},
                 {"id":"p","type":"PROCESS_NAME","value":"chrome.exe","order":2}]},
    {"id":"2_2","type":"PORT_RANGE","value":"1000:2000","action":"DIRECT","enabled":false,"order":9}])");
  const std::string text = CoreRuleStorage::rulesToText(rules);
  // The first "\n\n" ends the IP-CIDR line and makes the blank line. The inserted text starts with
  // a newline and has none at its end, so it closes the IP-CIDR line and takes over the newline
  // that stood there.
  EXPECT_EQ(text, std::string(kText).insert(std::string(kText).find("\n\n"), "\nPROCESS-NAME,chrome.exe"));
  const Json back = withoutIds(CoreRuleStorage::textToRules(text));
  // The process rule comes back with the others.
  const Json expected = Json::parse(R"([
    {"type":"RULE_SET","value":"流媒体","action":"PROXY_NODE","target_node_id":12,"target_node_name":"HK: 01",
     "enabled":true,"order":0,"children":[{"type":"DOMAIN_SUFFIX","value":"netflix.com","order":0},
                                          {"type":"IP_CIDR","value":"10.0.0.0/8","order":1},
                                          {"type":"PROCESS_NAME","value":"chrome.exe","order":2}]},
    {"type":"PORT_RANGE","value":"1000:2000","action":"DIRECT","target_node_id":0,"target_node_name":"",
     "enabled":false,"order":1}])");
  // Orders come back renumbered from 0, so 4 and 9 become 0 and 1, and the absent target returns
  // as 0 with an empty name.
  EXPECT_EQ(back, expected);
  EXPECT_EQ(CoreRuleStorage::rulesToText(Json::array()), "");
  EXPECT_EQ(CoreRuleStorage::rulesToText(Json::parse(R"([{"type":"DOMAIN","value":"a.com"}])")),
            "# ── 规则 ──\n# action: PROXY_DEFAULT\n# enabled: false\nDOMAIN,a.com\n");
}

TEST(RuleTextTest, ReadingBlocks) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // The third case, traced: the DOMAIN line before the header is dropped, PROXY_NODE:abc gives id
  // 0, PROXY_NODE:7:N sets 7 and N, and DIRECT changes the action alone. FOO, the blank value and
  // the line without a comma are dropped, which leaves one rule. In the empty set, "True" is not
  // "true" and so disables it.
  const Case cases[] = {
      {"three lines share one block's action", "# ── 规则 ──\r\n# action: REJECT\r\nDOMAIN,a.com\r\ndomain-keyword,ads\r\nIP-CIDR6,::/0\r\n",
       R"([{"type":"DOMAIN","value":"a.com","action":"REJECT","target_node_id":0,"target_node_name":"","enabled":true,"order":0},
           {"type":"DOMAIN_KEYWORD","value":"ads","action":"REJECT","target_node_id":0,"target_node_name":"","enabled":true,"order":1},
           {"type":"IP_CIDR","value":"::/0","action":"REJECT","target_node_id":0,"target_node_name":"","enabled":true,"order":2}])"},
      {"empty rule set", "# ── 规则集: 空 ──\n# enabled: True\n",
       R"([{"type":"RULE_SET","value":"空","action":"PROXY_DEFAULT","target_node_id":0,"target_node_name":"","enabled":false,"order":0,"children":[]}])"},
      {"bad node id; later action keeps the target", "# action: REJECT\nDOMAIN,lost.com\n# ── 规则 ──\nAPP-PACKAGE,com.a,b\n# action: PROXY_NODE:abc\n# action: PROXY_NODE:7:N\n# action: DIRECT\nFOO,x\nDOMAIN, \nnocomma\n",
       R"([{"type":"APP_PACKAGE","value":"com.a,b","action":"DIRECT","target_node_id":7,"target_node_name":"N","enabled":true,"order":0}])"},
      {"non-number target", "# ── 规则 ──\n# action: PROXY_NODE:abc\nPORT,443\n",
       R"([{"type":"PORT","value":"443","action":"PROXY_NODE","target_node_id":0,"target_node_name":"","enabled":true,"order":0}])"},
      {"blank", " \n\t", "[]"},
      {"byte-order mark and wide blanks of a saved file",
       "\xEF\xBB\xBF# ── 规则 ──\n# action: DIRECT\xE3\x80\x80\nDOMAIN,a.com\xE3\x80\x80\n",
       R"([{"type":"DOMAIN","value":"a.com","action":"DIRECT","target_node_id":0,"target_node_name":"","enabled":true,"order":0}])"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(withoutIds(CoreRuleStorage::textToRules(c.text)), Json::parse(c.expected)) << c.name;
  }
}

TEST(RuleTextTest, PlainRuleLists) {
  // Dropped are the list item, whose type reads as "_ DOMAIN", the PORT and PROCESS-NAME lines,
  // which a plain list does not take, and DOMAIN with no value. A third field is cut off, and
  // orders run from 0 to 3 without gaps.
  const Json children = CoreRuleStorage::parseRuleText(
      "# comment\r\nDOMAIN-SUFFIX,google.com,Proxy\n- DOMAIN,list.item\nip-cidr6,2001:db8::/32\n"
      "GEOIP,CN\nPORT,443\nDOMAIN,\nPROCESS-NAME,x.exe\nDOMAIN-KEYWORD, ads ,x\n");
  Json expected = Json::parse(R"([{"type":"DOMAIN_SUFFIX","value":"google.com","order":0},
    {"type":"IP_CIDR","value":"2001:db8::/32","order":1},{"type":"GEOIP","value":"CN","order":2},
    {"type":"DOMAIN_KEYWORD","value":"ads","order":3}])");
  Json got = children;
  for (auto& child : got) child.erase("id");
  EXPECT_EQ(got, expected);
  EXPECT_EQ(CoreRuleStorage::parseRuleText("  "), Json::array());
  EXPECT_EQ(CoreRuleStorage::tryParseInt(" 12 "), 12);
  EXPECT_EQ(CoreRuleStorage::tryParseInt("x"), 0);
}

TEST(RuleValidatorTest, MessagesByLine) {
  // The trailing numbers match the "line" values expected below, so a line added in the middle
  // shifts those that follow. Accepted without an issue are, among others, the free-form action on
  // 5, localhost without a dot on 6, the leading dot of a suffix on 11 and IP-CIDR6 on 14.
  const char* text =
      "DOMAIN,before.com\n"               // 1
      "# enabled: true\n"                 // 2
      "# ── 规则 ──\n"                    // 3 (no valid line)
      "# ── 规则集: s ──\n"               // 4
      "# action: 随便\n"                  // 5
      "DOMAIN,localhost\n"                // 6
      "DOMAIN,a.com.\n"                   // 7
      "DOMAIN,a b.com\n"                  // 8
      "DOMAIN,a.com/x\n"                  // 9
      "DOMAIN,nodot\n"                    // 10
      "DOMAIN-SUFFIX,.ok.com\n"           // 11
      "DOMAIN-SUFFIX,a/b\n"               // 12
      "DOMAIN-KEYWORD,a b\n"              // 13
      "IP-CIDR6,2001:db8::/32\n"          // 14
      "IP-CIDR,2001:db8::\n"              // 15
      "IP-CIDR,10.0.0.0/33\n"             // 16
      "IP-CIDR,10.0.0/8\n"                // 17
      "IP-CIDR,10.0.0.256/32\n"           // 18
      "IP-CIDR,10.0.0.0\n"                // 19
      "GEOIP,CN\n"                        // 20
      "GEOIP,zz\n"                        // 21
      "PROCESS-NAME,chrome.exe\n"         // 22 (kept)
      "FOO,bar\n"                         // 23
      "justtext\n"                        // 24
      "\n"                                // 25
      "# ── 规则 ──\n"                    // 26
      "PORT,\n";                          // 27
  const Json issues = CoreRuleStorage::validateText(text);
  const Json expected = Json::parse(R"J([
    {"line":"1","message":"规则行出现在块外面（缺少 \"# ── 规则 ──\" 块头），将被忽略","level":"error"},
    {"line":"2","message":"元数据行出现在规则块外面，将被忽略","level":"warning"},
    {"line":"3","message":"规则块没有包含任何有效规则行","level":"warning"},
    {"line":"7","message":"域名不能以 \".\" 开头或结尾","level":"error"},
    {"line":"8","message":"域名不能包含空格","level":"error"},
    {"line":"9","message":"域名不能包含路径 (/)","level":"error"},
    {"line":"10","message":"域名格式不正确: 缺少 \".\"","level":"error"},
    {"line":"12","message":"域名后缀不能包含路径 (/)","level":"error"},
    {"line":"13","message":"域名关键字不能包含空格","level":"error"},
    {"line":"15","message":"IP-CIDR 缺少前缀长度 (如 ::/0)","level":"error"},
    {"line":"16","message":"CIDR 前缀长度应为 0-32","level":"error"},
    {"line":"17","message":"IP 地址应为 4 段 (如 192.168.0.0)","level":"error"},
    {"line":"18","message":"IP 地址段 \"256\" 超出范围 (0-255)","level":"error"},
    {"line":"19","message":"IP-CIDR 格式错误，应为 IP/前缀 (如 192.168.0.0/16)","level":"error"},
    {"line":"21","message":"GEOIP 值不在允许列表中（可用: au, br, ca, cn, de, fr, gb, hk, id, in, jp, kr, my, ph, ru, sg, th, tr, tw, us, vn, private）","level":"error"},
    {"line":"23","message":"未知规则类型: FOO（支持: DOMAIN, DOMAIN-SUFFIX, DOMAIN-KEYWORD, IP-CIDR, GEOIP, APP-PACKAGE, PORT, PORT-RANGE, PROCESS-NAME）","level":"error"},
    {"line":"24","message":"格式错误: 缺少逗号分隔，应为 TYPE,VALUE","level":"error"},
    {"line":"27","message":"值为空","level":"error"},
    {"line":"26","message":"规则块没有包含任何有效规则行","level":"warning"}])J");
  EXPECT_EQ(issues, expected);
  EXPECT_EQ(CoreRuleStorage::validateText(" \n "), Json::array());

  // Values the configuration builder could not use are refused here.
  struct Case {
    const char* line;
    const char* message;  // "" when the line is accepted
  };
  // The process name minimum counts characters, not bytes: a single Chinese character takes three
  // bytes in UTF-8 and is still refused, while two are accepted. An IPv6 prefix may go up to 128,
  // so 129 fails.
  const Case cases[] = {
      {"IP-CIDR,2001:db8::/32", ""},
      {"IP-CIDR,fe80::/10", ""},
      {"IP-CIDR,::/0", ""},
      {"IP-CIDR,abc:/8", "IPv6 地址格式不正确"},
      {"IP-CIDR,1:2:3:4:5:6:7:8:9/64", "IPv6 地址格式不正确"},
      {"IP-CIDR,fe80::1%eth0/64", "IPv6 地址格式不正确"},
      {"IP-CIDR,::/0/1", "IPv6 地址格式不正确"},
      {"IP-CIDR,2001:db8::/129", "IPv6 前缀长度应为 0-128"},
      {"IP-CIDR,2001:db8::/x", "IPv6 前缀长度应为 0-128"},
      {"PROCESS-NAME,chrome.exe", ""},
      {"PROCESS-NAME,C:\\Program Files\\微信.exe", ""},
      {"PROCESS-NAME,ab", ""},
      {"PROCESS-NAME,香港", ""},
      {"PROCESS-NAME,a", "进程名至少需要 2 个字符"},
      {"PROCESS-NAME,香", "进程名至少需要 2 个字符"},
  };
  for (const auto& c : cases) {
    const Json found = CoreRuleStorage::validateText(std::string("# ── 规则 ──\n") + c.line + "\n");
    if (*c.message == 0) {
      EXPECT_EQ(found, Json::array()) << c.line;
    } else {
      // ASSERT ends the test on a wrong count, so found[0] is not read from an empty list.
      ASSERT_EQ(found.size(), 2u) << c.line;  // the error, and the block left without a valid line
      EXPECT_EQ(found[0]["message"], c.message) << c.line;
    }
  }
  EXPECT_EQ(CoreRuleStorage::validateText(kText), Json::array());
  // A leading byte-order mark and a trailing wide blank must not raise an issue, in line with what
  // textToRules trims.
  EXPECT_EQ(CoreRuleStorage::validateText("\xEF\xBB\xBF# ── 规则 ──\nDOMAIN,a.com\xE3\x80\x80\n"), Json::array());
}

// Texts assembled at random from the line kinds of the format: what
// textToRules keeps survives rulesToText and a second reading unchanged.
TEST(RuleTextTest, ReadingWhatWasWrittenGivesTheSameRules) {
  const std::vector<std::string> lines = {
      "# ── 规则集: 流媒体 ──", "# ── 规则集:  ── a──b ──", "# ── 规则 ──", "# ── 规则集:", "# action: DIRECT",
      "# action: PROXY_NODE:7:JP:01", "# action: PROXY_NODE", "# action:", "# action: REJECT", "# enabled: true",
      "# enabled: false", "# comment", "DOMAIN,a.com", "domain-suffix, .b.com ", "IP-CIDR6,::/0",
      "APP-PACKAGE,com.a,b", "PORT-RANGE,1:2", "GEOIP,zz", "PROCESS-NAME,x.exe", "FOO,bar", "nocomma", "DOMAIN,",
      "", "  \r", "\t# ── 规则 ──"};
  // The fixed seed gives the same texts on every run of a build, so a failure can be repeated.
  std::mt19937 random(20260101);
  for (int round = 0; round < 300; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 14);
    for (int i = 0; i < count; ++i) text += lines[random() % lines.size()] + (random() % 4 == 0 ? "\r\n" : "\n");
    // The comparison starts from the first reading, not from the text, because reading drops
    // unknown lines and metadata outside a block.
    const Json first = CoreRuleStorage::textToRules(text);
    const Json second = CoreRuleStorage::textToRules(CoreRuleStorage::rulesToText(first));
    Json a = withoutIds(first);
    Json b = withoutIds(second);
    // A target stands in the text only for PROXY_NODE.
    for (auto* rules : {&a, &b}) {
      for (auto& rule : *rules) {
        // textToRules can keep a target under another action: PROXY_NODE:7:JP:01 followed by
        // DIRECT leaves 7, which rulesToText does not write, so the second reading has 0. Both
        // sides are levelled before comparing.
        if (rule["action"] != "PROXY_NODE") {
          rule["target_node_id"] = 0;
          rule["target_node_name"] = "";
        }
      }
    }
    ASSERT_EQ(a, b) << text;
    // Every issue names a line of the text.
    for (const auto& issue : CoreRuleStorage::validateText(text)) {
      ASSERT_GE(std::stoi(issue["line"].get<std::string>()), 1);
    }
  }
}

}  // namespace
}  // namespace zvk::core
