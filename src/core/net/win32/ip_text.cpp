// Winsock's inet_pton reads the same forms as the posix one and needs no
// WSAStartup.
#include "core/net/ip_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <string>

namespace zvk::core::net {

bool isIpv4Text(std::string_view text) {
  in_addr address{};
  return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool isIpv6Text(std::string_view text) {
  in6_addr address{};
  return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

}  // namespace zvk::core::net
