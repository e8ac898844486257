// One direction of a relayed connection: copies from one stream to the other
// until the source ends or the sink fails, then says so (the caller ends its
// half of the sink: a socket shutdown, a TLS session's transport).
#pragma once

#include <array>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace zvk::standins {

template <class From, class To, class Ended>
boost::asio::awaitable<void> pumpOneWay(From& from, To& to, Ended ended) {
  namespace asio = boost::asio;
  std::array<char, 16384> buffer;
  boost::system::error_code ec;
  for (;;) {
    const auto n = co_await from.async_read_some(asio::buffer(buffer), asio::redirect_error(asio::use_awaitable, ec));
    if (ec || n == 0) break;
    co_await asio::async_write(to, asio::buffer(buffer.data(), n), asio::redirect_error(asio::use_awaitable, ec));
    if (ec) break;
  }
  ended();
}

// The ordinary end: the sink's sending half is shut, so its peer sees the end.
template <class From, class To>
boost::asio::awaitable<void> pump(From& from, To& to) {
  return pumpOneWay(from, to, [&to] {
    boost::system::error_code ec;
    to.shutdown(To::shutdown_send, ec);
  });
}

}  // namespace zvk::standins
