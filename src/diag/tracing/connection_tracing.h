// Connect attempts as crash-report traces and counters: a "connect"
// transaction with one span per stage, sampled at 10 % on a private hub, and
// the connect.* counters; both stripped to a fixed set of tags before they
// leave. Stages and outcomes are the proxy service's member names
// ("successes", "prepare", "native", "ready", "cancelled", "interrupted").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/util/json.h"
#include "diag/sentry/sentry_hub.h"

namespace zvk::diag {

struct ConnectionMark {
  std::int64_t offsetMs = 0;
  std::string stage;
};

// One open "connect" transaction; finish and discard act once.
class ConnectionTraceHandle {
 public:
  ConnectionTraceHandle(std::shared_ptr<SentryHub> hub, std::shared_ptr<SentryTransaction> transaction, Json tags);
  void finish(const std::vector<ConnectionMark>& marks, std::int64_t durationMs, const std::string& outcome) noexcept;
  void discard() noexcept;
  bool finished() const { return finished_; }

 private:
  std::shared_ptr<SentryHub> hub_;
  std::shared_ptr<SentryTransaction> transaction_;
  Json tags_;
  bool finished_ = false;
};

class ConnectionTracing {
 public:
  ConnectionTracing(SentryOptions options, std::string platform);

  // The traces sampler and the before-send-transaction hook on the options.
  static void configure(SentryOptions& options);
  static std::optional<double> sample(const Json& samplingContext);
  static std::optional<Json> beforeSendTransaction(Json transaction, SentryHint& hint);
  // The tag whitelist.
  static bool allowed(const std::string& key, const Json& value);

  // Nothing when the attempt is not sampled or anything fails.
  std::shared_ptr<ConnectionTraceHandle> start(const std::string& appVersion, const std::optional<std::string>& commit,
                                               const std::string& protocolLabel, std::int64_t startMs,
                                               bool recovered) const noexcept;

 private:
  SentryOptions options_;
  std::string platform_;
};

class SentryConnectionMetrics {
 public:
  // Without a hub the counters go to the main hub.
  explicit SentryConnectionMetrics(std::string platform, std::shared_ptr<SentryHub> hub = nullptr);

  void record(const std::string& appVersion, const std::optional<std::string>& commit, const std::string& protocolLabel,
              const std::optional<std::string>& outcome, int count, std::int64_t readyMs) const noexcept;
  // The before-send-metric hook.
  static std::optional<Json> scrub(Json metric);

 private:
  std::string platform_;
  std::shared_ptr<SentryHub> hub_;
};

}  // namespace zvk::diag
