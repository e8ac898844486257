// Asio reads addresses with the system's inet_pton on every platform; a zone
// it would take as the scope id is refused here, as inet_pton refuses it.
#include "core/net/ip_text.h"

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/address_v6.hpp>

#include <string>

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

}  // namespace zvk::core::net
