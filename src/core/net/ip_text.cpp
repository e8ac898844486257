// Asio reads addresses with the system's inet_pton on every platform; a zone
// it would take as the scope id is refused here, as inet_pton refuses it.
#include "core/net/ip_text.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <string>
#include <vector>

namespace zvk::core::net {

bool isIpv4Text(std::string_view text) {
  boost::system::error_code ec;
  boost::asio::ip::make_address_v4(std::string(text), ec);
  return !ec;
}

bool isIpv6Text(std::string_view text) {
  if (text.find('%') != std::string_view::npos) return false;
  boost::system::error_code ec;
  boost::asio::ip::make_address_v6(std::string(text), ec);
  return !ec;
}

std::optional<std::uint32_t> ipv4ShortForm(std::string_view text) {
  std::vector<std::uint64_t> parts;
  std::size_t start = 0;
  while (true) {
    const auto dot = text.find('.', start);
    const auto part = text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (part.empty() || part.size() > 10) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    parts.push_back(value);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
  std::uint64_t address = 0;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return std::nullopt;
    address |= parts[i] << (24 - 8 * i);
  }
  const std::uint64_t rest = std::uint64_t{1} << (8 * (4 - (parts.size() - 1)));
  if (parts.back() >= rest) return std::nullopt;
  return static_cast<std::uint32_t>(address | parts.back());
}

}  // namespace zvk::core::net
