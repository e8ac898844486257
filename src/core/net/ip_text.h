// Whether a text is an IP address literal as the system's inet_pton reads it:
// dotted decimal for IPv4; for IPv6 the colon forms, without a zone ("%eth0").
#pragma once

#include <string_view>

namespace zvk::core::net {

bool isIpv4Text(std::string_view text);
bool isIpv6Text(std::string_view text);

}  // namespace zvk::core::net
