#include "coresvc/config/config_check.h"

#include <gtest/gtest.h>

#include "coresvc/config/config_test_support.h"
#include "coresvc/config/value_checks.h"

namespace zvk::coresvc {
namespace {

using testing::edit;
using testing::kValidConfig;
using testing::parsed;

const std::string kSecret(64, 'a');
constexpr std::string_view kInstall = "C:\\Program Files\\Zevkaro\\bin";

bool check(const JsonValue& config, CheckedConfig* out = nullptr) {
  CheckedConfig local;
  return check_config(config, kInstall, "zevkaro-tun-2", kSecret, out ? *out : local);
}

using testing::Edit;

bool checkEdited(std::initializer_list<Edit> edits) {
  JsonValue v = parsed(kValidConfig);
  for (const auto& e : edits) edit(v, e.path, e.json);
  return check(v);
}

TEST(CheckConfig, RewritesWhatTheServiceOwns) {
  CheckedConfig out;
  ASSERT_TRUE(check(parsed(kValidConfig), &out));
  EXPECT_EQ(out.control_port, 9090u);
  EXPECT_EQ(out.mixed_port, 7890u);
  EXPECT_EQ(out.rule_files, (std::vector<std::string>{"geoip-cn.srs", "geosite-cn.srs"}));
  JsonValue result = parsed(out.text);
  EXPECT_EQ(json_serialize(json_member(result, "log")), R"({"disabled":true,"level":"info","timestamp":true})");
  EXPECT_EQ(json_member(json_member(json_member(result, "experimental"), "clash_api"), "secret").text, kSecret);
  const auto& inbounds = json_member(result, "inbounds").items;
  EXPECT_EQ(json_member(inbounds[0], "interface_name").text, "zevkaro-tun-2");
  EXPECT_FALSE(json_has_member(inbounds[1], "set_system_proxy"));
  const auto& sets = json_member(json_member(result, "route"), "rule_set").items;
  EXPECT_EQ(json_member(sets[0], "path").text, "C:\\Program Files\\Zevkaro\\bin\\geoip-cn.srs");
  EXPECT_EQ(json_member(sets[1], "path").text, "C:\\Program Files\\Zevkaro\\bin\\geosite-cn.srs");
  // Canonical text: serialising it again changes nothing.
  EXPECT_EQ(json_serialize(result), out.text);
}

TEST(CheckConfig, MinimalSectionsPass) {
  CheckedConfig out;
  EXPECT_TRUE(check(parsed(testing::validConfigWith("log", "{}")), &out));
  EXPECT_EQ(json_serialize(json_member(parsed(out.text), "log")), R"({"disabled":true})");
  EXPECT_TRUE(checkEdited({{"route/rule_set", std::nullopt}, {"dns/servers", "[]"}, {"dns/rules", "[]"},
                           {"route/rules", "[]"}, {"inbounds/0/interface_name", std::nullopt},
                           {"outbounds/1/tls/insecure", std::nullopt}}));
}

TEST(CheckConfig, NeedsItsParameters) {
  CheckedConfig out;
  EXPECT_FALSE(check_config(parsed(kValidConfig), "", "zevkaro-tun", kSecret, out));
  EXPECT_FALSE(check_config(parsed(kValidConfig), kInstall, "", kSecret, out));
  EXPECT_FALSE(check_config(parsed(kValidConfig), kInstall, "zevkaro-tun", "", out));
}

TEST(CheckConfig, AcceptedVariants) {
  const std::vector<std::vector<Edit>> accepted = {
      {{"experimental/clash_api/external_controller", R"("127.0.0.1:65535")"}},
      {{"inbounds/1/listen", R"("0.0.0.0")"}},
      {{"inbounds/0/stack", R"("gvisor")"}},
      {{"outbounds/3/domain_resolver", R"({"strategy":"prefer_ipv4"})"}},
      {{"dns/rules/0/strict_timeout", std::nullopt}},
      {{"dns/rules/0/strict_timeout", R"("100ms")"}},
      {{"dns/rules/0/strict_timeout", R"("5000ms")"}},
      {{"dns/rules/0/strict_timeout", R"("5s")"}},
      {{"dns/rules/0/strict_timeout", R"("0.1s")"}},
      {{"dns/rules/0/strict_timeout", R"("1.125s")"}},
      {{"route/rule_set/1/tag", R"("geoip-cn")"}},  // same tag twice is kept twice
      {{"route/rules/2/rule_set", R"("geoip-xx")"}},
      {{"outbounds/1/server", R"("10.0.0.1")"}},
  };
  for (const auto& edits : accepted) {
    JsonValue v = parsed(kValidConfig);
    for (const auto& e : edits) edit(v, e.path, e.json);
    EXPECT_TRUE(check(v)) << edits[0].path << " = " << edits[0].json.value_or("(removed)");
  }
}

// Every field the whitelist refuses, one edit at a time.
TEST(CheckConfig, RefusedFields) {
  const auto& refused = testing::refusedEdits();
  ASSERT_TRUE(check(parsed(kValidConfig)));
  for (const auto& e : refused) {
    JsonValue v = parsed(kValidConfig);
    edit(v, e.path, e.json);
    EXPECT_FALSE(check(v)) << e.path << " = " << e.json.value_or("(removed)");
  }
}

TEST(CheckConfig, InboundOrderAndRuleSetCount) {
  JsonValue v = parsed(kValidConfig);
  auto& inbounds = v.members["inbounds"].items;
  std::swap(inbounds[0], inbounds[1]);
  EXPECT_FALSE(check(v));

  auto withRuleSets = [](std::size_t n) {
    JsonValue c = parsed(kValidConfig);
    auto& sets = c.members["route"].members["rule_set"].items;
    sets.resize(n, sets[0]);
    return c;
  };
  CheckedConfig out;
  EXPECT_TRUE(check(withRuleSets(23), &out));
  EXPECT_EQ(out.rule_files.size(), 23u);
  EXPECT_FALSE(check(withRuleSets(24)));
}

TEST(ValueChecks, Ports) {
  EXPECT_EQ(parse_port("1"), 1u);
  EXPECT_EQ(parse_port("65535"), 65535u);
  for (const char* bad : {"", "0", "01", "65536", "99999", "123456", "1a", " 1", "-1"}) EXPECT_EQ(parse_port(bad), 0u) << bad;
}

TEST(ValueChecks, Hosts) {
  EXPECT_TRUE(check_host(JsonValue::string("a-b.example:1")));
  EXPECT_TRUE(check_host(JsonValue::string(std::string(253, 'a'))));
  EXPECT_FALSE(check_host(JsonValue::string(std::string(254, 'a'))));
  EXPECT_FALSE(check_host(JsonValue::string("")));
  EXPECT_FALSE(check_host(JsonValue::string("a b")));
  EXPECT_FALSE(check_host(JsonValue::number("1")));
}

}  // namespace
}  // namespace zvk::coresvc
