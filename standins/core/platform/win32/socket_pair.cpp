#include "platform/socket_pair.h"

namespace zvk::standins {

boost::system::error_code socketPair(const asio::any_io_executor& executor, Upstream& one, Upstream& other) {
  boost::system::error_code ec;
  tcp::acceptor acceptor(executor, {asio::ip::address_v4::loopback(), 0});
  tcp::socket a(executor), b(executor);
  a.connect(acceptor.local_endpoint(), ec);
  if (ec) return ec;
  acceptor.accept(b, ec);
  if (ec) return ec;
  // Another program may connect to the port first: only our own end is taken.
  const auto mine = a.local_endpoint(ec);
  if (ec) return ec;
  const auto peer = b.remote_endpoint(ec);
  if (ec) return ec;
  if (peer != mine) return asio::error::connection_refused;
  one = Upstream(std::move(a));
  other = Upstream(std::move(b));
  return ec;
}

}  // namespace zvk::standins
