#include "hosts_map.h"

#include <cstdlib>

#include <boost/asio/ip/address.hpp>

namespace zvk::standins {

namespace {

std::string key(std::string name) {
  for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name;
}

}  // namespace

HostsMap HostsMap::fromJson(const Json& names) {
  HostsMap map;
  if (!names.is_object()) return map;
  for (const auto& [name, address] : names.items()) {
    if (!address.is_string()) continue;
    boost::system::error_code ec;
    const auto parsed = boost::asio::ip::make_address(address.get<std::string>(), ec);
    if (!ec) map.addresses_[key(name)] = parsed.to_string();
  }
  return map;
}

HostsMap HostsMap::fromEnvironment() {
  const char* text = std::getenv("ZVK_STANDIN_HOSTS");
  if (text == nullptr) return {};
  return fromJson(Json::parse(text, nullptr, false));
}

std::optional<std::string> HostsMap::resolve(const std::string& name) const {
  const auto it = addresses_.find(key(name));
  if (it == addresses_.end()) return std::nullopt;
  return it->second;
}

}  // namespace zvk::standins
