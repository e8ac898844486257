// The SOCKS5 exchange (RFC 1928 with the user name and password method of
// RFC 1929) that tells whether a probe core's outbound reaches a target.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "core/async/async.h"

namespace zvk::troubleshoot {

// On a socket connected to the mixed inbound: greeting, login as `user` with
// `password`, then CONNECT to host:port. true when the CONNECT is granted,
// false when it is refused or fails; nothing when the exchange broke before
// the CONNECT was sent (no answer to judge). The caller bounds it in time by
// closing the socket.
Task<std::optional<bool>> socksConnectThrough(asio::ip::tcp::socket& socket, std::string user, std::string password,
                                              std::string host, std::uint16_t port);

}  // namespace zvk::troubleshoot
