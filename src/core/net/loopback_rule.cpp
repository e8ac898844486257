#include "core/net/loopback_rule.h"

#include <boost/system/system_error.hpp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/log/logger.h"
#include "core/net/ip_text.h"

namespace zvk::core {

namespace {

struct State {
  std::mutex mutex;
  std::optional<bool> forced;
  std::vector<std::string> refusals;
};

State& state() {
  static State instance;
  return instance;
}

[[noreturn]] void refuse(std::string what, const std::string& message) {
  // Muted loggers hide it; a refusal is a fault of the run, so it goes to standard error too.
  if (!core::Logger::get("/common/LoopbackRule").log("refused outside loopback: " + what)) {
    std::fprintf(stderr, "refused outside loopback: %s\n", what.c_str());
  }
  {
    std::lock_guard lock(state().mutex);
    state().refusals.push_back(std::move(what));
  }
  throw boost::system::system_error(make_error_code(boost::system::errc::permission_denied),
                                    "outside loopback: " + message);
}

}  // namespace

bool LoopbackRule::enforced() {
  {
    std::lock_guard lock(state().mutex);
    if (state().forced) return *state().forced;
  }
  const char* value = std::getenv("ZVK_LOOPBACK_ONLY");
  return value && *value && std::strcmp(value, "0") != 0;
}

void LoopbackRule::enforce(std::optional<bool> on) {
  std::lock_guard lock(state().mutex);
  state().forced = on;
}

bool LoopbackRule::isLoopback(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().is_loopback();
  const auto v6 = address.to_v6();
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).is_loopback();
  return v6.is_loopback();
}

bool LoopbackRule::staysLocal(const std::string& host) {
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (!ec) return isLoopback(address);
  if (const auto shortForm = net::ipv4ShortForm(host)) return asio::ip::address_v4(*shortForm).is_loopback();
  std::string name;
  for (const char c : host) name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (!name.empty() && name.back() == '.') name.pop_back();
  return name == "localhost" || name.ends_with(".localhost");
}

void LoopbackRule::checkDial(const std::string& host, const std::vector<asio::ip::tcp::endpoint>& endpoints) {
  if (!enforced()) return;
  for (const auto& endpoint : endpoints) {
    if (!isLoopback(endpoint.address())) {
      const auto address = endpoint.address().to_string();
      refuse("dial " + host + " " + address, host + " is " + address);
    }
  }
}

void LoopbackRule::refuseLookup(const std::string& host) { refuse("lookup " + host, "lookup of " + host); }

std::vector<std::string> LoopbackRule::refusals() {
  std::lock_guard lock(state().mutex);
  return state().refusals;
}

void LoopbackRule::clearRefusals() {
  std::lock_guard lock(state().mutex);
  state().refusals.clear();
}

}  // namespace zvk::core
