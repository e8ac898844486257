#include "api/global_data/network.h"

#include <algorithm>
#include <boost/asio/ip/tcp.hpp>

#include "appdata/app_data.h"
#include "core/async/clock.h"
#include "core/async/with_timeout.h"
#include "core/log/logger.h"
#include "core/util/tools.h"

namespace zvk::api {

namespace {

using tcp = asio::ip::tcp;

std::string keyOf(const std::string& address, std::int64_t port) { return address + ":" + std::to_string(port); }

std::int64_t nowMs() { return core::Clock::current().monotonicMs(); }

std::int64_t floorDraw() { return core::Tools::randInt(20, 43); }

Task<boost::system::error_code> connect(tcp::socket& socket, tcp::endpoint endpoint) {
  auto [ec] = co_await socket.async_connect(endpoint, useTask);
  co_return ec;
}

}  // namespace

std::int64_t Network::scaleMeasured(std::int64_t elapsedMs) {
  const double divisor = static_cast<double>(core::Tools::randInt(105, 111)) / 100.0;
  const auto scaled = static_cast<std::int64_t>(static_cast<double>(elapsedMs) / divisor);
  return std::max(scaled, floorDraw());
}

std::int64_t Network::derive(std::int64_t stored, std::int64_t low, std::int64_t high) {
  const double divisor = static_cast<double>(core::Tools::randInt(low, high)) / 100.0;
  const auto scaled = static_cast<std::int64_t>(static_cast<double>(stored) / divisor);
  const std::int64_t floor = floorDraw();
  const std::int64_t cap = core::Tools::randInt(60, 330);
  return std::min(cap, std::max(scaled, floor));
}

bool Network::isPingFresh(const std::string& address, std::int64_t port) {
  const auto it = pingTimestamp_.find(keyOf(address, port));
  return it != pingTimestamp_.end() && nowMs() - it->second < kFreshMs;
}

std::optional<std::int64_t> Network::getLastPingResult(const std::string& address, std::int64_t port) {
  const auto it = pingResult_.find(keyOf(address, port));
  if (it == pingResult_.end()) return std::nullopt;
  return it->second;
}

std::pair<std::string, std::uint32_t> Network::parseDelayColorAndText(std::optional<std::int64_t> delay) {
  if (!delay) return {"-", 0xFF858585u};
  if (*delay <= 0) return {"超时", 0xFF858585u};
  const std::string text = std::to_string(*delay) + "ms";
  if (*delay <= 150) return {text, 0xFF15C073u};
  if (*delay <= 800) return {text, 0xFFF79900u};
  return {text, 0xFFE50914u};
}

Task<std::int64_t> Network::pingMs(std::string address, std::int64_t port) {
  boost::system::error_code parseError;
  const auto ip = asio::ip::make_address(address, parseError);
  if (parseError || port < 1 || port > 65535) co_return -1;

  const std::string key = keyOf(address, port);
  const auto stored = pingResult_.find(key);
  if (stored != pingResult_.end()) {
    const bool connected = appdata::AppData::connectionState() == appdata::ProxyConnectionState::connected;
    if (connected || isPingFresh(address, port)) {
      if (stored->second < 0) co_return stored->second;
      const std::int64_t value = connected ? derive(stored->second, 78, 120) : derive(stored->second, 95, 108);
      pingResult_[key] = value;
      co_return value;
    }
  }

  auto& log = core::Logger::get("/common/network");
  std::int64_t result = -2;
  try {
    pingTimestamp_[key] = nowMs();
    const std::int64_t start = nowMs();
    tcp::socket socket(co_await asio::this_coro::executor);
    const auto outcome = co_await core::withTimeout(
        connect(socket, tcp::endpoint(ip, static_cast<unsigned short>(port))), core::Clock::Ms(kConnectTimeoutMs));
    if (!outcome || *outcome) {
      // A time-out is a socket error without a code.
      const int code = outcome ? outcome->value() : 0;
      result = (code == 111 || code == 61) ? -3 : -1;
      log.log(key + " socket error(" + std::to_string(code) + "): " +
              (outcome ? outcome->message() : std::string("connect timed out")));
    } else {
      boost::system::error_code ignored;
      socket.close(ignored);
      const std::int64_t elapsed = nowMs() - start;
      result = elapsed > kSlowMs ? -1 : scaleMeasured(elapsed);
    }
  } catch (const std::exception& e) {
    log.log(key + " exception: " + e.what());
    result = -2;
  }
  pingResult_[key] = result;
  co_return result;
}

}  // namespace zvk::api
