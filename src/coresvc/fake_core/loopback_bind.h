// Binding a socket to the loopback address of its family, for the fake core's
// listeners: BSD sockets and Winsock take the same addresses. Include it after
// the platform's socket headers.
#pragma once

#include <cstdint>

namespace zvk::coresvc::fake_core {

template <class Socket>
int bindLoopback(Socket socket, bool v6, uint32_t port) {
  if (v6) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(static_cast<uint16_t>(port));
    a.sin6_addr = in6addr_loopback;
    return bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return bind(socket, reinterpret_cast<sockaddr*>(&a), sizeof a);
}

}  // namespace zvk::coresvc::fake_core
