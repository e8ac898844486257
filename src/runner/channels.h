// The application's only way to the desktop runner: named method channels
// with JSON arguments, event streams, and calls the runner makes into the app.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/clock.h"
#include "core/util/json.h"

namespace zvk::runner {

inline constexpr char kProxyServiceChannel[] = "com.zevkaro.channel/proxy_service";
inline constexpr char kLogStreamChannel[] = "com.zevkaro.channel/log_stream";
inline constexpr char kCliBridgeChannel[] = "com.zevkaro.channel/cli_bridge";
inline constexpr char kQuickConnectChannel[] = "com.zevkaro.channel/quick_connect";

struct ChannelError {
  std::string code;
  std::string message;
  Json details;
};

// What a call gave. A time-out and a missing method are results like an
// error: every caller turns them into its own failure value.
class CallResult {
 public:
  enum class Status { reply, error, missingMethod, timedOut };

  static CallResult reply(Json value);
  static CallResult failure(std::string code, std::string message, Json details = nullptr);
  static CallResult missingMethod();
  static CallResult timedOut();

  Status status() const { return status_; }
  bool ok() const { return status_ == Status::reply; }
  // The reply; null unless ok().
  const Json& value() const { return value_; }
  const ChannelError& error() const { return error_; }
  // For logs: "timed out", "missing method", "error CODE: message".
  std::string describe() const;

  // The reply when it is a map, else an empty map (a malformed reply reads as nothing).
  Json mapOrEmpty() const;
  // The reply when it is a boolean, else nullopt.
  std::optional<bool> boolValue() const;

 private:
  Status status_ = Status::reply;
  Json value_;
  ChannelError error_;
};

// Ends an event subscription or a call handler when it goes out of scope;
// safe to outlive the channels.
class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> cancel);
  Subscription(Subscription&& other) noexcept;
  Subscription& operator=(Subscription&& other) noexcept;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset();
  explicit operator bool() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

class Channels {
 public:
  using Ms = core::Clock::Ms;
  using EventHandler = std::function<void(const Json& event)>;
  // Answers a call the runner makes into the app (the command-line bridge).
  using CallHandler = std::function<Task<CallResult>(std::string method, Json argument)>;

  virtual ~Channels() = default;

  // Every call has a time-out: a runner that never answers must not freeze
  // the client. Never throws; a late answer after the time-out is dropped.
  Task<CallResult> invoke(std::string channel, std::string method, Json argument, Ms timeout);

  // Receives the events of a stream channel until the subscription ends.
  virtual Subscription subscribe(const std::string& channel, EventHandler handler) = 0;

  // Installs the app's handler for calls on a channel; one per channel, the
  // newest wins. Calls without a handler answer "missing method".
  virtual Subscription handle(const std::string& channel, CallHandler handler) = 0;

  // The process's channels: the runner's once start-up installed them, else
  // channels on which every method is missing (tools, tests without a fake).
  static Channels& current();
  static void install(Channels* channels);

 protected:
  // One call; the time-out is the caller's and only informs the runner.
  // Cancellation (the time-out) must end the wait.
  virtual Task<CallResult> send(std::string channel, std::string method, Json argument, Ms timeout) = 0;
};

// Installs channels for the lifetime of the guard.
class ScopedChannels {
 public:
  explicit ScopedChannels(Channels& channels) : previous_(&Channels::current()) { Channels::install(&channels); }
  ~ScopedChannels() { Channels::install(previous_); }
  ScopedChannels(const ScopedChannels&) = delete;
  ScopedChannels& operator=(const ScopedChannels&) = delete;

 private:
  Channels* previous_;
};

}  // namespace zvk::runner
