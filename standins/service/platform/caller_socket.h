// Which process holds the caller's end of a loopback connection: the system's
// name for that socket, and whether a process has it open.
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace zvk::standins::platform {

// The caller's socket, whose local side is `peer` and remote side `local`;
// empty where the system names none.
std::string callerSocket(const boost::asio::ip::tcp::endpoint& peer, const boost::asio::ip::tcp::endpoint& local);

// Whether process `pid` holds the socket callerSocket named.
bool holdsSocket(int pid, const std::string& socket);

}  // namespace zvk::standins::platform
