// Which stand-in node carried a connection to the service. A node's server
// dials the service from 127.0.0.1 like any program on the machine; the
// process holding the connection's far end tells the nodes apart, so the
// service sees a node's address as the caller's, as a real service sees the
// address a node's traffic leaves from.
#pragma once

#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>

namespace zvk::standins {

struct NodeExit {
  std::string address;  // the node's own address ("127.0.0.2")
  int pid = 0;          // its server's process
};

// The node's address when one of `exits` holds the connection that reached
// `local` from `peer`, else the peer's own address.
std::string exitAddress(const std::vector<NodeExit>& exits, const boost::asio::ip::tcp::endpoint& peer,
                        const boost::asio::ip::tcp::endpoint& local);

}  // namespace zvk::standins
