// Whether a text is an IP address literal as the system's inet_pton reads it:
// dotted decimal for IPv4; for IPv6 the colon forms, without a zone ("%eth0").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zvk::core::net {

bool isIpv4Text(std::string_view text);
bool isIpv6Text(std::string_view text);
// The short decimal forms of an IPv4 address, "a.b" and "a.b.c", whose last
// part fills the remaining bytes ("127.1" is 127.0.0.1): the system resolver
// reads them as that address without asking a name server. The address in
// host order, or none.
std::optional<std::uint32_t> ipv4ShortForm(std::string_view text);

}  // namespace zvk::core::net
