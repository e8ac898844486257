#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "core/crypto/base64.h"
#include "core_config.h"
#include "router.h"
#include "standin_core.h"
#include "testing/loopback_peers.h"
#include "trojan/trojan_node.h"

namespace zvk::standins {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using testing::bodyOf;
using testing::EchoServer;
using testing::freePort;
using testing::roundTrip;
using testing::statusOf;

// A configuration of the builder's shape: a recovery selector over two trojan
// entries and a REALITY member, on loopback node addresses.
Json builderConfig(int mixedPort, int controllerPort, const std::string& secret = "s3cret") {
  // The tests reach into this document by position: inbounds[1] is the mixed one, outbounds[3] the
  // selector, outbounds[4] and [5] the direct ones, route.rules[1] the private-address rule.
  // Inserting an entry before one of these shifts the edits and the indexes in the expected
  // messages.
  Json config = Json::parse(R"({
    "log": {"level": "warn", "timestamp": true},
    "dns": {"servers": [{"tag": "dns-local", "type": "udp", "server": "223.5.5.5", "server_port": 53},
                        {"type": "local", "tag": "dns-lan"},
                        {"tag": "dns-proxy", "type": "https", "server": "1.1.1.1", "server_port": 443, "detour": "trojan-out"}],
            "rules": [{"domain_suffix": ["local", "lan"], "action": "route", "server": "dns-lan"},
                      {"rule_set": "geosite-cn", "action": "route", "server": "dns-local"}],
            "final": "dns-proxy"},
    "inbounds": [{"type": "tun", "tag": "tun-in", "interface_name": "zevkaro-tun", "mtu": 1500},
                 {"type": "mixed", "tag": "mixed-in", "listen": "127.0.0.1", "listen_port": 1}],
    "outbounds": [
      {"type": "trojan", "tag": "__zvk_recovery_0_0", "server": "127.0.0.2", "server_port": 443, "password": "pw"},
      {"type": "trojan", "tag": "__zvk_recovery_0_1", "server": "127.0.0.3", "server_port": 443, "password": "pw"},
      {"type": "vless", "tag": "__zvk_reality_0", "server": "127.0.0.2", "server_port": 8443, "uuid": "u"},
      {"type": "selector", "tag": "trojan-out", "outbounds": ["__zvk_recovery_0_0", "__zvk_recovery_0_1", "__zvk_reality_0"],
       "default": "__zvk_reality_0", "interrupt_exist_connections": true},
      {"type": "direct", "tag": "direct"}, {"type": "direct", "tag": "direct-lan"}],
    "route": {"rules": [{"port": [53, 853], "ip_cidr": ["172.19.0.2/32"], "action": "hijack-dns"},
                        {"ip_is_private": true, "action": "route", "outbound": "direct"},
                        {"action": "sniff", "timeout": "500ms"},
                        {"domain_suffix": ["example.org"], "action": "route", "outbound": "__zvk_recovery_0_1"},
                        {"domain": ["blocked.test"], "action": "reject"},
                        {"rule_set": "geosite-cn", "action": "route", "outbound": "direct"}],
              "final": "trojan-out",
              "rule_set": [{"type": "local", "tag": "geosite-cn", "format": "binary", "path": "/x/geosite-cn.srs"}]},
    "experimental": {"clash_api": {"external_controller": "127.0.0.1:2"}}})");
  // The listen and controller ports written in the text above are always replaced here.
  config["inbounds"][1]["listen_port"] = mixedPort;
  config["experimental"]["clash_api"]["external_controller"] = "127.0.0.1:" + std::to_string(controllerPort);
  // An empty secret leaves the key out of the document altogether.
  if (!secret.empty()) config["experimental"]["clash_api"]["secret"] = secret;
  return config;
}

