// Node latency: a TCP connect to the node's address, the last reported value
// per address and port, and the text and colour a node row shows for it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "core/async/async.h"

namespace zvk::api {

class Network {
 public:
  // Latency in milliseconds, or -1 (bad input, slow, time-out, socket error),
  // -2 (other error), -3 (refused). Never throws.
  static Task<std::int64_t> pingMs(std::string address, std::int64_t port);
  // A connect was attempted less than 30 s ago.
  static bool isPingFresh(const std::string& address, std::int64_t port);
  static std::optional<std::int64_t> getLastPingResult(const std::string& address, std::int64_t port);
  // [text, ARGB colour]; nullopt is a node never measured.
  static std::pair<std::string, std::uint32_t> parseDelayColorAndText(std::optional<std::int64_t> delay);
  static void clearPingTimestamps() { pingTimestamp_.clear(); }

  // The reported figure of a measured connect time, and of a stored figure
  // asked for again (divisor drawn from [low, high) hundredths).
  static std::int64_t scaleMeasured(std::int64_t elapsedMs);
  static std::int64_t derive(std::int64_t stored, std::int64_t low, std::int64_t high);

  static void resetForTests() {
    pingResult_.clear();
    pingTimestamp_.clear();
  }

  static constexpr std::int64_t kConnectTimeoutMs = 1500;
  static constexpr std::int64_t kSlowMs = 1300;
  static constexpr std::int64_t kFreshMs = 30000;

 private:
  static inline std::map<std::string, std::int64_t> pingResult_;
  // Monotonic milliseconds of the last attempt: only ever compared with now.
  static inline std::map<std::string, std::int64_t> pingTimestamp_;
};

}  // namespace zvk::api
