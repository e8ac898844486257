// The self-heal scheduler: while connected, rounds every 30 s (foreground) or
// 120 s probe the server entries the core really uses over TCP; an entry that
// failed three rounds in a row goes to a failover session. Starting and
// stopping self-heal also starts and stops the data-plane probe and the
// network watch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/async/async.h"
#include "core/util/json.h"

namespace zvk::proxy {

class SelfHeal {
 public:
  static constexpr int kFailuresBeforeFailover = 3;
  static constexpr int kImmediateRetries = 8;

  // The loop the timers run on.
  static void install(asio::any_io_executor executor);
  static void uninstall();

  static bool isEnabled();
  static void start();
  static void stop(const std::string& reason);
  static void triggerImmediate(const std::string& reason);
  static void setAppForeground(bool foreground);
  static void ensureGuardsRunning();

  static std::uint64_t generation();
  static bool running();
  static int periodSeconds();
  static bool appForeground();
  static bool roundRunning();
  static int roundSeq();
  static int failCount(const std::string& targetKey);

  static Task<void> runProbeRound(std::uint64_t generation, std::string reason);
  static Task<void> probeAndMaybeHealTarget(Json target, std::string reason, std::uint64_t generation);
  // A TCP connection within 3 s, closed at once.
  static Task<bool> probeTcpOpen(std::string address, int port);

  static void resetForTests();
};

}  // namespace zvk::proxy