// Programs running side by side pick ports the same way: once handed out, a
// port is held for this process, and another program's pick finds it taken.
TEST(FreePort, IsHandedOutOnceAndHeldAgainstOtherPrograms) {
  std::set<int> seen;
  asio::io_context io;
  for (int i = 0; i < 100; ++i) {
    const int port = freePort();
    ASSERT_TRUE(seen.insert(port).second) << port << " handed out twice";
    // The hold is probed with UDP. TCP has a port space of its own, so a server under test can
    // still listen on a number that is held this way.
    asio::ip::udp::socket other(io, asio::ip::udp::v4());
    boost::system::error_code ec;
    other.bind({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
    EXPECT_TRUE(ec) << port << " is not held";
  }
}

TEST(StandinCoreConfig, AcceptsTheBuildersShapeAndRefusesWhatTheCoreRefuses) {
  // The unedited document has to pass first; only then does a refusal below prove something about
  // its one edit.
  ASSERT_TRUE(checkConfig(builderConfig(1080, 9090), "c.json").config) << checkConfig(builderConfig(1080, 9090), "c.json").error;
  struct Case {
    std::string name;
    std::function<void(Json&)> edit;
    std::string message;
  };
  // Messages are compared in full. Those starting with "decode config" name the file and the path
  // of a bad value; those starting with "start service" mostly concern references between entries.
  // "direct" as the selector's default is refused although that outbound exists, because it is not
  // a member. Emptying route.rule_set also leaves dns.rules[1] without its set, yet the message
  // expected is the one for route.rules[5].
  const std::vector<Case> cases = {
      {"unknown outbound type", [](Json& c) { c["outbounds"][4]["type"] = "wireguard"; },
       "decode config at c.json: outbounds[4].type: unknown outbound type: wireguard"},
      {"unknown inbound type", [](Json& c) { c["inbounds"][1]["type"] = "redirect"; },
       "decode config at c.json: inbounds[1].type: unknown inbound type: redirect"},
      {"selector member nowhere", [](Json& c) { c["outbounds"][3]["outbounds"][1] = "gone"; },
       "start service: initialize outbound[3]: dependency[gone] not found for outbound[trojan-out]"},
      {"selector default not a member", [](Json& c) { c["outbounds"][3]["default"] = "direct"; },
       "start service: initialize outbound[3]: default outbound not found: direct"},
      {"route rule outbound nowhere", [](Json& c) { c["route"]["rules"][1]["outbound"] = "gone"; },
       "start service: initialize route.rules[1]: outbound not found: gone"},
      {"route final nowhere", [](Json& c) { c["route"]["final"] = "gone"; },
       "start service: initialize router: default outbound not found: gone"},
      {"dns detour nowhere", [](Json& c) { c["dns"]["servers"][2]["detour"] = "gone"; },
       "start service: initialize dns.servers[2]: outbound detour not found: gone"},
      {"dns rule server nowhere", [](Json& c) { c["dns"]["rules"][0]["server"] = "gone"; },
       "start service: initialize dns.rules[0]: DNS server not found: gone"},
      {"rule set nowhere", [](Json& c) { c["route"]["rule_set"] = Json::array(); },
       "start service: initialize route.rules[5]: rule-set not found: geosite-cn"},
      {"duplicate tag", [](Json& c) { c["outbounds"][5]["tag"] = "direct"; }, "start service: duplicate outbound tag: direct"},
      {"trojan without password", [](Json& c) { c["outbounds"][0].erase("password"); },
       "decode config at c.json: outbounds[0].password: missing password"},
      {"unknown rule action", [](Json& c) { c["route"]["rules"][1]["action"] = "bounce"; },
       "decode config at c.json: route.rules[1].action: unknown rule action: bounce"},
      {"controller off loopback", [](Json& c) { c["experimental"]["clash_api"]["external_controller"] = "0.0.0.0:9090"; },
       "start service: start clash-api: the stand-in serves its controller on loopback only: 0.0.0.0:9090"},
      {"bad listen port", [](Json& c) { c["inbounds"][1]["listen_port"] = 70000; },
       "decode config at c.json: inbounds[1].listen_port: invalid listen port"},
  };
  for (const auto& c : cases) {
    // A fresh document for each case, so that edits do not add up.
    auto config = builderConfig(1080, 9090);
    c.edit(config);
    const auto result = checkConfig(config, "c.json");
    EXPECT_FALSE(result.config) << c.name;
    EXPECT_EQ(result.error, c.message) << c.name;
  }
}

TEST(StandinCoreConfig, AcceptsEveryDocumentTheBuildersTestsPin) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(ZVK_SOURCE_DIR) / "src/psox/testdata")) {
    if (entry.path().extension() != ".json") continue;
    ++seen;
    const auto result = loadConfigFile(entry.path().string());
    EXPECT_TRUE(result.config) << entry.path() << ": " << result.error;
  }
  // Without this the test would pass on a directory that holds no JSON document, having checked
  // nothing.
  EXPECT_GT(seen, 0);
}

