// Stopping the service while its sessions are in the middle of an answer.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>

#include "service/service.h"

namespace zvk::standins {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

unsigned short portOf(const std::string& root) {
  return static_cast<unsigned short>(std::stoi(root.substr(root.rfind(':') + 1)));
}

// Each client takes the start of a rule file over 16 MB and resets; the sends
// the service had pending then end with stop() (under wine such a send may
// never end by itself), and the port is closed afterwards.
TEST(StandinServiceStop, EndsSessionsWhoseClientsResetMidAnswer) {
  StandinService service;
  service.start();
  const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), portOf(service.plainRoot()));
  asio::io_context io;
  for (int i = 0; i < 8; ++i) {
    tcp::socket client(io);
    client.connect(where);
    asio::write(client, asio::buffer(std::string("GET /rules/oversize.txt HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")));
    std::array<char, 4096> start;
    ASSERT_GT(client.read_some(asio::buffer(start)), 0u);
    client.set_option(asio::socket_base::linger(true, 0));
    client.close();
  }
  EXPECT_EQ(service.countReceived("/rules/oversize.txt"), 8u);
  service.stop();

  tcp::socket late(io);
  boost::system::error_code refused;
  late.connect(where, refused);
  EXPECT_TRUE(refused);
}

}  // namespace
}  // namespace zvk::standins
