// The trojan node's life: Debian's server accepts on its address while the
// node lives and is gone once it is destroyed; a port already taken is a
// clear error, not a node that never answers.
#include "trojan/trojan_node.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <stdexcept>

namespace zvk::standins {
namespace {

namespace asio = boost::asio;

bool accepts(const std::string& address, int port) {
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect({asio::ip::make_address_v4(address), static_cast<unsigned short>(port)}, ec);
  return !ec;
}

class TrojanNodeTest : public ::testing::Test {
 protected:
  ~TrojanNodeTest() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::filesystem::path dir_ = std::filesystem::temp_directory_path() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  TrojanAuthority authority_{dir_};
};

TEST_F(TrojanNodeTest, ServesWhileItLivesAndIsGoneOnceDestroyed) {
  int port = 0;
  {
    TrojanNode node(authority_, {"127.0.0.7", "secret", "node.test"});
    port = node.port();
    ASSERT_GT(port, 0);
    EXPECT_GT(node.pid(), 0) << "the server's process";
    EXPECT_TRUE(accepts("127.0.0.7", port));
    EXPECT_EQ(node.nodeRecord(3, "n")["server_port"], port);
    // A paused server still takes connections (the kernel queues them); resumed, it runs on.
    node.pause();
    node.resume();
    EXPECT_TRUE(accepts("127.0.0.7", port));
  }
  EXPECT_FALSE(accepts("127.0.0.7", port)) << "the server outlived its node";
}

TEST_F(TrojanNodeTest, ATakenPortIsAnError) {
  // Taken by a server that answers: its answers would pass for the node's.
  TrojanNode first(authority_, {"127.0.0.8", "secret", "node.test"});
  EXPECT_THROW(TrojanNode(authority_, {"127.0.0.8", "other", "node.test", first.port()}), std::runtime_error);
  EXPECT_TRUE(accepts("127.0.0.8", first.port())) << "the first node still serves";
}

TEST_F(TrojanNodeTest, AServerThatCannotBindIsAnError) {
#ifdef _WIN32
  GTEST_SKIP() << "wine lets a Linux program bind a port that a Windows socket holds without listening";
#endif
  // Bound and silent: the server cannot bind and ends, which the node sees.
  asio::io_context io;
  asio::ip::tcp::acceptor bound(io);
  bound.open(asio::ip::tcp::v4());
  bound.bind({asio::ip::make_address_v4("127.0.0.9"), 0});
  const int port = bound.local_endpoint().port();
  EXPECT_THROW(TrojanNode(authority_, {"127.0.0.9", "secret", "node.test", port}), std::runtime_error);
}

}  // namespace
}  // namespace zvk::standins
