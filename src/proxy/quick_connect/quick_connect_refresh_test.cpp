#include <gtest/gtest.h>

#include "api/testing/standin_api_test.h"
#include <boost/asio/ip/tcp.hpp>

#include "core/async/clock.h"
#include "core/crypto/base64.h"
#include "core/legacy/zvk_encrypt.h"
#include "psox/quick_connect_error.h"
#include "proxy/quick_connect/quick_connect_refresh.h"

namespace zvk::proxy {
namespace {

using namespace std::chrono_literals;

class QuickConnectRefreshTest : public api::test_support::StandinServiceTest {
 protected:
  void SetUp() override {
    StandinServiceTest::SetUp();
    service_->setAppPatch(Json::object());
  }
  void TearDown() override { service_->setAppPatch(Json::object()); }

  static Json demoNode(int id) {
    const auto data = service_->api().appData();
    for (const auto& group : data["node_group_list"])
      for (const auto& node : group["node_list"])
        if (node["node_id"] == id) return node;
    return nullptr;
  }
  // A configuration whose node outbound matches the demo node 1, written with
  // spacing no encoder produces, so an unchanged answer shows it came back as given.
  static std::string configText() {
    const auto node = demoNode(1);
    Json config = {{"outbounds", Json::array({{{"type", "trojan"}, {"tag", "proxy"}, {"server", node["server_ip"]},
                                               {"server_port", node["server_port"]}, {"password", node["password"]},
                                               {"tls", {{"enabled", true}, {"server_name", node.value("ssl_sni", Json("")) == "" ? node["server_ip"] : node["ssl_sni"]}}}},
                                              {{"type", "direct"}, {"tag", "direct"}}})},
                   {"experimental", {{"clash_api", {{"health_node_ids", {{"proxy", 1}}}}}}}};
    return config.dump(1) + "\n";
  }
  static Json request(std::string root, Json tv2 = nullptr) {
    Json r = {{"auth",
               {{"root", std::move(root)},
                {"device", "dev_1-A"},
                {"headers", {{"User-Agent", "ZevkaroTest/1"}, {"X-Client-Token", service_->api().demoToken()},
                             {"X-Client-App-Token", "app"}}}}},
              {"config", configText()}};
    if (!tv2.is_null()) r["tv2"] = std::move(tv2);
    return r;
  }
  static Json tv2() {
    const auto trust = service_->trustDocument();
    return {{"merchant", std::stoll(trust["merchant"].get<std::string>())},
            {"root", trust["root_public"]},
            {"manifest", trust["manifest"]}};
  }
  std::string refresh(Json r) { return core::runToEnd(io_, QuickConnectRefresh::refresh(std::move(r))); }
  std::string word(Json r) {
    try {
      refresh(std::move(r));
    } catch (const psox::QuickConnectError& error) {
      return error.word();
    } catch (const std::exception& error) {
      return std::string("other: ") + error.what();
    }
    return "no failure";
  }
};

TEST_F(QuickConnectRefreshTest, UnchangedNodesGiveTheRequestsTextBackOnBothChannels) {
  // A service that lists no other entries of its servers: nothing to add to the configuration.
  service_->setAppPatch({{"enum_data", {{"node_entry_failover_map", Json::object()}}},
                         {"enum_data_hot", {{"node_entry_failover_map", Json::object()}}}});
  EXPECT_EQ(refresh(request(service_->tlsRoot() + "//")), configText());
  EXPECT_EQ(refresh(request(service_->plainRoot(), tv2())), configText());
  // The legacy channel sent the caps and the user agent outside, the app token not at all.
  const auto received = service_->received();
  ASSERT_FALSE(received.empty());
  bool sawLegacy = false;
  for (const auto& r : received) {
    if (r.channel != "legacy") continue;
    sawLegacy = true;
    EXPECT_EQ(r.path, "/user/app");
    EXPECT_EQ(r.headers.value("X-ZVK-Caps", ""), "reality,health,reality_only");
    EXPECT_FALSE(r.headers.contains("X-Client-App-Token"));
    EXPECT_EQ(r.params.value("fields", ""), "node_group_list,enum_data,enum_data_hot");
  }
  EXPECT_TRUE(sawLegacy);
}

TEST_F(QuickConnectRefreshTest, AMovedNodeGivesARebuiltConfiguration) {
  auto data = service_->api().appData();
  data["node_group_list"][0]["node_list"][0]["server_ip"] = "127.0.0.9";
  service_->setAppPatch({{"node_group_list", data["node_group_list"]}});
  for (const auto& r : {request(service_->tlsRoot()), request(service_->plainRoot(), tv2())}) {
    const auto rebuilt = Json::parse(refresh(r));
    EXPECT_EQ(rebuilt["outbounds"][0]["server"], "127.0.0.9");
    EXPECT_EQ(rebuilt["outbounds"][1], (Json{{"type", "direct"}, {"tag", "direct"}}));
  }
}

TEST_F(QuickConnectRefreshTest, HostileRequestsAndRepliesGetTheirWords) {
  const auto tls = service_->tlsRoot();
  auto with = [&](const char* key, Json value) {
    auto r = request(tls);
    r["auth"][key] = std::move(value);
    return r;
  };
  auto config = [&](Json value) {
    auto r = request(tls);
    r["config"] = std::move(value);
    return r;
  };
  const std::pair<Json, std::string> cases[] = {
      {with("root", "https://user:pw@" + tls.substr(8)), "invalid_api"},
      {with("root", tls + "/?"), "invalid_api"},
      {with("root", tls + "/#x"), "invalid_api"},
      {with("root", "ftp://127.0.0.1"), "invalid_api"},
      {with("root", "https:///path"), "invalid_api"},
      {request(service_->plainRoot()), "invalid_api"},  // plain http only through the sealed transport
      {with("device", "dev 1"), "invalid_device"},
      {with("device", std::string(129, 'd')), "invalid_device"},
      {with("device", 7), "invalid_device"},
      {Json::array(), "invalid_request"},
  };
  for (const auto& [r, expected] : cases) EXPECT_EQ(word(r), expected) << r.dump().substr(0, 120);
  EXPECT_EQ(service_->countReceived("/user/app"), 0u) << "refused before anything is sent";
  EXPECT_EQ(word(config("{not json")), "invalid_config");
  EXPECT_EQ(word(config(Json::array())), "invalid_config");

  service_->setFault("/user/app", *standins::Fault::parse("json:4194305"));
  EXPECT_EQ(word(request(tls)), "api_size");
  service_->setFault("/user/app", *standins::Fault::parse("code:3"));
  EXPECT_EQ(word(request(tls)), "api_rejected");
  service_->setFault("/user/app", *standins::Fault::parse("500"));
  EXPECT_EQ(word(request(tls)), "api_http");
  service_->clearFaults();
}

// Replies of exactly the limit and one byte more, on both channels: a root
// under "/raw" reaches a channel that answers the bytes the test sets.
TEST_F(QuickConnectRefreshTest, AReplyOfTheLimitIsReadAndOneByteMoreIsApiSize) {
  auto raw = std::make_shared<std::string>();
  service_->addChannel([raw](const std::string& method, const std::string& target, const std::string&, const std::string&,
                             const standins::InnerHandler&) -> std::optional<standins::ChannelAnswer> {
    if (method != "POST" || !target.starts_with("/raw/e/")) return std::nullopt;
    standins::ChannelAnswer answer;
    answer.contentType = "application/octet-stream";
    answer.body = *raw;
    return answer;
  });
  // The legacy binary answer: 16 IV bytes, then whole cipher blocks; a plain
  // text of 4,194,272 bytes seals to exactly 4,194,304.
  constexpr std::size_t kLimit = QuickConnectRefresh::kMaxReplyBytes;
  Json answer = {{"code", 0}, {"message", ""}, {"data", {{"node_group_list", service_->api().appData()["node_group_list"]}, {"pad", ""}}}};
  const auto bare = answer.dump().size();
  answer["data"]["pad"] = std::string(kLimit - 32 - bare, 'p');
  const auto sealed = core::Encrypt::aesEncrypt(answer.dump());
  *raw = sealed.substr(0, 16) + core::crypto::asText(core::crypto::base64Decode(sealed.substr(16)).value());
  ASSERT_EQ(raw->size(), kLimit);
  const auto tls = service_->tlsRoot() + "/raw";
  EXPECT_EQ(refresh(request(tls)), configText());
  raw->push_back('x');
  EXPECT_EQ(word(request(tls)), "api_size");

  // The sealed transport's replies: the limit is the transport's to refuse, one more byte is api_size.
  for (const auto size : {kLimit, kLimit + 1}) {
    *raw = std::string(size, '\x01');
    const auto outcome = word(request(service_->plainRoot() + "/raw", tv2()));
    if (size == kLimit) {
      EXPECT_NE(outcome, "api_size");
    } else {
      EXPECT_EQ(outcome, "api_size");
    }
  }
}

// A server on the test's own loop that takes connections and never answers:
// nothing runs on another thread, so the virtual clock may jump.
TEST_F(QuickConnectRefreshTest, ASilentServiceEndsTheRefreshBy15Seconds) {
  asio::ip::tcp::acceptor acceptor(io_, {asio::ip::make_address("127.0.0.1"), 0});
  std::vector<std::shared_ptr<asio::ip::tcp::socket>> held;
  std::function<void()> accept = [&] {
    auto socket = std::make_shared<asio::ip::tcp::socket>(io_);
    acceptor.async_accept(*socket, [&, socket](boost::system::error_code error) {
      if (error) return;
      held.push_back(socket);
      accept();
    });
  };
  accept();
  const auto root = "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port());
  core::VirtualClock clock;
  core::ScopedClock scoped(clock);
  const auto before = clock.now();
  std::string outcome;
  try {
    clock.run(io_, QuickConnectRefresh::refresh(request(root, tv2())));
  } catch (const std::exception& error) {
    outcome = error.what();
  }
  EXPECT_FALSE(outcome.empty());
  EXPECT_LE(clock.now() - before, 15s);
  acceptor.close();
}

}  // namespace
}  // namespace zvk::proxy
