// Turns failing data-plane probe cycles into one observed network stall with a
// start, an end and an outcome, and publishes a sampled health event at both ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/async/async.h"
#include "core/async/cancel_token.h"
#include "core/util/json.h"

namespace zvk::psox {

// What a probe cycle takes at its start and hands back to observe().
struct StallScope {
  std::int64_t generation = 0;
  std::string owner;
  bool operator==(const StallScope&) const = default;
};

class WindowsNetworkStall {
 public:
  // One observation; callers hold it only to pass it back.
  struct Stall {
    std::string eventId;
    std::string appVersion;
    std::string network;
    std::string protocolAtStart;
    std::string protocolAtEnd;
    std::int64_t startedMs = 0;
    std::int64_t startedMono = 0;
    bool interactive = false;
    bool directOk = false;
    bool sampled = false;
    std::optional<bool> fallbackSelectorOk;
    std::optional<bool> probeFirstOk;
    std::optional<bool> probeLastOk;
    core::CancelToken timer;
  };
  using StallPtr = std::shared_ptr<Stall>;

  using Text = std::function<std::string()>;
  using Sink = std::function<void(const Json& sample)>;
  using Random = std::function<std::uint32_t()>;

  // `random` defaults to the cryptographically secure generator.
  WindowsNetworkStall(asio::any_io_executor executor, Text appVersion, Text owner, Sink sink, Random random = {});
  ~WindowsNetworkStall();
  WindowsNetworkStall(const WindowsNetworkStall&) = delete;
  WindowsNetworkStall& operator=(const WindowsNetworkStall&) = delete;

  StallScope scope();
  StallPtr observe(const StallScope& scope, std::int64_t sequence, bool directOk, bool tunnelOk, bool interactive,
                   const std::string& network, const std::optional<std::string>& protocol);
  void selector(const StallPtr& stall, const std::string& protocol, bool ok);
  void verify(const StallPtr& stall, bool tunnelOk);
  void boundary(const std::string& source, const std::string& reason = "service_end");

  const StallPtr& current() const { return stall_; }

  static constexpr std::int64_t kObservationLimitMs = 300000;

 private:
  void checkOwner();
  void expire(bool timerFired);
  void end(const std::string& outcome, const std::string& reason, const std::string& source,
           std::optional<std::int64_t> durationMs = std::nullopt);
  void start(bool directOk, bool interactive, const std::string& network, const std::string& protocol);
  void publish(const Stall& stall, bool atEnd, const std::string& outcome, const std::string& reason,
               const std::string& source, std::int64_t durationMs);
  std::int64_t mono() const;

  asio::any_io_executor executor_;
  Text appVersion_;
  Text owner_;
  Sink sink_;
  Random random_;
  std::string ownerKey_;
  std::int64_t generation_ = 0;
  std::int64_t lastSequence_ = -1;
  bool waitForHealthy_ = false;
  std::int64_t clockStart_;
  StallPtr stall_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zvk::psox
