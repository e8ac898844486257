// The core's log lines as the runner streams them, shared by every listener,
// and the log level the runner is told to use.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "runner/channels.h"

namespace zvk::proxy {

// One runner subscription for all listeners: taken when the first listener
// joins and dropped when the last leaves, so a listener sees the lines that
// arrive while it listens and none from before.
class CoreLogStream {
 public:
  using Listener = std::function<void(const std::string& lines)>;

  // The process's stream; always the same object.
  static CoreLogStream& shared();
  // Whether the runner offers the stream; always true on this platform.
  static bool supportedByNative() { return true; }

  runner::Subscription listen(Listener listener);
  std::size_t listeners() const { return state_->listeners.size(); }

  // Drops every listener and the runner subscription (tests).
  static void resetForTests();

 private:
  struct State {
    std::map<std::uint64_t, Listener> listeners;
    std::uint64_t nextId = 0;
    runner::Subscription upstream;
  };
  static void deliver(State& state, const Json& event);
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

class CoreLogSettings {
 public:
  // The longest the start waits for the network-health queue to drain; the drain then goes on alone.
  static constexpr core::Clock::Ms kDrainWait{3'000};

  // The node setting "nodeLogLevel" in lower case when it is "warn", "info" or "debug", else "warn".
  static std::string configuredLevel();
  // {"enabled": true, "level": level} to the runner; failures are logged, never thrown.
  static Task<void> setLogEnabled(std::string level);
  // Drains the network-health reports (at most 3 s), then sends the configured level.
  static Task<void> syncLogSettingsToNative();
};

}  // namespace zvk::proxy
