/*
 * Makes a connected pair of Unix stream sockets and hands one end to each of the caller's
 * Upstreams.
 */
#include "platform/socket_pair.h"

#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>

namespace zvk::standins {

boost::system::error_code socketPair(const asio::any_io_executor& executor, Upstream& one, Upstream& other) {
  using local = asio::local::stream_protocol;
  local::socket a(executor), b(executor);
  boost::system::error_code ec;
  asio::local::connect_pair(a, b, ec);
  // Returning here leaves both of the caller's Upstreams as they were.
  if (ec) return ec;
  one = Upstream(std::move(a));
  other = Upstream(std::move(b));
  return ec;
}

}  // namespace zvk::standins
