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

struct Edit {
  const char* path;
  std::optional<std::string_view> json;  // nullopt removes the member
};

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
  static const std::string kLongHost = '"' + std::string(254, 'a') + '"';
  const std::vector<Edit> refused = {
      // top level
      {"cache", "{}"}, {"log", std::nullopt}, {"dns", std::nullopt}, {"inbounds", std::nullopt},
      {"outbounds", std::nullopt}, {"route", std::nullopt}, {"experimental", std::nullopt},
      {"ntp", R"({"enabled":true})"},
      // log
      {"log/output", "1"}, {"log/path", R"("x")"}, {"log/level", R"({"a":1})"}, {"log/level", "[true]"},
      {"log", "[]"},
      // controller
      {"experimental/clash_api/secret", R"("mine")"}, {"experimental/clash_api/external_ui", R"("ui")"},
      {"experimental/cache_file", R"({"enabled":true})"}, {"experimental/clash_api", std::nullopt},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:0")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:09090")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:65536")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1")"},
      {"experimental/clash_api/external_controller", R"("127.0.0.1:9090 ")"},
      {"experimental/clash_api/external_controller", R"("0.0.0.0:9090")"},
      {"experimental/clash_api/external_controller", R"("localhost:9090")"},
      {"experimental/clash_api/external_controller", "9090"},
      // inbounds
      {"inbounds/2", R"({"type":"mixed","tag":"mixed-in","listen":"127.0.0.1","listen_port":1})"},
      {"inbounds/1", std::nullopt}, {"inbounds", "{}"},
      {"inbounds/0/type", R"("tproxy")"}, {"inbounds/0/tag", R"("tun")"}, {"inbounds/0/stack", std::nullopt},
      {"inbounds/0/stack", R"("lwip")"}, {"inbounds/0/platform", R"({"http_proxy":{}})"},
      {"inbounds/0/address", "[true]"}, {"inbounds/0/auto_route", "{}"},
      {"inbounds/1/type", R"("http")"}, {"inbounds/1/tag", R"("mixed")"}, {"inbounds/1/listen", R"("::1")"},
      {"inbounds/1/listen", R"("localhost")"}, {"inbounds/1/listen", std::nullopt},
      {"inbounds/1/listen_port", R"("7890")"}, {"inbounds/1/listen_port", "0"}, {"inbounds/1/listen_port", "65536"},
      {"inbounds/1/listen_port", "9090"}, {"inbounds/1/users", R"(["u"])"},
      // outbounds
      {"outbounds", "[]"}, {"outbounds/0/tag", std::nullopt}, {"outbounds/0/tag", "1"},
      {"outbounds/0", R"({"type":"block","tag":"b"})"}, {"outbounds/0", R"({"type":"dns","tag":"d"})"},
      {"outbounds/0", R"({"type":"http","tag":"h","server":"a","server_port":1})"},
      {"outbounds/0/type", std::nullopt}, {"outbounds/0/type", "1"}, {"outbounds/0/extra", "1"},
      {"outbounds/0/outbounds", R"([{"a":1}])"},
      {"outbounds/3/domain_resolver", std::nullopt}, {"outbounds/3/domain_resolver", R"({"server":{}})"},
      {"outbounds/3/bind_interface", R"("eth0")"},
      {"outbounds/1/tls", std::nullopt}, {"outbounds/1/tls/enabled", R"("true")"},
      {"outbounds/1/tls/server_name", std::nullopt}, {"outbounds/1/tls/insecure", "1"},
      {"outbounds/1/tls/certificate_path", R"("C:\\x")"}, {"outbounds/1/tls/utls/extra", "{}"},
      {"outbounds/1/transport", R"({"type":"ws"})"}, {"outbounds/1/server", std::nullopt},
      {"outbounds/1/server", R"("bad_host")"}, {"outbounds/1/server", R"("[2001:db8::1]")"},
      {"outbounds/1/server", kLongHost},
      {"outbounds/1/server_port", "0"}, {"outbounds/1/server_port", "65536"},
      {"outbounds/1/server_port", R"("443")"}, {"outbounds/1/server_port", std::nullopt},
      {"outbounds/1/password", "1"}, {"outbounds/1/tcp_fast_open", R"("yes")"},
      {"outbounds/1/multiplex/padding", "true"}, {"outbounds/1/multiplex/brutal", "{}"},
      {"outbounds/2/packet_encoding", R"("xudp")"}, {"outbounds/2/uuid", "[]"}, {"outbounds/2/flow", "1"},
      {"outbounds/2/tls/reality/extra", "{}"}, {"outbounds/2/tls/reality", "[]"},
      // dns
      {"dns/final", std::nullopt}, {"dns/final", "1"}, {"dns/servers", std::nullopt}, {"dns/servers", "{}"},
      {"dns/rules", std::nullopt}, {"dns/strategy", R"("ipv4_only")"},
      {"dns/servers/1/type", R"("tls")"}, {"dns/servers/1/type", R"("quic")"}, {"dns/servers/1/type", std::nullopt},
      {"dns/servers/1/server", std::nullopt}, {"dns/servers/1/server", R"("a_b")"},
      {"dns/servers/0/path", R"("/dns")"}, {"dns/servers/0/tag", "{}"},
      {"dns/servers/2", R"({"type":"udp","tag":"u"})"},
      {"dns/rules/0/rule_set", R"("geoip-us")"}, {"dns/rules/0/server", R"("dns-proxy")"},
      {"dns/rules/0/action", R"("reject")"}, {"dns/rules/0/strict_address_filter", std::nullopt},
      {"dns/rules/0/strict_address_filter", R"("true")"}, {"dns/rules/0/domain", R"(["a"])"},
      {"dns/rules/0/strict_timeout", R"("99ms")"}, {"dns/rules/0/strict_timeout", R"("5001ms")"},
      {"dns/rules/0/strict_timeout", R"("5.5s")"}, {"dns/rules/0/strict_timeout", R"("6s")"},
      {"dns/rules/0/strict_timeout", R"("10s")"}, {"dns/rules/0/strict_timeout", R"("1.s")"},
      {"dns/rules/0/strict_timeout", R"("1.2345s")"}, {"dns/rules/0/strict_timeout", R"("0s")"},
      {"dns/rules/0/strict_timeout", R"("ms")"}, {"dns/rules/0/strict_timeout", R"("1,5s")"},
      {"dns/rules/0/strict_timeout", "1"}, {"dns/rules/1/action", std::nullopt},
      {"dns/rules/1/action", R"("route-options")"}, {"dns/rules/1/invert", "true"},
      {"dns/rules/1/domain", R"([["a"]])"},
      // route
      {"route/final", std::nullopt}, {"route/auto_detect_interface", std::nullopt},
      {"route/auto_detect_interface", R"("true")"}, {"route/rules", std::nullopt},
      {"route/default_interface", R"("eth0")"},
      {"route/rules/0/action", std::nullopt}, {"route/rules/0/action", R"("bypass")"},
      {"route/rules/0/strict_timeout", R"("1s")"}, {"route/rules/0/strict_address_filter", "true"},
      {"route/rules/1/ip_cidr", R"({"a":1})"},
      {"route/rule_set", "{}"}, {"route/rule_set/0/type", R"("remote")"}, {"route/rule_set/0/format", R"("source")"},
      {"route/rule_set/0/tag", R"("geoip-xx")"}, {"route/rule_set/0/tag", R"("GEOIP-CN")"},
      {"route/rule_set/0/path", std::nullopt}, {"route/rule_set/0/path", "1"},
      {"route/rule_set/0/url", R"("http://x")"},
  };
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
