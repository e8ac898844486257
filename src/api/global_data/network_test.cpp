#include "api/global_data/network.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <memory>
#include <vector>

#include "core/async/clock.h"
#include "core/async/spawn.h"
#include "core/log/log_capture.h"
#include "appdata/app_data.h"

namespace zvk::api {
namespace {

using tcp = asio::ip::tcp;

// Only the codes 111 (Linux) and 61 (macOS) count as a refusal: Windows'
// WSAECONNREFUSED is a plain failure.
#ifdef _WIN32
constexpr int kRefusedCode = 10061;
constexpr std::int64_t kRefused = -1;
#else
constexpr int kRefusedCode = 111;
constexpr std::int64_t kRefused = -3;
#endif

class NetworkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Network::resetForTests();
    appdata::AppData::setConnectionState(appdata::ProxyConnectionState::disconnected);
  }
  void TearDown() override {
    Network::resetForTests();
    appdata::AppData::setConnectionState(appdata::ProxyConnectionState::disconnected);
  }

  // Connects finish in real time; the virtual clock only times the attempt.
  std::int64_t ping(const std::string& address, std::int64_t port) {
    return core::runToEnd(io_, Network::pingMs(address, port));
  }
  std::unique_ptr<tcp::acceptor> listen(int backlog = asio::socket_base::max_listen_connections) {
    auto acceptor = std::make_unique<tcp::acceptor>(io_);
    acceptor->open(tcp::v4());
    acceptor->bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    acceptor->listen(backlog);
    return acceptor;
  }

  asio::io_context io_;
  core::VirtualClock clock_;
  core::ScopedClock scoped_{clock_};
};

TEST_F(NetworkTest, OpenThenRefusedKeepsTheStoredFigureWhileFresh) {
  auto acceptor = listen();
  const auto port = acceptor->local_endpoint().port();
  const std::int64_t first = ping("127.0.0.1", port);
  EXPECT_GE(first, 20);
  EXPECT_LE(first, 42);
  EXPECT_EQ(Network::getLastPingResult("127.0.0.1", port), first);
  EXPECT_TRUE(Network::isPingFresh("127.0.0.1", port));

  acceptor.reset();
  const std::int64_t derived = ping("127.0.0.1", port);
  EXPECT_GE(derived, 20);
  EXPECT_LE(derived, 329);

  clock_.advance(io_, std::chrono::milliseconds(Network::kFreshMs));
  EXPECT_FALSE(Network::isPingFresh("127.0.0.1", port));
  core::LogCapture capture;
  EXPECT_EQ(ping("127.0.0.1", port), kRefused);
  EXPECT_TRUE(capture.contains("127.0.0.1:" + std::to_string(port) + " socket error(" + std::to_string(kRefusedCode) + "): ",
                               "/common/network"));
  clock_.advance(io_, std::chrono::seconds(10));
  EXPECT_EQ(ping("127.0.0.1", port), kRefused);

  // While connected a stored figure is never measured again.
  auto reopened = listen();
  const auto livePort = reopened->local_endpoint().port();
  ASSERT_GE(ping("127.0.0.1", livePort), 20);
  reopened.reset();
  appdata::AppData::setConnectionState(appdata::ProxyConnectionState::connected);
  Network::clearPingTimestamps();
  EXPECT_GE(ping("127.0.0.1", livePort), 20);
  appdata::AppData::setConnectionState(appdata::ProxyConnectionState::disconnected);
  EXPECT_EQ(ping("127.0.0.1", livePort), kRefused);
}

TEST_F(NetworkTest, SilentListenerTimesOut) {
  auto acceptor = listen(0);
  const tcp::endpoint endpoint = acceptor->local_endpoint();
  // Fill the accept queue so that further handshakes are dropped.
  std::vector<std::unique_ptr<tcp::socket>> fillers;
  for (int i = 0; i < 4; ++i) {
    auto socket = std::make_unique<tcp::socket>(io_);
    socket->open(tcp::v4());
    socket->native_non_blocking(true);
    // A raw connect: asio's own would wait for the handshake.
    [[maybe_unused]] const int started = ::connect(socket->native_handle(), endpoint.data(), endpoint.size());
    fillers.push_back(std::move(socket));
  }
  core::LogCapture capture;
  const auto start = clock_.monotonicMs();
  EXPECT_EQ(clock_.run(io_, Network::pingMs("127.0.0.1", endpoint.port())), -1);
  EXPECT_EQ(clock_.monotonicMs() - start, Network::kConnectTimeoutMs);
  EXPECT_TRUE(capture.contains("socket error(0): ", "/common/network"));
}

TEST_F(NetworkTest, BadInputIsRefusedWithoutStoring) {
  EXPECT_EQ(ping("example.com", 443), -1);
  EXPECT_EQ(ping("127.0.0.1", 0), -1);
  EXPECT_EQ(ping("::1", 65536), -1);
  EXPECT_EQ(Network::getLastPingResult("example.com", 443), std::nullopt);
  EXPECT_EQ(Network::getLastPingResult("127.0.0.1", 0), std::nullopt);
}

TEST_F(NetworkTest, ReportedFiguresStayInTheirRanges) {
  struct Range {
    std::int64_t low;
    std::int64_t high;
  };
  for (int i = 0; i < 300; ++i) {
    const std::pair<std::int64_t, Range> cases[] = {
        {Network::scaleMeasured(10), {20, 42}},
        {Network::scaleMeasured(300), {272, 285}},
        {Network::derive(500, 95, 108), {60, 329}},
        {Network::derive(40, 78, 120), {33, 51}},
    };
    for (const auto& [value, range] : cases) {
      ASSERT_GE(value, range.low);
      ASSERT_LE(value, range.high);
    }
  }
}

TEST(NetworkDisplayTest, TextAndColour) {
  const std::tuple<std::optional<std::int64_t>, const char*, std::uint32_t> cases[] = {
      {std::nullopt, "-", 0xFF858585u}, {0, "超时", 0xFF858585u},      {-3, "超时", 0xFF858585u},
      {1, "1ms", 0xFF15C073u},          {150, "150ms", 0xFF15C073u},  {151, "151ms", 0xFFF79900u},
      {800, "800ms", 0xFFF79900u},      {801, "801ms", 0xFFE50914u},
  };
  for (const auto& [delay, text, colour] : cases) {
    const auto [shownText, shownColour] = Network::parseDelayColorAndText(delay);
    EXPECT_EQ(shownText, text);
    EXPECT_EQ(shownColour, colour);
  }
}

}  // namespace
}  // namespace zvk::api
