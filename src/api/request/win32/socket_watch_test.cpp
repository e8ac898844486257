// The socket watch under wine: readiness of sockets it does not own.
#include "api/request/socket_watch.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

namespace zvk::api {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

TEST(SocketWatch, ReportsAWritableSocketAtOnceAndADatagramWhenItArrives) {
  asio::io_context io;
  // Asio's sockets stand in for c-ares's; the watch only borrows their handles.
  udp::socket receiver(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  udp::socket sender(io, udp::endpoint(asio::ip::address_v4::loopback(), 0));
  int readable = 0, writable = 0;
  {
    SocketWatch watch(io.get_executor(), static_cast<std::intptr_t>(receiver.native_handle()));
    watch.waitWritable([&](const boost::system::error_code& ec) { writable += ec ? 100 : 1; });
    watch.waitReadable([&](const boost::system::error_code& ec) { readable += ec ? 100 : 1; });
    while (writable == 0) io.run_one();
    EXPECT_EQ(readable, 0);  // nothing has arrived
    sender.send_to(asio::buffer("x", 1), receiver.local_endpoint());
    while (readable == 0) io.run_one();
    EXPECT_EQ(readable, 1);
    EXPECT_EQ(writable, 1);
    watch.waitReadable([&](const boost::system::error_code& ec) { readable += ec ? 100 : 1; });
  }
  // Ended with a wait pending: it ends aborted, and the socket stays open.
  io.restart();
  io.run();
  EXPECT_EQ(readable, 101);
  EXPECT_TRUE(receiver.is_open());
  char c = 0;
  udp::endpoint from;
  EXPECT_EQ(receiver.receive_from(asio::buffer(&c, 1), from), 1u);
}

}  // namespace
}  // namespace zvk::api