TEST(StandinCoreRouter, FollowsTheRulesItCanJudge) {
  const auto config = *checkConfig(builderConfig(1080, 9090), "c.json").config;
  EXPECT_EQ(routeDestination(config, "127.0.0.1", 80).outbound, "direct");
  EXPECT_EQ(routeDestination(config, "192.168.1.7", 80).outbound, "direct");
  EXPECT_EQ(routeDestination(config, "www.example.org", 443).outbound, "__zvk_recovery_0_1");
  EXPECT_EQ(routeDestination(config, "example.org", 443).outbound, "__zvk_recovery_0_1");
  EXPECT_EQ(routeDestination(config, "notexample.org", 443).outbound, "trojan-out");  // a suffix is a whole label
  EXPECT_TRUE(routeDestination(config, "blocked.test", 80).rejected);
  // A public address matches no rule: geosite-cn lists only names. The final outbound is returned
  // by its own tag, the selector's, not by that of the member selected in it.
  EXPECT_EQ(routeDestination(config, "8.8.8.8", 443).outbound, "trojan-out");
  // Rule sets by the fixed table: a name of the set, a name mapped into it, an address outside it.
  EXPECT_EQ(routeDestination(config, "www.baidu.com", 443).outbound, "direct");
  // This name is in the table under another tag, but a rule has to refer to a set for it to count.
  EXPECT_EQ(routeDestination(config, "google.com", 443).outbound, "trojan-out");
}

TEST(StandinCoreRouter, JudgesCountriesAndLooksNamesUpOnlyAfterResolve) {
  Json doc = builderConfig(1080, 9090);
  // Rules may refer only to rule sets declared here, so geoip-jp is added before the rules that
  // use it.
  doc["route"]["rule_set"].push_back(Json{{"type", "local"}, {"tag", "geoip-jp"}, {"format", "binary"}, {"path", "/x/jp.srs"}});
  auto& rules = doc["route"]["rules"];
  rules.push_back(Json{{"rule_set", "geoip-jp"}, {"action", "reject"}});
  rules.push_back(Json{{"domain", "resolved.test"}, {"action", "resolve"}, {"server", "dns-local"}});
  rules.push_back(Json{{"rule_set", "geoip-jp"}, {"action", "route"}, {"outbound", "__zvk_recovery_0_0"}});
  // The fixed table knows geoip-nl, but the check goes by the document's own declarations and
  // refuses it. The rule is taken out again for the rest of the test.
  rules.push_back(Json{{"rule_set", "geoip-nl"}, {"action", "reject"}});  // not declared
  EXPECT_FALSE(checkConfig(doc, "c.json").config);
  rules.erase(rules.size() - 1);
  auto config = *checkConfig(doc, "c.json").config;
  config.hosts = HostsMap::fromJson(
      Json{{"jp.test", "133.0.0.1"}, {"Resolved.Test", "133.0.0.2"}, {"home.test", "127.0.0.1"}, {"bad.test", "x"}});
  // A literal address needs no lookup, so the first geoip-jp rule already rejects it.
  EXPECT_TRUE(routeDestination(config, "133.1.2.3", 443).rejected);
  EXPECT_EQ(routeDestination(config, "jp.test", 443).outbound, "trojan-out");  // a name has no address here
  // Found although the map spells it "Resolved.Test" and the request ends in a dot: neither case
  // nor a trailing dot matters.
  EXPECT_EQ(routeDestination(config, "resolved.test.", 443).outbound, "__zvk_recovery_0_0");
  // The map gives this name a loopback address, but no resolve rule covers it, so ip_is_private
  // does not match and the final outbound is used.
  EXPECT_EQ(routeDestination(config, "home.test", 443).outbound, "trojan-out");
  EXPECT_EQ(config.hosts.resolve("HOME.test."), "127.0.0.1");
  // "x" is not an address, so the entry yields nothing.
  EXPECT_FALSE(config.hosts.resolve("bad.test"));
}

// --- against a running core ------------------------------------------------

std::string controllerGet(int port, const std::string& target, const std::string& secret = "s3cret",
                          const std::string& method = "GET", const std::string& body = "") {
  // An empty secret is handed on as nullopt, meaning none is given, which differs from giving a
  // wrong one.
  return testing::controllerRequest(port, target, secret.empty() ? std::nullopt : std::optional(secret), method, body);
}

// Starts a core on fresh ports for each test, with an echo server as the destination. Tests talk
// to it through mixed_ and controller_ and script its behaviour through core_->faults().
class RunningCore : public ::testing::Test {
 protected:
  void SetUp() override {
    mixed_ = freePort();
    controller_ = freePort();
    auto config = builderConfig(mixed_, controller_);
    config["route"]["rules"][1]["ip_is_private"] = false;  // let loopback traffic take the selector
    core_ = std::make_unique<StandinCore>(*checkConfig(config, "c.json").config, log_, dir_);
    core_->faults().setPlainDial({"*"});  // the echo tells the entries apart
    ASSERT_EQ(core_->start(), "");
  }
  void TearDown() override { core_->stop(); }

  // The URL goes into the query string as it is, so the caller has to percent-encode it.
  std::string delayOf(const std::string& tag, const std::string& url, int timeout = 2000) {
    return controllerGet(controller_, "/proxies/" + tag + "/delay?url=" + url + "&timeout=" + std::to_string(timeout));
  }

  // Declared before core_, which writes to it until it is destroyed.
  std::ostringstream log_;
  std::filesystem::path dir_ = std::filesystem::temp_directory_path();
  int mixed_ = 0, controller_ = 0;
  std::unique_ptr<StandinCore> core_;
  EchoServer echo_;
};

TEST_F(RunningCore, MixedInboundCarriesHttpConnectPlainHttpAndSocks5) {
  const auto port = std::to_string(echo_.port());
  // The selector defaults to the REALITY member on 127.0.0.2: its connections come from there.
  const auto plain = roundTrip(mixed_, "GET http://127.0.0.1:" + port + "/ip HTTP/1.1\r\nHost: 127.0.0.1\r\nProxy-Connection: keep-alive\r\n\r\n");
  EXPECT_EQ(bodyOf(plain), "127.0.0.2");

  // The CONNECT and the request meant for the tunnel are handed over as one string, so bytes that
  // arrive right behind the CONNECT header must reach the destination too.
  const auto tunnel = roundTrip(mixed_, "CONNECT 127.0.0.1:" + port + " HTTP/1.1\r\nHost: x\r\n\r\n"
                                       "GET /ip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(tunnel.rfind("HTTP/1.1 200 Connection established\r\n\r\n", 0), 0u);
  // Skips the proxy's own reply, whose blank line is four bytes long, to get at the echo server's
  // answer.
  EXPECT_EQ(bodyOf(tunnel.substr(tunnel.find("\r\n\r\n") + 4)), "127.0.0.2");

  // The greeting is 5, 1, 0: version 5, one method offered, no authentication. The connect request
  // follows at once: version 5, command 1, a reserved zero, address type 1 for IPv4 and the four
  // address bytes.
  std::string socks = {5, 1, 0, 5, 1, 0, 1, 127, 0, 0, 1};
  // The port goes high byte first: 8080 is 0x1F90 and is sent as 0x1F, 0x90.
  socks.push_back(static_cast<char>(echo_.port() >> 8));
  socks.push_back(static_cast<char>(echo_.port() & 0xff));
  socks += "GET /ip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const auto viaSocks = roundTrip(mixed_, socks);
  // Twelve bytes come before the tunnelled answer: two that choose the method and ten for a
  // connect reply with an IPv4 address.
  ASSERT_GE(viaSocks.size(), 12u);
  EXPECT_EQ(viaSocks.substr(0, 4), std::string({5, 0, 5, 0}));
  EXPECT_EQ(bodyOf(viaSocks.substr(12)), "127.0.0.2");

  // For plain HTTP a reject rule shows as a 403 from the proxy.
  EXPECT_NE(roundTrip(mixed_, "GET http://blocked.test/ HTTP/1.1\r\nHost: blocked.test\r\n\r\n").find("403"), std::string::npos);
}

// Users on the mixed inbound: each name, with its password, leaves through
// the outbound of that tag; a wrong or missing password gets nowhere.
TEST(StandinCoreUsers, EachUserIsCheckedAndRoutedToItsOutbound) {
  const int mixed = freePort(), controller = freePort();
  Json doc = builderConfig(mixed, controller);
  doc["inbounds"][1]["users"] = Json::array({Json{{"username", "__zvk_recovery_0_0"}, {"password", "pw:1"}},
                                             Json{{"username", "__zvk_recovery_0_1"}, {"password", "pw:1"}}});
  // Replacing the whole rule list also drops the private-address rule, which would otherwise take
  // the loopback destination before the user name was looked at.
  doc["route"]["rules"] = Json::array({Json{{"auth_user", {"__zvk_recovery_0_0"}}, {"action", "route"}, {"outbound", "__zvk_recovery_0_0"}},
                                       Json{{"auth_user", {"__zvk_recovery_0_1"}}, {"action", "route"}, {"outbound", "__zvk_recovery_0_1"}}});
  std::ostringstream log;
  StandinCore core(*checkConfig(doc, "c.json").config, log, std::filesystem::temp_directory_path());
  core.faults().setPlainDial({"*"});
  ASSERT_EQ(core.start(), "");
  EchoServer echo;
  const auto port = static_cast<char>(echo.port() >> 8), portLow = static_cast<char>(echo.port() & 0xff);
  const auto socks = [&](const std::string& user, const std::string& password) {
    // Offers only method 2, user name and password. The login that follows starts with its own
    // version, 1, and puts a one-byte length before each of the two strings, which limits them to
    // 255 bytes.
    std::string bytes = {5, 1, 2, 1, static_cast<char>(user.size())};
    bytes += user;
    bytes += static_cast<char>(password.size());
    bytes += password;
    bytes += std::string{5, 1, 0, 1, 127, 0, 0, 1, port, portLow};
    return roundTrip(mixed, bytes + "GET /ip HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  };
  const auto viaFirst = socks("__zvk_recovery_0_0", "pw:1");
  // Two bytes more than without a login: 2 for the method, 2 for the login result and 10 for the
  // connect reply.
  ASSERT_GE(viaFirst.size(), 14u);
  // Method 2 was chosen, and the login, version 1, ended with status 0, which is success.
  EXPECT_EQ(viaFirst.substr(0, 4), std::string({5, 2, 1, 0}));
  EXPECT_EQ(bodyOf(viaFirst.substr(14)), "127.0.0.2");
  EXPECT_EQ(bodyOf(socks("__zvk_recovery_0_1", "pw:1").substr(14)), "127.0.0.3");
  // Status 1 refuses the login, and nothing follows: the connect request sent along with it gets
  // no reply.
  EXPECT_EQ(socks("__zvk_recovery_0_1", "wrong"), std::string({5, 2, 1, 1}));
  // 0xff tells the client that none of its methods is acceptable; with users configured, "no
  // authentication" is not enough.
  EXPECT_EQ(roundTrip(mixed, std::string{5, 1, 0}), std::string({5, static_cast<char>(0xff)}));  // no authentication offered

  const auto http = [&](const std::string& credentials) {
    std::string request = "GET http://127.0.0.1:" + std::to_string(echo.port()) + "/ip HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    if (!credentials.empty()) request += "Proxy-Authorization: Basic " + core::crypto::base64Encode(core::crypto::asBytes(credentials)) + "\r\n";
    return roundTrip(mixed, request + "\r\n");
  };
  EXPECT_EQ(bodyOf(http("__zvk_recovery_0_1:pw:1")), "127.0.0.3");  // the password may hold a colon
  // Wrong and absent credentials both get 407, the proxy's own demand for authentication, not the
  // 401 of a web server.
  EXPECT_EQ(statusOf(http("__zvk_recovery_0_1:nope")), 407);
  EXPECT_EQ(statusOf(http("")), 407);
  core.stop();
}

// Names of the hosts map are dialled at their address, directly or from a node's own address.
TEST(StandinCoreHosts, NamesAreDialledAtTheAddressTheMapGives) {
  const int mixed = freePort(), controller = freePort();
  Json doc = builderConfig(mixed, controller);
  // The rules match on the name alone. With no resolve rule here, the map's address matters only
  // when the connection is dialled.
  doc["route"]["rules"] = Json::array({Json{{"domain", {"echo.test"}}, {"action", "route"}, {"outbound", "direct"}},
                                       Json{{"domain", {"via-node.test"}}, {"action", "route"}, {"outbound", "__zvk_recovery_0_1"}}});
  auto config = *checkConfig(doc, "c.json").config;
  // The hosts map is not part of the document; it is set on the checked configuration before the
  // core receives it.
  config.hosts = HostsMap::fromJson(Json{{"echo.test", "127.0.0.1"}, {"via-node.test", "127.0.0.1"}});
  std::ostringstream log;
  StandinCore core(config, log, std::filesystem::temp_directory_path());
  core.faults().setPlainDial({"*"});
  ASSERT_EQ(core.start(), "");
  EchoServer echo;
  EXPECT_EQ(bodyOf(testing::fetchThrough(mixed, "echo.test", echo.port())), "127.0.0.1");
  // Same destination address as above, but the source is the address of the second entry's node.
  EXPECT_EQ(bodyOf(testing::fetchThrough(mixed, "via-node.test", echo.port())), "127.0.0.3");
  core.stop();
}

TEST_F(RunningCore, AScriptedBadVersion) {
  // The fault is either a word or a number; a number is the HTTP status to answer with, and the
  // body is then empty.
  struct Case {
    Json fault;
    int status;
    std::string body;
  };
  const Case cases[] = {{"empty", 200, R"({"version":""})"}, {"not_json", 200, "sing-box"}, {500, 500, ""}};
  for (const auto& c : cases) {
    core_->faults().setBadVersion(c.fault);
    const auto answer = controllerGet(controller_, "/version");
    EXPECT_EQ(statusOf(answer), c.status) << c.fault;
    EXPECT_EQ(bodyOf(answer), c.body) << c.fault;
  }
  // nullopt takes the fault away, and the running core answers normally again without a restart.
  core_->faults().setBadVersion(std::nullopt);
  EXPECT_EQ(statusOf(controllerGet(controller_, "/version")), 200);
}

TEST_F(RunningCore, ControllerAnswersWithTheBearerSecretOnly) {
  // The first request carries no secret and the second a wrong one; both end in 401.
  EXPECT_EQ(statusOf(controllerGet(controller_, "/version", "")), 401);
  EXPECT_EQ(statusOf(controllerGet(controller_, "/version", "wrong")), 401);
  const auto version = controllerGet(controller_, "/version");
  EXPECT_EQ(statusOf(version), 200);
  EXPECT_EQ(Json::parse(bodyOf(version))["version"], "sing-box 1.12.3");
  EXPECT_EQ(statusOf(controllerGet(controller_, "/")), 200);

  const auto proxies = Json::parse(bodyOf(controllerGet(controller_, "/proxies")));
  // Before any change the selector reports its configured default.
  EXPECT_EQ(proxies["proxies"]["trojan-out"]["now"], "__zvk_reality_0");
  EXPECT_EQ(proxies["proxies"]["__zvk_recovery_0_1"]["type"], "Trojan");
  EXPECT_EQ(statusOf(controllerGet(controller_, "/proxies/nothing")), 404);

  // "direct" exists but is not a member of this selector. The next request fails for another
  // reason: its target is no selector at all.
  EXPECT_EQ(statusOf(controllerGet(controller_, "/proxies/trojan-out", "s3cret", "PUT", R"({"name":"direct"})")), 400);
  EXPECT_EQ(statusOf(controllerGet(controller_, "/proxies/direct", "s3cret", "PUT", R"({"name":"direct"})")), 400);
  // A successful change has no body, hence 204; the new choice is read back with a separate
  // request.
  EXPECT_EQ(statusOf(controllerGet(controller_, "/proxies/trojan-out", "s3cret", "PUT", R"({"name":"__zvk_recovery_0_1"})")), 204);
  EXPECT_EQ(Json::parse(bodyOf(controllerGet(controller_, "/proxies/trojan-out")))["now"], "__zvk_recovery_0_1");
  // The selection carries traffic from the member's own address.
  EXPECT_EQ(bodyOf(roundTrip(mixed_, "GET http://127.0.0.1:" + std::to_string(echo_.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n")),
            "127.0.0.3");
}

TEST_F(RunningCore, DelayTestsGoThroughTheOutboundAndReportFailures) {
  // Percent-encoded, since it travels inside the query of the delay request.
  const auto url = "http%3A%2F%2F127.0.0.1%3A" + std::to_string(echo_.port()) + "%2Fgenerate_204";
  const auto ok = delayOf("__zvk_recovery_0_1", url);
  ASSERT_EQ(statusOf(ok), 200) << ok;
  EXPECT_GT(Json::parse(bodyOf(ok))["delay"].get<int>(), 0);

  // Nothing listens on a newly picked port, so the dial fails, which is a 503. A timeout of 0 is a
  // bad request instead and gives 400.
  EXPECT_EQ(statusOf(delayOf("__zvk_recovery_0_1", "http%3A%2F%2F127.0.0.1%3A" + std::to_string(freePort()) + "%2F")), 503);
  EXPECT_EQ(statusOf(delayOf("__zvk_recovery_0_1", url, 0)), 400);

  core_->faults().set("__zvk_recovery_0_1", OutboundFault::refuse);
  EXPECT_EQ(statusOf(delayOf("__zvk_recovery_0_1", url)), 503);
  // A stalled outbound never answers, so the request's own timeout ends the test and the status is
  // 504 instead of 503. The short 300 ms keep the wait small.
  core_->faults().set("__zvk_recovery_0_1", OutboundFault::stall);
  EXPECT_EQ(statusOf(delayOf("__zvk_recovery_0_1", url, 300)), 504);
  // A fault on a selector's member reaches whatever goes through the selector.
  core_->faults().set("__zvk_reality_0", OutboundFault::refuse);
  // trojan-out has no fault of its own; it fails because its default member does.
  EXPECT_EQ(statusOf(delayOf("trojan-out", url)), 503);
  core_->faults().set("__zvk_recovery_0_1", OutboundFault::none);
  EXPECT_EQ(statusOf(delayOf("__zvk_recovery_0_1", url)), 200);
}

// Whether a loopback port accepts the bytes and answers within the time; the answer.
struct Exchange {
  bool accepted = false;
  std::string answer;
};
// Sends the bytes over one connection and takes what a single read returns, at most 4096 bytes. A
// refused connection gives accepted == false and an empty answer.
Exchange exchangeWithin(int port, const std::string& bytes, std::chrono::milliseconds limit) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(port)}, ec);
  if (ec) return {};
  Exchange out{true, {}};
  asio::write(socket, asio::buffer(bytes), ec);
  const timeval tv{0, static_cast<suseconds_t>(std::chrono::microseconds(limit).count())};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::array<char, 4096> chunk;
  // A timeout returns -1 and a closed connection 0; both leave the answer empty.
  const auto n = ::recv(socket.native_handle(), chunk.data(), chunk.size(), 0);
  if (n > 0) out.answer.assign(chunk.data(), static_cast<std::size_t>(n));
  return out;
}

TEST_F(RunningCore, AHungCoreAcceptsConnectionsButAnswersNothing) {
  const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer s3cret\r\n\r\n";
  const std::string proxied = "GET http://127.0.0.1:" + std::to_string(echo_.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n";
  // A connect can succeed while the core does nothing, because the kernel completes the handshake
  // for a listening socket. That is why the answer is checked as well as the connection.
  core_->faults().setHung(true);
  for (const int port : {controller_, mixed_}) {
    // Each port gets a request it would normally answer, so silence can only come from the fault.
    const auto hung = exchangeWithin(port, port == controller_ ? request : proxied, std::chrono::milliseconds(300));
    EXPECT_TRUE(hung.accepted);
    EXPECT_EQ(hung.answer, "");
  }
  core_->faults().setHung(false);
  EXPECT_EQ(statusOf(exchangeWithin(controller_, request, std::chrono::seconds(5)).answer), 200);

  // Scripted: from the start, or only after some seconds.
  EXPECT_TRUE(Faults(R"({"hang": true})", dir_ / "no-such-faults.json").hung());
  // A number is a delay in seconds, so with 3600 the core is not hung yet. The file named does not
  // exist, which leaves the text as the sole source of faults.
  EXPECT_FALSE(Faults(R"({"hang": 3600})", dir_ / "no-such-faults.json").hung());
}

// --- trojan towards Debian's trojan server ---------------------------------

class TrojanOutbound : public ::testing::Test {
 protected:
  // OpenSSL looks at SSL_CERT_FILE when the default verify paths are loaded, so it has to be set
  // before a core prepares its TLS side.
  void SetUp() override {
    // The core trusts the nodes' authority the way sing-box trusts the system's.
    ::setenv("SSL_CERT_FILE", authority_.caFile().c_str(), 1);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // A plain HTTP GET of the echo server's host:port through a core whose only route is the outbound.
  std::string fetchThrough(Json outbound, const std::string& host) {
    // Each call runs a core of its own on a new port; the destructor stops it when the function
    // returns. Without route rules even a loopback destination goes to the final outbound, "node".
    const int mixed = freePort();
    outbound["tag"] = "node";
    Json config = {{"log", {{"level", "info"}}},
                   {"inbounds", Json::array({{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", mixed}}})},
                   {"outbounds", Json::array({outbound, {{"type", "direct"}, {"tag", "direct"}}})},
                   {"route", {{"final", "node"}}}};
    auto checked = checkConfig(config, "c.json");
    // ASSERT_TRUE cannot be used in a function that returns a value, so the failure is recorded
    // here and the next line returns early.
    EXPECT_TRUE(checked.config) << checked.error;
    if (!checked.config) return {};
    StandinCore core(*checked.config, log_, dir_);
    EXPECT_EQ(core.start(), "");
    return testing::fetchThrough(mixed, host, echo_.port());
  }

  // Has no tag yet; fetchThrough() adds the one its route refers to. With `insecure` set, a
  // certificate issued for another name is accepted.
  Json trojan(const std::string& password, const std::string& serverName, bool insecure = false) const {
    return {{"type", "trojan"}, {"server", node_.address()}, {"server_port", node_.port()}, {"password", password},
            {"tls", {{"enabled", true}, {"server_name", serverName}, {"insecure", insecure}}},
            {"multiplex", {{"enabled", true}, {"protocol", "smux"}}}};
  }

  // The process id keeps test programs running at the same time apart. The order of the members
  // matters: the authority needs the directory and the node needs the authority.
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ("trojan-outbound-" + std::to_string(::getpid()));
  TrojanAuthority authority_{dir_};
  TrojanNode node_{authority_, {"127.0.0.5", "node-password", "hk.node.test"}};
  std::ostringstream log_;
  EchoServer echo_;
};

TEST_F(TrojanOutbound, CarriesOnlyWithTheNodesPasswordAndServerName) {
  struct Case {
    std::string name;
    Json outbound;
    bool carried;
  };
  const std::vector<Case> cases = {
      {"password and server name", trojan("node-password", "hk.node.test"), true},
      {"wrong password", trojan("other-password", "hk.node.test"), false},
      {"certificate for another name", trojan("node-password", "jp.node.test"), false},
      {"another name, unchecked", trojan("node-password", "jp.node.test", true), true},
  };
  const auto destination = "127.0.0.1:" + std::to_string(echo_.port());
  for (const auto& c : cases) {
    // The node's log keeps growing over the cases, so only what is added after this position is
    // searched.
    const auto before = node_.log().size();
    const auto answer = fetchThrough(c.outbound, "127.0.0.1");
    const bool reachedEcho = statusOf(answer) == 200;
    EXPECT_EQ(reachedEcho, c.carried) << c.name << ": " << answer;
    // Both ends have to agree: the client got its answer, and the node logged the request.
    // Together they show that the traffic really went through the node, or in the failing cases
    // that the node was never asked to connect.
    const bool logged = node_.log().substr(before).find("requested connection to " + destination) != std::string::npos;
    EXPECT_EQ(logged, c.carried) << c.name << ": " << node_.log();
  }
  // A host name travels as a name; the node resolves it.
  EXPECT_EQ(statusOf(fetchThrough(trojan("node-password", "hk.node.test"), "localhost")), 200);
  EXPECT_TRUE(node_.carried("localhost:" + std::to_string(echo_.port()))) << node_.log();
  // log_ collects the lines of every core this test started, so the handshake message can stem
  // from an earlier case, such as the certificate for another name.
  EXPECT_NE(log_.str().find("TLS handshake"), std::string::npos) << log_.str();
}

TEST(StandinCoreFaults, ReadsTheFileBesideTheConfigurationAndStartsLate) {
  const auto dir = std::filesystem::temp_directory_path() / ("standin-faults-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  // The file does not exist at this point, so the first two answers come from the text alone.
  Faults faults(R"({"a": "stall", "exit_after_s": 9})", dir / "standin-core-faults.json");
  EXPECT_EQ(faults.forOutbound("a"), OutboundFault::stall);
  EXPECT_EQ(faults.exitAfterSeconds(), 9.0);
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // next question. The faults object already exists by then, which shows that it looks at the file
  // again later.
  std::ofstream(dir / "standin-core-faults.json") << R"({"a": "refuse", "b": {"fault": "die", "after_s": 3600}})";
  EXPECT_EQ(faults.forOutbound("a"), OutboundFault::refuse);  // the file wins over the environment
  EXPECT_EQ(faults.forOutbound("b"), OutboundFault::none);    // not yet
  std::filesystem::remove_all(dir);
  // With the file gone, the environment's text applies again.
  EXPECT_EQ(faults.forOutbound("a"), OutboundFault::stall);
}

// A start the client sees time out on its port: the controller answers, the mixed port never opens.
TEST(StandinCoreFaults, ClosedInboundsOpenOnlyTheController) {
  const int mixed = freePort(), controller = freePort();
  std::ostringstream log;
  StandinCore core(*checkConfig(builderConfig(mixed, controller), "c.json").config, log,
                   std::filesystem::temp_directory_path(), R"({"closed_inbounds": true})");
  ASSERT_EQ(core.start(), "");
  EXPECT_EQ(statusOf(controllerGet(controller, "/version")), 200);
  // The connection is refused, and roundTrip() returns an empty string for that.
  EXPECT_EQ(roundTrip(mixed, "GET http://127.0.0.1/ HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"), "") << "nothing listens";
  core.stop();
}

TEST(StandinCoreProgram, CheckRefusesWithTheCoresMessageAndExitCode) {
  const auto dir = std::filesystem::temp_directory_path() / ("standin-program-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto bad = builderConfig(1080, 9090);
  bad["outbounds"][4]["type"] = "hysteria9";
  std::ofstream(dir / "bad.json") << bad.dump();
  std::ofstream(dir / "good.json") << builderConfig(1080, 9090).dump();
  const std::string program = ZVK_STANDIN_CORE_PROGRAM;
  const auto out = dir / "out.txt";
  // Runs the program through the shell with both output streams in one file, so a message is found
  // whichever stream it was written to. WEXITSTATUS takes the exit code out of the wait status: on
  // Linux a raw 256 is code 1.
  auto run = [&](const std::string& args) {
    const int rc = std::system((program + " " + args + " > " + out.string() + " 2>&1").c_str());
    std::ifstream in(out);
    std::stringstream text;
    text << in.rdbuf();
    return std::make_pair(WEXITSTATUS(rc), text.str());
  };
  EXPECT_EQ(run("check -c " + (dir / "good.json").string()).first, 0);
  // The relative name is looked up in the directory given by -D, while the message still shows it
  // as it was typed.
  const auto [code, text] = run("check -c bad.json -D " + dir.string());
  EXPECT_EQ(code, 1);
  EXPECT_NE(text.find("FATAL[0000] decode config at bad.json: outbounds[4].type: unknown outbound type: hysteria9"),
            std::string::npos) << text;
  // rfind() with position 0 can match only at the start, so this is a prefix test that leaves the
  // version number open.
  EXPECT_EQ(run("version").second.rfind("sing-box version ", 0), 0u);
  EXPECT_EQ(run("frobnicate").first, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zvk::standins
